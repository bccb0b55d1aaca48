#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace vorn::platform {

// The virtual serial port that control programs open: a pseudo-terminal whose master this object holds,
// published as a symbolic link to the slave at a stable path. The slave runs raw at 38400 baud unless a
// program changes it; this object keeps a descriptor of the slave open itself, so the master never hangs
// up between two programs and the line can be given back as it was made when the last program has gone
// (exclusive use that a program left behind can be lifted only through a descriptor of the slave).
//
// Who holds the port: the handles are the open file descriptions of the slave held by processes, found
// in /proc/<pid>/fd and told apart with kcmp (one description shared by dup or fork is one handle). The
// kernel merges identical notifications that are still unread, so file-open notifications (inotify)
// only say when to count again and in which order opens and closes came; the count is taken from the
// handles themselves. Processes whose descriptors this user may not see (another user's, root's when
// not run as root) are not counted.
//
// Every function returns 0 or an errno value. Calls may come from several threads at once; close()
// wakes the calls that wait (they fail with ECANCELED) and releases the descriptors once they have left.
class VirtualPort {
public:
    // Line events of waitTransition, as the back end's event mask has them.
    static constexpr uint32_t CLIENT_OPENED = 0x4;
    static constexpr uint32_t CLIENT_CLOSED = 0x8;
    // The path and its terminating zero fit into the 128 bytes of a reply.
    static constexpr size_t maxPathLength = 127;

    VirtualPort();
    VirtualPort(const VirtualPort&) = delete;
    VirtualPort& operator=(const VirtualPort&) = delete;
    ~VirtualPort();

    // Where the port goes: VANDREL_PORT when set; else ttyVandrel0 in the directory vandrel of
    // $XDG_RUNTIME_DIR when that names a directory; else in vandrel-<uid> of the temporary directory.
    // defaultDirectory tells that the directory is ours to make and check. ENAMETOOLONG past
    // maxPathLength.
    static int resolvePath(std::string& path, bool& defaultDirectory);

    // Takes the port for this process (EBUSY when another holds its lock), makes the pseudo-terminal raw
    // at 38400 and publishes the link. On failure nothing is left behind.
    int open();
    bool isOpen();
    // The published path; empty while closed.
    std::string getPath();

    // Waits until the program has sent bytes and takes up to length of them.
    int read(char* buffer, size_t length, size_t& count);
    // The same; openingsBefore: how many CLIENT_OPENED transitions were queued before the bytes came
    // (since open()). A program opens the port before it writes, so the opening of the program that
    // sent the bytes is among them; a reader hands the bytes on only after these transitions, and a
    // reset at the opening does not come after the program's first command.
    int read(char* buffer, size_t length, size_t& count, uint64_t& openingsBefore);
    // Hands every byte to the program, waiting for room at most timeoutMs each time the pseudo-terminal
    // is full (ETIMEDOUT: the program has stopped reading). While no program has the port open, the
    // bytes go nowhere, as on a serial line with nothing at its end.
    int write(const char* data, size_t length, uint32_t timeoutMs);
    // Waits for the next transition: CLIENT_OPENED when the first program opened the port, CLIENT_CLOSED
    // when the last one closed it. Opens and closes while another program holds the port are none.
    // timeoutMs: how long to wait at most (ETIMEDOUT), -1 without a limit; with 0 it tells whether a
    // transition of what happened before the call waits.
    int waitTransition(uint32_t& mask, int timeoutMs = -1);
    // The open descriptions of the slave held by programs (this object's own not counted), counted at
    // the moment of the call.
    int getOpenCount(int32_t& count);

    // Idempotent. Wakes every waiting call, waits until all have left, closes the descriptors, removes
    // the link while it still points at this pseudo-terminal and releases the lock.
    void close();

private:
    enum State { CLOSED, OPEN, CLOSING };

    // Admits a call while open; leave() ends it.
    bool enter();
    void leave();
    int publish();
    void release();
    // Reads the queued notifications; when there were any (or recount is set) counts the handles again
    // and turns the opens and closes into the transitions. At the last close, with nobody holding the
    // port since, drops the answers nobody read and gives the line back as it was made (raw 38400,
    // output running, not exclusive). Under stateMutex.
    void drainLocked(bool recount = false);
    // The handles that hold the slave now; false when they cannot be counted (no /proc).
    bool countHoldersLocked(int32_t& count);
    // Follows the notifications in order (each +1 an open, -1 a close) from the count before them to
    // the count now, queueing CLIENT_OPENED and CLIENT_CLOSED at each crossing of zero; true when the
    // port went from held to free on the way.
    bool replayLocked(const std::vector<int>& steps, int32_t now);
    int setRawLocked();

    std::mutex stateMutex;
    std::condition_variable left;
    State state;
    int callsInside;

    std::string path;
    std::string slaveName;
    int lockDescriptor;
    int master;
    int slave;
    int watchDescriptor;
    // Set by close() and never cleared until the descriptors go: wakes every poll.
    int wakeDescriptor;
    // Readable while transitions wait in pending.
    int pendingDescriptor;

    // The slave's file system and inode, to know its descriptors in /proc.
    uint64_t slaveDevice;
    uint64_t slaveInode;

    // The handles counted last.
    int32_t openCount;
    // CLIENT_OPENED transitions queued since open().
    uint64_t openings;
    std::deque<uint32_t> pending;
};

} // namespace vorn::platform
