/*
 * Starts a program in a child process with pipes for its standard input, output and error. A
 * fourth pipe carries the errno of a failed exec back to the parent. A reader thread (collect)
 * drains output into lines and error into text under the mutex, then waits for the exit and
 * records status and ended. It notifies the condition variable at each change. awaitLine, wait,
 * getLines and getErrors read that shared state under the same mutex, and signal sends only while
 * ended is false.
 */
#include "vorn/platform/ChildProcess.h"

#include "vorn/platform/ChildDescriptors.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vorn {
namespace platform {

namespace {

std::string nameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

// Each change replaces an inherited variable of the same name and is appended after the kept ones.
// For example, environ A=1 B=2 with change B=3 gives A=1 B=3.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string variable(*entry);
        bool replaced = false;
        for (const std::string& change : changes) {
            replaced = replaced || nameOf(change) == nameOf(variable);
        }
        if (!replaced) {
            result.push_back(variable);
        }
    }
    result.insert(result.end(), changes.begin(), changes.end());
    return result;
}

// The pointers point into texts, so texts must stay unchanged while they are used. The trailing
// null ends the list for execve.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(&text[0]);
    }
    pointers.push_back(nullptr);
    return pointers;
}

void closeQuietly(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Only calls that are safe between fork and exec in a process with threads.
[[noreturn]] void becomeProgram(const char* program, char* const* argv, char* const* envp,
                                const char* directory, int in, int out, int err, int failure) {
    sigset_t none;
    sigemptyset(&none);
    // Blocked signals stay blocked across exec, so the inherited mask is cleared.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Ignored signals stay ignored across exec; SIGPIPE in particular was set to ignore by the
    // constructor.
    const int defaults[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE};
    for (int number : defaults) {
        ::signal(number, SIG_DFL);
    }
    // An empty directory keeps the parent's working directory.
    if ((directory[0] == '\0' || ::chdir(directory) == 0) && ::dup2(in, 0) >= 0 && ::dup2(out, 1) >= 0 &&
        ::dup2(err, 2) >= 0) {
        // The dup2 copies on 0 to 2 lack close-on-exec and survive, while the pipe originals close
        // at exec.
        keepOnlyStandardDescriptors();
        ::execve(program, argv, envp);
    }
    int error = errno;
    // The errno of whichever step failed (chdir, dup2 or execve) reaches the parent, and the child
    // exits with 127.
    ssize_t ignored = ::write(failure, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

// signal() indexes this array by its Signal argument.
const int signalNumbers[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGKILL, SIGSTOP, SIGCONT};

} // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment, const std::string& directory)
    : processId(-1), input(-1), output(-1), errors(-1), ended(false), status(-1) {
    // A write to a program that has ended must fail, not end this process.
    ::signal(SIGPIPE, SIG_IGN);

    // The program path also serves as argv[0].
    std::vector<std::string> argvTexts{program};
    argvTexts.insert(argvTexts.end(), arguments.begin(), arguments.end());
    // Everything is built before fork, so the child needs no allocation.
    std::vector<std::string> envTexts = mergedEnvironment(environment);
    std::vector<char*> argv = pointersTo(argvTexts);
    std::vector<char*> envp = pointersTo(envTexts);

    int in[2], out[2], err[2], failure[2];
    // O_CLOEXEC keeps these pipe ends out of programs that this or any other child later executes.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 ||
        ::pipe2(failure, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("no pipes: ") + std::strerror(errno));
    }
    pid_t child = ::fork();
    if (child == 0) {
        becomeProgram(program.c_str(), argv.data(), envp.data(), directory.c_str(), in[0], out[1], err[1],
                      failure[1]);
    }
    // errno is saved before the close calls below can overwrite it.
    int forkError = errno;
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    ::close(failure[1]);
    // The parent keeps the write end of input and the read ends of output and error.
    input = in[1];
    output = out[0];
    errors = err[0];
    if (child < 0) {
        ::close(failure[0]);
        closeQuietly(input);
        closeQuietly(output);
        closeQuietly(errors);
        throw std::runtime_error(std::string("no process: ") + std::strerror(forkError));
    }
    processId = child;
    // The failure pipe closes at a successful exec; otherwise it brings the error.
    int execError = 0;
    ssize_t got;
    do {
        // This read blocks until the exec closes the pipe (0 bytes) or the child writes its errno
        // (a full int).
        got = ::read(failure[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    ::close(failure[0]);
    // The reader starts even on failure, so the ended child is reaped.
    reader = std::thread(&ChildProcess::collect, this);
    if (got == static_cast<ssize_t>(sizeof execError)) {
        // The child has ended with 127; the reader reaps it.
        closeQuietly(input);
        // The join comes before the throw: the destructor does not run for a throwing constructor,
        // and a joinable std::thread destroyed would terminate the process.
        reader.join();
        throw std::runtime_error("cannot run " + program + ": " + std::strerror(execError));
    }
}

ChildProcess::~ChildProcess() {
    signal(KILL);
    // Closing input lets a child that reads to its end finish; the join then waits for collect.
    closeQuietly(input);
    if (reader.joinable()) {
        reader.join();
    }
}

void ChildProcess::collect() {
    // poll skips entries whose fd has been set to -1.
    pollfd fds[2] = {{output, POLLIN, 0}, {errors, POLLIN, 0}};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (pollfd& fd : fds) {
            if (fd.fd < 0 || fd.revents == 0) {
                continue;
            }
            ssize_t count = ::read(fd.fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            // End or error closes that pipe; the loop ends once both are closed.
            if (count <= 0) {
                ::close(fd.fd);
                fd.fd = -1;
                --open;
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex);
            if (fd.fd == output) {
                partialLine.append(buffer, static_cast<std::size_t>(count));
                std::size_t end;
                // "ab\ncd" yields the line "ab" and keeps "cd" pending.
                while ((end = partialLine.find('\n')) != std::string::npos) {
                    lines.push_back(partialLine.substr(0, end));
                    partialLine.erase(0, end + 1);
                }
            } else {
                errorText.append(buffer, static_cast<std::size_t>(count));
            }
            changed.notify_all();
        }
    }
    output = -1;
    errors = -1;
    // Waits for the end without reaping: signal() may send until ended is set, and the number must
    // not be free for another process before then.
    siginfo_t info;
    // WNOWAIT leaves the child unreaped, so its number stays reserved while signal() may still use
    // it.
    while (::waitid(P_PID, static_cast<id_t>(processId), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> lock(mutex);
    int raw = 0;
    pid_t result;
    do {
        result = ::waitpid(processId, &raw, 0);
    } while (result < 0 && errno == EINTR);
    // Trailing text without a newline becomes the last line.
    if (!partialLine.empty()) {
        lines.push_back(partialLine);
        partialLine.clear();
    }
    if (result == processId) {
        // Death by signal maps to 128 plus its number, so SIGKILL (9) gives 137.
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
    }
    ended = true;
    changed.notify_all();
}

std::vector<std::string> ChildProcess::getLines() {
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
}

std::string ChildProcess::getErrors() {
    std::lock_guard<std::mutex> lock(mutex);
    return errorText;
}

std::string ChildProcess::awaitLine(const std::string& prefix, std::chrono::milliseconds timeout,
                                    std::size_t skip) {
    std::unique_lock<std::mutex> lock(mutex);
    std::string found;
    auto search = [&] {
        std::size_t seen = 0;
        for (const std::string& line : lines) {
            // seen counts matching lines only, so skip = 1 returns the second line with the
            // prefix.
            if (line.compare(0, prefix.size(), prefix) == 0 && seen++ == skip) {
                found = line;
                return true;
            }
        }
        // Once the child has ended the wait stops. On that path, and on a timeout, found stays
        // empty.
        return ended;
    };
    changed.wait_for(lock, timeout, search);
    return found;
}

bool ChildProcess::send(const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // A child that has closed its input gives EPIPE here, since SIGPIPE is ignored. Bytes
        // written before a failure stay sent.
        ssize_t written = ::write(input, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

void ChildProcess::closeInput() {
    closeQuietly(input);
}

void ChildProcess::signal(Signal signal) {
    std::lock_guard<std::mutex> lock(mutex);
    // Once reaped, the number may belong to another process.
    if (!ended) {
        ::kill(processId, signalNumbers[signal]);
    }
}

int ChildProcess::wait(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    // A timeout gives -1. Otherwise the result is the exit code, 128 plus the signal, or -1 when
    // the reap failed.
    if (!changed.wait_for(lock, timeout, [this] { return ended; })) {
        return -1;
    }
    return status;
}

} // namespace platform
} // namespace vorn
