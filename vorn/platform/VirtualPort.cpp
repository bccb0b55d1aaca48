#include "vorn/platform/VirtualPort.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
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
#include <termios.h>
#include <unistd.h>

namespace vorn::platform {

namespace {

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

// Waits for the descriptors; true when the wake descriptor (the last) fired. EINTR counts as a wake-up
// without events.
int pollFor(pollfd* items, nfds_t count, int timeoutMs, bool& woken) {
    for (nfds_t i = 0; i < count; ++i) {
        items[i].revents = 0;
    }
    woken = false;
    if (::poll(items, count, timeoutMs) < 0) {
        return errno == EINTR ? 0 : errno;
    }
    woken = items[count - 1].revents != 0;
    return 0;
}

} // namespace

VirtualPort::VirtualPort()
    : state(CLOSED), callsInside(0), lockDescriptor(-1), master(-1), slave(-1), watchDescriptor(-1),
      wakeDescriptor(-1), pendingDescriptor(-1), slaveDevice(0), slaveInode(0), openCount(0), openings(0) {}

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
    openCount = 0;
    openings = 0;
    pending.clear();

    int error = 0;
    // One instance per path: a second one fails here, before it touches the link of the first.
    lockDescriptor =
        ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (lockDescriptor < 0) {
        error = errno;
    } else if (::flock(lockDescriptor, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? EBUSY : errno;
    }
    char name[PATH_MAX];
    if (error == 0) {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
            error = errno;
        } else {
            error = ::ptsname_r(master, name, sizeof name);
        }
    }
    if (error == 0) {
        slaveName = name;
        slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        struct stat status;
        if (slave < 0 || ::fstat(slave, &status) != 0) {
            error = errno;
        } else {
            slaveDevice = static_cast<uint64_t>(status.st_dev);
            slaveInode = static_cast<uint64_t>(status.st_ino);
        }
    }
    // Raw before anyone can find the port: cooked mode would echo every answer back and turn CR into LF.
    if (error == 0) {
        error = setRawLocked();
    }
    if (error == 0 && ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) != 0) {
        error = errno;
    }
    if (error == 0) {
        wakeDescriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        pendingDescriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        watchDescriptor = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (wakeDescriptor < 0 || pendingDescriptor < 0 || watchDescriptor < 0) {
            error = errno;
        }
    }
    // Added after this object's own open of the slave, which therefore never counts.
    if (error == 0 && ::inotify_add_watch(watchDescriptor, slaveName.c_str(),
                                          IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        error = errno;
    }
    if (error == 0) {
        error = publish();
    }
    if (error != 0) {
        release();
        return error;
    }
    state = OPEN;
    return 0;
}

int VirtualPort::publish() {
    std::string directory = directoryOf(path);
    std::string temporary;
    std::random_device random;
    int error = EEXIST;
    for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned int>(random()));
        temporary = directory + "/." + fileNameOf(path) + "." + suffix;
        error = ::symlink(slaveName.c_str(), temporary.c_str()) == 0 ? 0 : errno;
    }
    if (error != 0) {
        return error;
    }
    // A link left by a killed run is replaced in one step; anything else at the path is not ours to
    // replace. In a sticky directory the rename itself refuses another user's link.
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
    if (!path.empty() && !slaveName.empty()) {
        char target[PATH_MAX];
        ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        if (n >= 0 && std::string(target, static_cast<size_t>(n)) == slaveName) {
            ::unlink(path.c_str());
        }
    }
    closeDescriptor(watchDescriptor);
    closeDescriptor(pendingDescriptor);
    closeDescriptor(wakeDescriptor);
    closeDescriptor(master);
    closeDescriptor(slave);
    // The lock file stays: removing it would let two instances lock two different files.
    closeDescriptor(lockDescriptor);
    path.clear();
    slaveName.clear();
    pending.clear();
    openCount = 0;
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

namespace {

// Ends a call admitted by enter().
template <class Leave> struct CallGuard {
    Leave leave;
    ~CallGuard() { leave(); }
};

template <class Leave> CallGuard<Leave> makeGuard(Leave leave) {
    return CallGuard<Leave>{leave};
}

} // namespace

int VirtualPort::read(char* buffer, size_t length, size_t& count) {
    uint64_t openingsBefore = 0;
    return read(buffer, length, count, openingsBefore);
}

int VirtualPort::read(char* buffer, size_t length, size_t& count, uint64_t& openingsBefore) {
    count = 0;
    openingsBefore = 0;
    if (!enter()) {
        return ECANCELED;
    }
    auto guard = makeGuard([this] { leave(); });
    if (length == 0) {
        return 0;
    }
    for (;;) {
        pollfd items[2] = {{master, POLLIN, 0}, {wakeDescriptor, POLLIN, 0}};
        bool woken = false;
        if (int error = pollFor(items, 2, -1, woken)) {
            return error;
        }
        if (woken) {
            return ECANCELED;
        }
        if (items[0].revents & POLLNVAL) {
            return EBADF;
        }
        if (items[0].revents == 0) {
            continue;
        }
        {
            // The opening of the program whose bytes woke the poll is queued by now.
            std::lock_guard<std::mutex> lock(stateMutex);
            drainLocked();
            openingsBefore = openings;
        }
        ssize_t n = ::read(master, buffer, length);
        if (n > 0) {
            count = static_cast<size_t>(n);
            return 0;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        // A hang-up cannot happen while the own slave descriptor is open; should it, the read fails
        // instead of spinning on it.
        return n == 0 ? EIO : errno;
    }
}

int VirtualPort::write(const char* data, size_t length, uint32_t timeoutMs) {
    if (!enter()) {
        return ECANCELED;
    }
    auto guard = makeGuard([this] { leave(); });
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t done = 0;
    while (done < length) {
        ssize_t n;
        {
            // A program that has closed the port reads no more: what is written now would wait for it
            // in vain and then be the first thing the next program reads. Checked under the lock that
            // the flush at its close takes, so that each byte goes either before that flush or nowhere.
            std::lock_guard<std::mutex> lock(stateMutex);
            drainLocked();
            if (openCount == 0) {
                return 0;
            }
            n = ::write(master, data + done, length - done);
        }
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
        auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (remaining <= 0) {
            return ETIMEDOUT;
        }
        pollfd items[2] = {{master, POLLOUT, 0}, {wakeDescriptor, POLLIN, 0}};
        bool woken = false;
        if (int error = pollFor(items, 2, static_cast<int>(remaining), woken)) {
            return error;
        }
        if (woken) {
            return ECANCELED;
        }
    }
    return 0;
}

int VirtualPort::waitTransition(uint32_t& mask, int timeoutMs) {
    mask = 0;
    if (!enter()) {
        return ECANCELED;
    }
    auto guard = makeGuard([this] { leave(); });
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(stateMutex);
            drainLocked();
            if (!pending.empty()) {
                mask = pending.front();
                pending.pop_front();
                if (pending.empty()) {
                    clearEvent(pendingDescriptor);
                }
                return 0;
            }
        }
        int wait = -1;
        if (timeoutMs >= 0) {
            auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (remaining <= 0) {
                return ETIMEDOUT;
            }
            wait = static_cast<int>(remaining);
        }
        pollfd items[3] = {
            {watchDescriptor, POLLIN, 0}, {pendingDescriptor, POLLIN, 0}, {wakeDescriptor, POLLIN, 0}};
        bool woken = false;
        if (int error = pollFor(items, 3, wait, woken)) {
            return error;
        }
        if (woken) {
            return ECANCELED;
        }
    }
}

int VirtualPort::getOpenCount(int32_t& count) {
    count = 0;
    if (!enter()) {
        return ECANCELED;
    }
    auto guard = makeGuard([this] { leave(); });
    std::lock_guard<std::mutex> lock(stateMutex);
    drainLocked(true);
    count = openCount;
    return 0;
}

void VirtualPort::drainLocked(bool recount) {
    // Aligned for the event structures read into it.
    alignas(inotify_event) char buffer[4096];
    std::vector<int> steps;
    for (;;) {
        ssize_t n = ::read(watchDescriptor, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        // An overflow of the queue lost events: the count below still holds.
        recount = true;
        for (char* position = buffer; position < buffer + n;) {
            const inotify_event* event = reinterpret_cast<const inotify_event*>(position);
            if (event->mask & IN_OPEN) {
                steps.push_back(1);
            }
            if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
                steps.push_back(-1);
            }
            position += sizeof(inotify_event) + event->len;
        }
    }
    if (!recount) {
        // Nothing opened or closed since the last count: it holds.
        return;
    }
    int32_t now = 0;
    if (!countHoldersLocked(now)) {
        // Without /proc the notifications are all there is.
        now = openCount;
        for (int step : steps) {
            now = step > 0 ? now + 1 : (now > 0 ? now - 1 : 0);
        }
    }
    bool lastClosed = replayLocked(steps, now);
    openCount = now;
    if (!pending.empty()) {
        signalEvent(pendingDescriptor);
    }
    // The next program must find neither the answers the last one left unread nor the settings it left
    // behind (cooked mode, B0, suspended output, exclusive use): the line outlives it, since this side
    // keeps it open. Not while another program has opened meanwhile: those are its own.
    if (lastClosed && openCount == 0) {
        ::tcflush(slave, TCIFLUSH);
        setRawLocked();
        ::tcflow(slave, TCOON);
        ::ioctl(slave, TIOCNXCL);
    }
}

bool VirtualPort::replayLocked(const std::vector<int>& steps, int32_t now) {
    // Merged notifications stand for several opens or closes. What the count says is missing is put on
    // the first notification of the kind; merges happen when several come at once, and a close that
    // stood for all holders must still be seen as the last close when an open follows it.
    int64_t opens = 0;
    int64_t closes = 0;
    for (int step : steps) {
        (step > 0 ? opens : closes) += 1;
    }
    int64_t missing = static_cast<int64_t>(now) - (openCount + opens - closes);
    bool firstOpen = true;
    bool firstClose = true;
    int64_t held = openCount;
    bool lastClosed = false;
    for (int step : steps) {
        int64_t times = 1;
        if (step > 0 && firstOpen) {
            firstOpen = false;
            times += missing > 0 ? missing : 0;
        } else if (step < 0 && firstClose) {
            firstClose = false;
            times += missing < 0 ? -missing : 0;
        }
        if (step > 0) {
            if (held == 0) {
                pending.push_back(CLIENT_OPENED);
                ++openings;
            }
            held += times;
        } else if (held > 0) {
            held = held > times ? held - times : 0;
            if (held == 0) {
                pending.push_back(CLIENT_CLOSED);
                lastClosed = true;
            }
        }
    }
    // What no notification told yet (it comes with the next drain and changes nothing then).
    if (held > 0 && now == 0) {
        pending.push_back(CLIENT_CLOSED);
        lastClosed = true;
    } else if (held == 0 && now > 0) {
        pending.push_back(CLIENT_OPENED);
        ++openings;
    }
    return lastClosed;
}

namespace {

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

} // namespace

bool VirtualPort::countHoldersLocked(int32_t& count) {
    // Counting the handles themselves is the only exact way: the notifications merge, and the master's
    // hang-up state cannot be seen while this side keeps the slave open. A walk over /proc takes some
    // milliseconds and is made only when the notifications say that something changed.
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
            if (pid == self && fd == slave) {
                continue;
            }
            struct stat status;
            if (::fstatat(directory, entry->d_name, &status, 0) == 0 &&
                static_cast<uint64_t>(status.st_dev) == slaveDevice &&
                static_cast<uint64_t>(status.st_ino) == slaveInode) {
                found.push_back(Handle{static_cast<pid_t>(pid), static_cast<int>(fd)});
            }
        }
        ::closedir(descriptors);
    }
    ::closedir(processes);

    // Descriptors that share a description (dup, fork, passing) are one handle; so are those that share
    // this side's own. Where the system does not tell, each descriptor counts.
    std::vector<Handle> distinct;
    bool comparable = true;
    for (const Handle& handle : found) {
        bool counted = true;
        if (comparable) {
            int own = sameDescription(self, slave, handle.pid, handle.fd);
            if (own == -2) {
                comparable = false;
            } else if (own != 0) {
                // This side's own, or closed since the walk.
                continue;
            }
        }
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

int VirtualPort::setRawLocked() {
    termios settings;
    if (::tcgetattr(slave, &settings) != 0) {
        return errno;
    }
    ::cfmakeraw(&settings);
    settings.c_cflag = CS8 | CREAD | CLOCAL;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (::cfsetispeed(&settings, B38400) != 0 || ::cfsetospeed(&settings, B38400) != 0 ||
        ::tcsetattr(slave, TCSANOW, &settings) != 0) {
        return errno;
    }
    return 0;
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
    left.wait(lock, [this] { return callsInside == 0; });
    release();
    state = CLOSED;
    left.notify_all();
}

} // namespace vorn::platform
