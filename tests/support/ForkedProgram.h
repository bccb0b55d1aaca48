#pragma once

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace service_test {

// A control program on a serial port in a process of its own, so that it can also be killed: opens the
// port handles times (apartMs apart when set), writes the bytes on the first handle and holds the
// handles until it is told to close them or killed. The child makes only calls that are safe after a
// fork of a process with threads.
class ForkedProgram {
public:
    static constexpr int MAX_HANDLES = 8;

    ForkedProgram(const std::string& path, int handles, int apartMs, const std::string& bytes) {
        int toChild[2];
        int fromChild[2];
        if (handles < 1 || handles > MAX_HANDLES || ::pipe2(toChild, O_CLOEXEC) != 0) {
            return;
        }
        if (::pipe2(fromChild, O_CLOEXEC) != 0) {
            ::close(toChild[0]);
            ::close(toChild[1]);
            return;
        }
        const char* name = path.c_str();
        pid = ::fork();
        if (pid == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            int descriptors[MAX_HANDLES];
            for (int i = 0; i < handles; ++i) {
                descriptors[i] = ::open(name, O_RDWR | O_NOCTTY);
                if (descriptors[i] < 0) {
                    ::_exit(2);
                }
                if (apartMs > 0 && i + 1 < handles) {
                    timespec pause{apartMs / 1000, (apartMs % 1000) * 1000000L};
                    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
                    }
                }
            }
            for (size_t done = 0; done < bytes.size();) {
                ssize_t n = ::write(descriptors[0], bytes.data() + done, bytes.size() - done);
                if (n <= 0) {
                    ::_exit(3);
                }
                done += static_cast<size_t>(n);
            }
            char signal = 'r';
            if (::write(fromChild[1], &signal, 1) != 1 || ::read(toChild[0], &signal, 1) < 0) {
                ::_exit(4);
            }
            for (int i = 0; i < handles; ++i) {
                ::close(descriptors[i]);
            }
            ::_exit(0);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        command = toChild[1];
        report = fromChild[0];
    }
    ~ForkedProgram() { end(true); }
    ForkedProgram(const ForkedProgram&) = delete;
    ForkedProgram& operator=(const ForkedProgram&) = delete;

    // The program holds its handles and has written everything; false when it failed or after 60 s.
    bool ready() {
        pollfd item{report, POLLIN, 0};
        char signal;
        return pid > 0 && ::poll(&item, 1, 60000) == 1 && ::read(report, &signal, 1) == 1;
    }
    // The program closes its handles and ends, or is killed; true when it ended so.
    bool end(bool kill) {
        if (pid <= 0) {
            return false;
        }
        if (kill) {
            ::kill(pid, SIGKILL);
        }
        ::close(command);
        ::close(report);
        int status = 0;
        const bool ended = ::waitpid(pid, &status, 0) == pid &&
                           (kill ? WIFSIGNALED(status) : WIFEXITED(status) && WEXITSTATUS(status) == 0);
        pid = -1;
        return ended;
    }

private:
    pid_t pid = -1;
    int command = -1;
    int report = -1;
};

} // namespace service_test
