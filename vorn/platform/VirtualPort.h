#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace vorn::platform {

// The virtual serial port that control programs open: a pseudo-terminal whose master this object holds,
// published as a symbolic link to the slave at a stable path. The slave runs raw at 38400 baud unless a
// program changes it.
//
// Sessions are read from the line itself. This side keeps no descriptor of the slave, so the master
// reports a hang-up exactly while no program holds the slave: a session begins when the hang-up clears
// and ends when a read of the master fails with EIO, which comes only after the last byte the closing
// program wrote. A program that opens and closes the port while another holds it makes no hang-up and
// is no session. A pump thread waits on the master all the time and turns what it reads into one
// ordered stream: a session's opening, its bytes, its closing. It notices a hang-up at once even while
// nobody takes the bytes (it stops taking them past queueLimit, so that a program's writes wait in the
// pseudo-terminal as on a real line, but reads up to the end of a session whatever the queue holds).
// While the master is hung up, file-open notifications (inotify) on the slave wake the pump; they are
// never counted.
//
// At the end of a session the answers not yet read are dropped, an answer still to be written for it
// goes nowhere, and the line is given back as it was made (raw 38400, output running, not exclusive)
// through a descriptor the pump holds for a moment. Exclusive use that a program left behind keeps
// anyone without privilege from opening the slave again, this side included: the port then moves to a
// new pseudo-terminal, published at the same path in one step.
//
// The limit: a program that opens the port before the pump has read up to the hang-up of the one before
// joins its session (no end, no opening between their bytes). The pump reads within a fraction of a
// millisecond (unless it waits for a processor), so only a program that opens at practically the same
// moment as the last one closes is affected.
//
// Who holds the port (getOpenCount): the open file descriptions of the slave held by processes, found in
// /proc/<pid>/fd and told apart with kcmp; a number for people, nothing follows from it.
//
// Every function returns 0 or an errno value. Calls may come from several threads at once; close()
// wakes the calls that wait (they fail with ECANCELED), ends the pump and releases the descriptors.
class VirtualPort {
public:
    // Transitions of waitTransition, as the back end's event mask has them.
    static constexpr uint32_t CLIENT_OPENED = 0x4;
    static constexpr uint32_t CLIENT_CLOSED = 0x8;
    // The path and its terminating zero fit into the 128 bytes of a reply.
    static constexpr size_t maxPathLength = 127;
    // The pump takes no more of a program's bytes while this many wait to be read.
    static constexpr size_t queueLimit = 64 * 1024;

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
    // at 38400, publishes the link and starts the pump. On failure nothing is left behind.
    int open();
    bool isOpen();
    // The published path; empty while closed.
    std::string getPath();

    // Waits until a program has sent bytes and takes up to length of them, never across a transition.
    // session: how many transitions came before them since open(); it names their session (an odd
    // number: the last of them is its opening).
    int read(char* buffer, size_t length, size_t& count, uint64_t& session);
    // Hands every byte to the program of the session (as read() told it), waiting for room at most
    // timeoutMs each time the pseudo-terminal is full (ETIMEDOUT: the program has stopped reading). Once
    // that session has ended the bytes go nowhere and the call returns 0, at once also when it waits for
    // room; so do bytes for no session.
    int write(const char* data, size_t length, uint32_t timeoutMs, uint64_t session);
    // Waits for the next transition: CLIENT_OPENED when a program opened the port that nobody held,
    // CLIENT_CLOSED when the last one closed it. bytesBefore: how many bytes read() hands out before it,
    // counted from open(). timeoutMs: how long to wait at most (ETIMEDOUT), -1 without a limit.
    int waitTransition(uint32_t& mask, uint64_t& bytesBefore, int timeoutMs = -1);
    // The open descriptions of the slave held by programs, counted at the moment of the call.
    int getOpenCount(int32_t& count);

    // Idempotent. Wakes every waiting call, waits until all have left, ends the pump, closes the
    // descriptors, removes the link while it still points at this port's pseudo-terminal and releases
    // the lock.
    void close();

private:
    enum State { CLOSED, OPEN, CLOSING };
    // What the pump found on the master.
    enum Line { HUNG_UP, HELD, ENDED };

    // Admits a call while open; leave() ends it.
    bool enter();
    void leave();
    // A pseudo-terminal of the port.
    struct Terminal {
        int master = -1;
        std::string slaveName;
        // Of the slave, in watchDescriptor.
        int watch = -1;
        // The slave's file system and inode, to know its descriptors in /proc.
        uint64_t device = 0;
        uint64_t inode = 0;
    };

    // A new pseudo-terminal, raw 38400 and hung up, watched for opens.
    int makeTerminal(Terminal& made);
    int publish(const std::string& target);
    // Undoes what open() made, and empties the stream for the next open().
    void release();

    void pump();
    // Whether a program holds the slave now; bytes that wait on a hung-up master are a whole session
    // that came and went unseen, taken up to its end.
    Line look();
    // Takes what the master holds: up to the queue's limit, or (toEnd) up to the end of the session;
    // HELD when no more is there now.
    Line take(bool toEnd);
    // Queues the bytes; how many wait now.
    size_t append(const char* bytes, size_t count);
    void queueTransition(uint32_t mask);
    // At the end of a session, before its closing is told: no answer goes to it any more, those it did
    // not read are dropped, the line is given back as it was made.
    void endSession();
    void resetLine();
    // Moves the port to a new pseudo-terminal; false when none could be made.
    bool renewTerminal();
    void drainNotifications();
    size_t queuedLocked() const { return static_cast<size_t>(bytesQueued - bytesTaken); }
    bool sessionLiveLocked(uint64_t session) const { return session != 0 && session == liveSession; }

    std::mutex stateMutex;
    // Calls leaving and the state changing.
    std::condition_variable left;
    // Bytes, transitions, room for answers, a session's end, a failure of the pump or the close.
    std::condition_variable changed;
    State state;
    int callsInside;

    std::string path;
    int lockDescriptor;
    int watchDescriptor;
    // Replaced under stateMutex, and only by the pump, when the port moves to a new pseudo-terminal.
    Terminal terminal;
    // Wakes the pump: the close, room in the queue, an answer waiting for room.
    int wakeDescriptor;
    // The pump's own descriptor of the slave while it resets the line; not a program's.
    std::atomic<int> resetDescriptor;
    std::thread pumpThread;

    // The stream: bytes since open() (the part not yet taken in received, from receivedHead) and the
    // transitions with the byte position they came at. The data reader passes the positions in
    // boundaries; the event reader takes the transitions.
    std::string received;
    size_t receivedHead;
    uint64_t bytesQueued;
    uint64_t bytesTaken;
    std::deque<uint64_t> boundaries;
    uint64_t transitionsPassed;
    struct Transition {
        uint32_t mask;
        uint64_t bytesBefore;
    };
    std::deque<Transition> transitions;
    uint64_t transitionCount;
    // The session answers go to while it lasts (the transitions up to its opening); 0 between sessions.
    uint64_t liveSession;
    // An answer waits for room; the pump reports room by counting roomReports up.
    bool roomWanted;
    uint64_t roomReports;
    // What ended the pump, handed to the readers once the stream is taken.
    int pumpError;
};

} // namespace vorn::platform
