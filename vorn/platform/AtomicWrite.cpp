#include "vorn/platform/AtomicWrite.h"

#include <atomic>
#include <cerrno>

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

// Opens a temporary file beside path that no other writer uses. Mode 0666 lets the umask decide the
// bits of a file that has no predecessor.
int openTemporary(const std::string& path, std::string& temporary, int& error) {
    static std::atomic<unsigned int> counter{0};
    for (;;) {
        temporary = path + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter++);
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
