#include "vorn/platform/AtomicWrite.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <limits>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorn {
namespace platform {

namespace {

std::string directoryOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

int writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

const char* const temporaryMark = ".tmp";

// Opens a temporary file beside path that no other writer uses: path, the mark, the writer's process
// id, a point and a number. Mode 0666 lets the umask decide the bits of a file that has no predecessor.
int openTemporary(const std::string& path, std::string& temporary, int& error) {
    static std::atomic<unsigned int> counter{0};
    for (;;) {
        temporary = path + temporaryMark + std::to_string(::getpid()) + "." + std::to_string(counter++);
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            error = fd >= 0 ? 0 : errno;
            return fd;
        }
    }
}

// Flushes the directory's entries to disk, as far as this process may open the directory.
void syncDirectory(const std::string& directory) {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    ::fsync(fd);
    ::close(fd);
}

} // namespace

int replaceFile(const std::string& path, const char* data, std::size_t size) {
    std::string temporary;
    int error = 0;
    int fd = openTemporary(path, temporary, error);
    if (fd < 0) {
        return error;
    }
    struct stat old;
    if (::stat(path.c_str(), &old) == 0) {
        if (::fchmod(fd, old.st_mode & 07777) != 0) {
            error = errno;
        }
    } else if (errno != ENOENT) {
        error = errno;
    }
    if (error == 0) {
        error = writeAll(fd, data, size);
    }
    if (error == 0 && ::fsync(fd) != 0) {
        error = errno;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    // The new file is in place and the old one gone: a directory that cannot be flushed (one this
    // process may not read, say) risks only the rename on a power loss and is no failure of the write.
    syncDirectory(directoryOf(path));
    return 0;
}

namespace {

// Gives path the name target unless a file of that name exists: 0, EEXIST, or another error code.
int renameWithoutReplacing(const std::string& path, const std::string& target) {
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A file system that cannot rename without replacing: a second link is just as exclusive.
    if (::link(path.c_str(), target.c_str()) != 0) {
        return errno;
    }
    // Should the old name stay, the bytes are kept under the new one all the same, and a later
    // replacement of the old name leaves them be.
    ::unlink(path.c_str());
    return 0;
}

} // namespace

int moveToFreeName(const std::string& path, const std::string& stem, std::string& movedTo) {
    const unsigned int lastNumber = 999;
    for (unsigned int number = 0; number <= lastNumber; ++number) {
        std::string candidate = number == 0 ? stem : stem + "." + std::to_string(number);
        int error = renameWithoutReplacing(path, candidate);
        if (error == 0) {
            movedTo = candidate;
            syncDirectory(directoryOf(path));
            return 0;
        }
        if (error != EEXIST) {
            return error;
        }
    }
    return EEXIST;
}

namespace {

// The digits at text[from] up to the first byte that is none; false when there are none or too many.
bool readNumber(const std::string& text, std::string::size_type& from, unsigned long long& number) {
    std::string::size_type start = from;
    number = 0;
    while (from < text.size() && text[from] >= '0' && text[from] <= '9') {
        if (from - start >= 18) {
            return false;
        }
        number = number * 10 + static_cast<unsigned long long>(text[from] - '0');
        ++from;
    }
    return from > start;
}

// The process id in the name of a temporary file that replaceFile made for the file named target;
// false for any other name.
bool temporaryWriter(const std::string& name, const std::string& target, unsigned long long& processId) {
    const std::string prefix = target + temporaryMark;
    if (name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    std::string::size_type at = prefix.size();
    unsigned long long number = 0;
    if (!readNumber(name, at, processId) || at >= name.size() || name[at] != '.') {
        return false;
    }
    ++at;
    return readNumber(name, at, number) && at == name.size();
}

// Whether a process of that id exists now (one that this process may not signal included).
bool processExists(unsigned long long processId) {
    if (processId == 0 || processId > static_cast<unsigned long long>(std::numeric_limits<pid_t>::max())) {
        return false;
    }
    return ::kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM;
}

} // namespace

std::vector<std::string> removeStaleTemporaries(const std::string& path) {
    std::vector<std::string> removed;
    std::string directory = directoryOf(path);
    std::string::size_type slash = path.rfind('/');
    std::string target = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) {
        return removed;
    }
    std::vector<std::string> stale;
    while (dirent* entry = ::readdir(listing)) {
        unsigned long long processId = 0;
        std::string name = entry->d_name;
        // A writer that still runs may be about to rename its file into place.
        if (temporaryWriter(name, target, processId) && !processExists(processId)) {
            stale.push_back(name);
        }
    }
    ::closedir(listing);
    for (const std::string& name : stale) {
        std::string full = directory == "/" ? "/" + name : directory + "/" + name;
        if (::unlink(full.c_str()) == 0) {
            removed.push_back(full);
        }
    }
    return removed;
}

namespace {

// Runs prepare and then body in a child process; prepare returns false when the child cannot be set up.
int runInChild(const std::function<bool()>& prepare, const std::function<int()>& body) {
    pid_t child = ::fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        if (!prepare()) {
            ::_exit(127);
        }
        int code = body();
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int runWithFileSizeLimit(std::uint64_t maxFileSize, const std::function<int()>& body) {
    return runInChild(
        [maxFileSize] {
            ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit;
            limit.rlim_cur = maxFileSize;
            limit.rlim_max = maxFileSize;
            return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        },
        body);
}

int runUnprivileged(const std::function<int()>& body) {
    return runInChild(
        [] {
            if (::geteuid() != 0) {
                return true;
            }
            const gid_t nobody = 65534;
            return ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0;
        },
        body);
}

} // namespace platform
} // namespace vorn
