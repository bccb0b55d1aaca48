#include "vorn/platform/VirtualPort.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <linux/kcmp.h>
#include <poll.h>
#include <random>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "vorn/platform/ThreadPlatform.h"

namespace vorn::platform {

namespace {

// The pump's share of the processor, as high as the link's readers ask for theirs.
constexpr int PUMP_NICE = -10;

void closeDescriptor(int& descriptor) {
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    descriptor = -1;
}

std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isDirectory(const char* path) {
    struct stat status;
    return ::stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

// The default directory holds the user's port alone: made private when missing, refused when it is
// not a real directory of the user or others may write to it (they could swap the link).
int prepareDirectory(const std::string& directory) {
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        return errno;
    }
    struct stat status;
    if (::lstat(directory.c_str(), &status) != 0) {
        return errno;
    }
    if (!S_ISDIR(status.st_mode)) {
        return ENOTDIR;
    }
    if (status.st_uid != ::getuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return EACCES;
    }
    return 0;
}

void signalEvent(int eventDescriptor) {
    uint64_t one = 1;
    while (::write(eventDescriptor, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void clearEvent(int eventDescriptor) {
    uint64_t value;
    ssize_t n = ::read(eventDescriptor, &value, sizeof value);
    (void)n;
}

int setRaw(int descriptor) {
    termios settings;
    if (::tcgetattr(descriptor, &settings) != 0) {
        return errno;
    }
    ::cfmakeraw(&settings);
    settings.c_cflag = CS8 | CREAD | CLOCAL;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (::cfsetispeed(&settings, B38400) != 0 || ::cfsetospeed(&settings, B38400) != 0 ||
        ::tcsetattr(descriptor, TCSANOW, &settings) != 0) {
        return errno;
    }
    return 0;
}

bool hungUp(int master) {
    // Reported whatever the events asked for.
    pollfd item{master, 0, 0};
    return ::poll(&item, 1, 0) > 0 && (item.revents & POLLHUP) != 0;
}

// Whether two descriptors are one open file description: 1 yes, 0 no, -1 one of them is gone, -2 the
// system does not tell (kcmp missing or not allowed).
int sameDescription(pid_t pid1, int fd1, pid_t pid2, int fd2) {
    long result = ::syscall(SYS_kcmp, pid1, pid2, KCMP_FILE, fd1, fd2);
    if (result == 0) {
        return 1;
    }
    if (result > 0) {
        return 0;
    }
    return errno == EBADF || errno == ESRCH ? -1 : -2;
}

// The open descriptions of the file (device, inode) that processes hold, the descriptor ownDescriptor of
// this process not counted; false when they cannot be counted (no /proc).
bool countHolders(uint64_t device, uint64_t inode, const std::atomic<int>& ownDescriptor, int32_t& count) {
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) {
        return false;
    }
    struct Handle {
        pid_t pid;
        int fd;
    };
    std::vector<Handle> found;
    const pid_t self = ::getpid();
    while (dirent* process = ::readdir(processes)) {
        char* end = nullptr;
        long pid = std::strtol(process->d_name, &end, 10);
        if (end == process->d_name || *end != '\0' || pid <= 0) {
            continue;
        }
        char fdPath[64];
        std::snprintf(fdPath, sizeof fdPath, "/proc/%ld/fd", pid);
        int directory = ::open(fdPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (directory < 0) {
            // Gone meanwhile, or not ours to look into.
            continue;
        }
        DIR* descriptors = ::fdopendir(directory);
        if (descriptors == nullptr) {
            ::close(directory);
            continue;
        }
        while (dirent* entry = ::readdir(descriptors)) {
            long fd = std::strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0' || fd < 0 || fd > INT_MAX) {
                continue;
            }
            if (pid == self && fd == ownDescriptor.load()) {
                continue;
            }
            struct stat status;
            if (::fstatat(directory, entry->d_name, &status, 0) == 0 &&
                static_cast<uint64_t>(status.st_dev) == device &&
                static_cast<uint64_t>(status.st_ino) == inode) {
                found.push_back(Handle{static_cast<pid_t>(pid), static_cast<int>(fd)});
            }
        }
        ::closedir(descriptors);
    }
    ::closedir(processes);

    // Descriptors that share a description (dup, fork, passing) are one handle. Where the system does
    // not tell, each descriptor counts.
    std::vector<Handle> distinct;
    bool comparable = true;
    for (const Handle& handle : found) {
        bool counted = true;
        for (size_t i = 0; comparable && i < distinct.size(); ++i) {
            int same = sameDescription(distinct[i].pid, distinct[i].fd, handle.pid, handle.fd);
            if (same == -2) {
                comparable = false;
            } else if (same == 1) {
                counted = false;
                break;
            }
        }
        if (counted) {
            distinct.push_back(handle);
        }
    }
    count = static_cast<int32_t>(distinct.size());
    return true;
}

// Ends a call admitted by enter().
template <class Leave> struct CallGuard {
    Leave leave;
    ~CallGuard() { leave(); }
};

template <class Leave> CallGuard<Leave> makeGuard(Leave leave) {
    return CallGuard<Leave>{leave};
}

} // namespace

VirtualPort::VirtualPort()
    : state(CLOSED), callsInside(0), lockDescriptor(-1), watchDescriptor(-1), wakeDescriptor(-1),
      resetDescriptor(-1), receivedHead(0), bytesQueued(0), bytesTaken(0), transitionsPassed(0),
      transitionCount(0), liveSession(0), roomWanted(false), roomReports(0), pumpError(0) {}

VirtualPort::~VirtualPort() {
    close();
}

int VirtualPort::resolvePath(std::string& result, bool& defaultDirectory) {
    std::string path;
    const char* configured = std::getenv("VANDREL_PORT");
    if (configured != nullptr && *configured != '\0') {
        // Absolute, so that the path told to programs works from wherever they run.
        std::error_code error;
        std::filesystem::path absolute = std::filesystem::absolute(configured, error);
        if (error) {
            return error.value();
        }
        path = absolute.string();
        defaultDirectory = false;
    } else {
        std::filesystem::path directory;
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime != nullptr && *runtime != '\0' && isDirectory(runtime)) {
            directory = std::filesystem::path(runtime) / "vandrel";
        } else {
            std::error_code error;
            std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
            if (error) {
                return error.value();
            }
            directory = temporary / ("vandrel-" + std::to_string(::getuid()));
        }
        path = (directory / "ttyVandrel0").lexically_normal().string();
        defaultDirectory = true;
    }
    if (path.size() > maxPathLength) {
        return ENAMETOOLONG;
    }
    result = path;
    return 0;
}

int VirtualPort::open() {
    std::unique_lock<std::mutex> lock(stateMutex);
    if (state != CLOSED) {
        return EBUSY;
    }
    bool defaultDirectory = false;
    std::string target;
    if (int error = resolvePath(target, defaultDirectory)) {
        return error;
    }
    if (defaultDirectory) {
        if (int error = prepareDirectory(directoryOf(target))) {
            return error;
        }
    }
    path = target;

    int error = 0;
    // One instance per path: a second one fails here, before it touches the link of the first.
    lockDescriptor =
        ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (lockDescriptor < 0) {
        error = errno;
    } else if (::flock(lockDescriptor, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? EBUSY : errno;
    }
    if (error == 0) {
        wakeDescriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        watchDescriptor = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (wakeDescriptor < 0 || watchDescriptor < 0) {
            error = errno;
        }
    }
    if (error == 0) {
        error = makeTerminal(terminal);
    }
    if (error == 0) {
        error = publish(terminal.slaveName);
    }
    if (error == 0) {
        try {
            pumpThread = std::thread(&VirtualPort::pump, this);
        } catch (const std::system_error& e) {
            error = e.code().value();
        }
    }
    if (error != 0) {
        release();
        return error;
    }
    state = OPEN;
    return 0;
}

int VirtualPort::makeTerminal(Terminal& made) {
    Terminal fresh;
    fresh.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fresh.master < 0) {
        return errno;
    }
    int error = 0;
    char name[PATH_MAX];
    if (::grantpt(fresh.master) != 0 || ::unlockpt(fresh.master) != 0) {
        error = errno;
    } else {
        error = ::ptsname_r(fresh.master, name, sizeof name);
    }
    if (error == 0 && ::fcntl(fresh.master, F_SETFL, ::fcntl(fresh.master, F_GETFL) | O_NONBLOCK) != 0) {
        error = errno;
    }
    // Raw before anyone can find the port: cooked mode would echo every answer back and turn CR into LF.
    // The master reports a hang-up only once the slave has been open, so it is opened here once.
    if (error == 0) {
        int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        struct stat status;
        if (slave < 0 || ::fstat(slave, &status) != 0) {
            error = errno;
        } else {
            fresh.device = static_cast<uint64_t>(status.st_dev);
            fresh.inode = static_cast<uint64_t>(status.st_ino);
            error = setRaw(slave);
        }
        if (slave >= 0) {
            ::close(slave);
        }
    }
    // Watched after this side's own open, which therefore wakes nobody.
    if (error == 0) {
        fresh.watch = ::inotify_add_watch(watchDescriptor, name, IN_OPEN);
        if (fresh.watch < 0) {
            error = errno;
        }
    }
    if (error != 0) {
        ::close(fresh.master);
        return error;
    }
    fresh.slaveName = name;
    made = fresh;
    return 0;
}

int VirtualPort::publish(const std::string& target) {
    std::string directory = directoryOf(path);
    std::string temporary;
    std::random_device random;
    int error = EEXIST;
    for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned int>(random()));
        temporary = directory + "/." + fileNameOf(path) + "." + suffix;
        error = ::symlink(target.c_str(), temporary.c_str()) == 0 ? 0 : errno;
    }
    if (error != 0) {
        return error;
    }
    // A link left by a killed run, or the link to this port's last pseudo-terminal, is replaced in one
    // step; anything else at the path is not ours to replace. In a sticky directory the rename itself
    // refuses another user's link.
    struct stat status;
    if (::lstat(path.c_str(), &status) == 0 && !S_ISLNK(status.st_mode)) {
        error = EEXIST;
    } else if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
    }
    return error;
}

void VirtualPort::release() {
    if (!path.empty() && !terminal.slaveName.empty()) {
        char target[PATH_MAX];
        ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        if (n >= 0 && std::string(target, static_cast<size_t>(n)) == terminal.slaveName) {
            ::unlink(path.c_str());
        }
    }
    closeDescriptor(watchDescriptor);
    closeDescriptor(wakeDescriptor);
    closeDescriptor(terminal.master);
    // The lock file stays: removing it would let two instances lock two different files.
    closeDescriptor(lockDescriptor);
    terminal = Terminal();
    path.clear();
    received.clear();
    receivedHead = 0;
    bytesQueued = 0;
    bytesTaken = 0;
    boundaries.clear();
    transitionsPassed = 0;
    transitions.clear();
    transitionCount = 0;
    liveSession = 0;
    roomWanted = false;
    roomReports = 0;
    pumpError = 0;
}

bool VirtualPort::isOpen() {
    std::lock_guard<std::mutex> lock(stateMutex);
    return state == OPEN;
}

std::string VirtualPort::getPath() {
    std::lock_guard<std::mutex> lock(stateMutex);
    return state == OPEN ? path : std::string();
}

bool VirtualPort::enter() {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (state != OPEN) {
        return false;
    }
    ++callsInside;
    return true;
}

void VirtualPort::leave() {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (--callsInside == 0) {
        left.notify_all();
    }
}

int VirtualPort::read(char* buffer, size_t length, size_t& count, uint64_t& session) {
    count = 0;
    session = 0;
    if (!enter()) {
        return ECANCELED;
    }
    auto guard = makeGuard([this] { leave(); });
    if (length == 0) {
        return 0;
    }
    std::unique_lock<std::mutex> lock(stateMutex);
    changed.wait(lock, [this] { return state != OPEN || bytesQueued > bytesTaken || pumpError != 0; });
    if (state != OPEN) {
        return ECANCELED;
    }
    if (bytesQueued == bytesTaken) {
        return pumpError;
    }
    // The transitions before these bytes; a transition queued from now on comes after them.
    while (!boundaries.empty() && boundaries.front() <= bytesTaken) {
        boundaries.pop_front();
        ++transitionsPassed;
    }
    uint64_t available = bytesQueued - bytesTaken;
    if (!boundaries.empty()) {
        available = std::min(available, boundaries.front() - bytesTaken);
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(length, available));
    const bool full = queuedLocked() >= queueLimit;
    std::memcpy(buffer, received.data() + receivedHead, n);
    receivedHead += n;
    bytesTaken += n;
    if (receivedHead == received.size()) {
        received.clear();
        receivedHead = 0;
    } else if (receivedHead >= queueLimit / 4) {
        received.erase(0, receivedHead);
        receivedHead = 0;
    }
    if (full && queuedLocked() < queueLimit) {
        // The pump takes the program's bytes again.
        signalEvent(wakeDescriptor);
    }
    count = n;
    session = transitionsPassed;
    return 0;
}

int VirtualPort::write(const char* data, size_t length, uint32_t timeoutMs, uint64_t session) {
    if (!enter()) {
        return ECANCELED;
    }
    auto guard = makeGuard([this] { leave(); });
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t done = 0;
    // Checked and written under the lock that the end of a session takes to drop the answers not read:
    // each byte goes either before that drop or nowhere, never to the next program.
    std::unique_lock<std::mutex> lock(stateMutex);
    while (done < length) {
        if (state != OPEN) {
            return ECANCELED;
        }
        if (!sessionLiveLocked(session)) {
            return 0;
        }
        ssize_t n = ::write(terminal.master, data + done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return errno;
        }
        if (pumpError != 0) {
            return pumpError;
        }
        // Full: the pump watches for room while an answer waits for it.
        const uint64_t reports = roomReports;
        if (!roomWanted) {
            roomWanted = true;
            signalEvent(wakeDescriptor);
        }
        if (!changed.wait_until(lock, deadline, [&] {
                return state != OPEN || !sessionLiveLocked(session) || roomReports != reports ||
                       pumpError != 0;
            })) {
            return ETIMEDOUT;
        }
    }
    return 0;
}

int VirtualPort::waitTransition(uint32_t& mask, uint64_t& bytesBefore, int timeoutMs) {
    mask = 0;
    bytesBefore = 0;
    if (!enter()) {
        return ECANCELED;
    }
    auto guard = makeGuard([this] { leave(); });
    std::unique_lock<std::mutex> lock(stateMutex);
    auto ready = [this] { return state != OPEN || !transitions.empty() || pumpError != 0; };
    if (timeoutMs < 0) {
        changed.wait(lock, ready);
    } else if (!changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
        return ETIMEDOUT;
    }
    if (state != OPEN) {
        return ECANCELED;
    }
    if (transitions.empty()) {
        return pumpError;
    }
    mask = transitions.front().mask;
    bytesBefore = transitions.front().bytesBefore;
    transitions.pop_front();
    return 0;
}

int VirtualPort::getOpenCount(int32_t& count) {
    count = 0;
    if (!enter()) {
        return ECANCELED;
    }
    auto guard = makeGuard([this] { leave(); });
    uint64_t device;
    uint64_t inode;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        device = terminal.device;
        inode = terminal.inode;
    }
    // The walk takes some milliseconds: never under the lock, which would hold up the pump.
    if (!countHolders(device, inode, resetDescriptor, count)) {
        return ENOSYS;
    }
    return 0;
}

void VirtualPort::pump() {
    applyThreadPriority(currentNativeThreadId(), false, false, PUMP_NICE);
    // A session that ended: the line is reset before its closing is told (a program that opens the port
    // once it has heard of the closing finds the line as it was made), then looked at anew.
    auto settle = [this](Line line) {
        while (line == ENDED) {
            endSession();
            resetLine();
            queueTransition(CLIENT_CLOSED);
            line = look();
        }
        return line == HELD;
    };
    bool held = settle(look());
    for (;;) {
        bool takeBytes;
        bool wantRoom;
        {
            std::lock_guard<std::mutex> lock(stateMutex);
            if (state != OPEN) {
                return;
            }
            takeBytes = queuedLocked() < queueLimit;
            wantRoom = roomWanted;
        }
        // A hung-up master reports so at once, again and again: while nobody holds the port, an open of
        // the slave wakes the pump instead. POLLHUP comes whatever the events ask for.
        pollfd items[3] = {{held ? terminal.master : -1,
                            static_cast<short>((takeBytes ? POLLIN : 0) | (wantRoom ? POLLOUT : 0)), 0},
                           {watchDescriptor, POLLIN, 0},
                           {wakeDescriptor, POLLIN, 0}};
        if (::poll(items, 3, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::lock_guard<std::mutex> lock(stateMutex);
            pumpError = errno;
            changed.notify_all();
            return;
        }
        if (items[2].revents != 0) {
            clearEvent(wakeDescriptor);
        }
        if (items[1].revents != 0) {
            drainNotifications();
        }
        if (!held) {
            if (items[1].revents != 0) {
                held = settle(look());
            }
            continue;
        }
        const short events = items[0].revents;
        if (events & POLLNVAL) {
            std::lock_guard<std::mutex> lock(stateMutex);
            pumpError = EBADF;
            changed.notify_all();
            return;
        }
        if (events & POLLOUT) {
            std::lock_guard<std::mutex> lock(stateMutex);
            roomWanted = false;
            ++roomReports;
            changed.notify_all();
        }
        if (events & (POLLHUP | POLLERR)) {
            held = settle(take(true));
        } else if (events & POLLIN) {
            held = settle(take(false));
        }
    }
}

VirtualPort::Line VirtualPort::look() {
    if (!hungUp(terminal.master)) {
        queueTransition(CLIENT_OPENED);
        return HELD;
    }
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(terminal.master, buffer, sizeof buffer)) < 0 && errno == EINTR) {
    }
    if (n > 0) {
        // Bytes on a hung-up master: a program opened, wrote and closed unseen.
        queueTransition(CLIENT_OPENED);
        append(buffer, static_cast<size_t>(n));
        return take(true);
    }
    if (n < 0 && errno == EAGAIN) {
        // Opened since the hang-up was seen.
        queueTransition(CLIENT_OPENED);
        return HELD;
    }
    return HUNG_UP;
}

VirtualPort::Line VirtualPort::take(bool toEnd) {
    char buffer[4096];
    for (;;) {
        size_t want = sizeof buffer;
        if (!toEnd) {
            std::lock_guard<std::mutex> lock(stateMutex);
            if (queuedLocked() >= queueLimit) {
                return HELD;
            }
            want = std::min(want, queueLimit - queuedLocked());
        }
        ssize_t n = ::read(terminal.master, buffer, want);
        if (n > 0) {
            // Past the limit only while nobody holds the port: what a program still writes waits.
            if (append(buffer, static_cast<size_t>(n)) >= queueLimit && toEnd && !hungUp(terminal.master)) {
                return HELD;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            return HELD;
        }
        // EIO: the last program has closed the port, and every byte it sent has been taken.
        return ENDED;
    }
}

size_t VirtualPort::append(const char* bytes, size_t count) {
    std::lock_guard<std::mutex> lock(stateMutex);
    received.append(bytes, count);
    bytesQueued += count;
    changed.notify_all();
    return queuedLocked();
}

void VirtualPort::queueTransition(uint32_t mask) {
    std::lock_guard<std::mutex> lock(stateMutex);
    transitions.push_back(Transition{mask, bytesQueued});
    boundaries.push_back(bytesQueued);
    ++transitionCount;
    if (mask == CLIENT_OPENED) {
        liveSession = transitionCount;
    }
    changed.notify_all();
}

void VirtualPort::endSession() {
    std::lock_guard<std::mutex> lock(stateMutex);
    liveSession = 0;
    changed.notify_all();
    // The answers not yet passed to the slave; those it holds already go with the reset.
    ::tcflush(terminal.master, TCOFLUSH);
}

void VirtualPort::resetLine() {
    int slave = ::open(terminal.slaveName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) {
        // Exclusive use left behind (EBUSY) can be lifted only through a descriptor of the slave. Nobody
        // holds the port now, so it can move; the answers not read go with the old line.
        renewTerminal();
        drainNotifications();
        return;
    }
    resetDescriptor = slave;
    // The answers the last program did not read, the settings it left (cooked mode, another speed,
    // suspended output, exclusive use).
    ::tcflush(slave, TCIFLUSH);
    setRaw(slave);
    ::tcflow(slave, TCOON);
    ::ioctl(slave, TIOCNXCL);
    resetDescriptor = -1;
    ::close(slave);
    // This side's own open; a program's that came meanwhile shows in the next look.
    drainNotifications();
}

bool VirtualPort::renewTerminal() {
    Terminal fresh;
    if (makeTerminal(fresh) != 0) {
        return false;
    }
    if (publish(fresh.slaveName) != 0) {
        ::inotify_rm_watch(watchDescriptor, fresh.watch);
        ::close(fresh.master);
        return false;
    }
    Terminal old;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        old = terminal;
        terminal = fresh;
    }
    ::inotify_rm_watch(watchDescriptor, old.watch);
    ::close(old.master);
    return true;
}

void VirtualPort::drainNotifications() {
    // Aligned for the event structures read into it; their content does not matter.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        ssize_t n = ::read(watchDescriptor, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
    }
}

void VirtualPort::close() {
    std::unique_lock<std::mutex> lock(stateMutex);
    if (state == CLOSED) {
        return;
    }
    if (state == CLOSING) {
        left.wait(lock, [this] { return state == CLOSED; });
        return;
    }
    state = CLOSING;
    signalEvent(wakeDescriptor);
    changed.notify_all();
    left.wait(lock, [this] { return callsInside == 0; });
    std::thread pumper = std::move(pumpThread);
    lock.unlock();
    if (pumper.joinable()) {
        pumper.join();
    }
    lock.lock();
    release();
    state = CLOSED;
    left.notify_all();
}

} // namespace vorn::platform
