// stream-floor: the least CPU the track's feed costs a process on this machine, as a measure for
// zel-track-latency's "ZelService CPU with the track busy". In steady state the service makes two
// device calls per bit stream: it reads the station's buffer-empty report and sends the stream, each a
// request frame over a Unix socket and a wait in poll for the answer. Here a "service" process does
// exactly that against a "station" process that answers a read when the next stream is due (at the
// station's rate) and a stream at once, with nothing else on either side. It reports the service
// process's CPU time and context switches per stream. The service runs at the bus reader's
// priority (real-time where that is allowed), the station at normal priority.
//   stream-floor [--rate STREAMS_PER_SECOND] [--seconds S]
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "bench/support/FloorProgram.h"

namespace {

const char* const program = "stream-floor";
const char* const usageText =
    "usage: stream-floor [--rate STREAMS_PER_SECOND (1-2000)] [--seconds S (1-600)]\n";
// Of the device link's sizes: a request frame with its header, a stream's request (a header and a
// Motorola stream's bytes), an answer with the station's report.
const size_t READ_REQUEST = 24;
const size_t STREAM_REQUEST = 64;
const size_t ANSWER = 20;
const char READ = 'r';
const char STREAM = 's';

void sendFrame(int socket, char kind, size_t size) {
    std::string frame(size, '\0');
    frame[0] = kind;
    for (;;) {
        const ssize_t n = ::send(socket, frame.data(), frame.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(frame.size())) failWithErrno("send");
        return;
    }
}

// The next frame's first byte; 0 at the end of the connection. A frame comes in one piece (a
// stream socket of one host, one writer, frames far below its buffer).
char receiveFrame(int socket, bool waitInPoll) {
    char frame[STREAM_REQUEST];
    for (;;) {
        if (waitInPoll) {
            pollfd item{socket, POLLIN, 0};
            if (::poll(&item, 1, -1) < 0) {
                if (errno == EINTR) continue;
                failWithErrno("poll");
            }
        }
        const ssize_t n = ::recv(socket, frame, sizeof frame, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failWithErrno("receive");
        return n == 0 ? 0 : frame[0];
    }
}

uint64_t nanoseconds(clockid_t clock) {
    timespec now;
    ::clock_gettime(clock, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// The station: a read is answered when the next stream is due, a stream at once.
int runStation(int socket, uint32_t rate) {
    const uint64_t period = 1000000000u / rate;
    uint64_t due = nanoseconds(CLOCK_MONOTONIC);
    for (;;) {
        const char kind = receiveFrame(socket, false);
        if (kind == 0) return 0;
        if (kind == READ) {
            due += period;
            timespec at{static_cast<time_t>(due / 1000000000u), static_cast<long>(due % 1000000000u)};
            while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
            }
        }
        sendFrame(socket, kind, ANSWER);
    }
}

struct Usage {
    uint64_t cpu = 0;
    uint64_t switches = 0;
    uint64_t streams = 0;
    uint64_t wall = 0;
};

Usage now(uint64_t streams) {
    Usage usage;
    usage.cpu = nanoseconds(CLOCK_PROCESS_CPUTIME_ID);
    usage.wall = nanoseconds(CLOCK_MONOTONIC);
    rusage counts;
    ::getrusage(RUSAGE_SELF, &counts);
    usage.switches = static_cast<uint64_t>(counts.ru_nvcsw + counts.ru_nivcsw);
    usage.streams = streams;
    return usage;
}

int run(uint32_t rate, uint32_t seconds) {
    int link[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link) != 0) failWithErrno("socketpair");
    const pid_t station = startFloorProcess(program, [&] {
        ::close(link[0]);
        return runStation(link[1], rate);
    });
    ::close(link[1]);
    // As the service's bus reader: time-critical, the lowest real-time priority where it is allowed.
    sched_param realtime{};
    realtime.sched_priority = ::sched_get_priority_min(SCHED_FIFO);
    ::sched_setscheduler(0, SCHED_FIFO, &realtime);

    // One second to settle, then the measured seconds.
    std::string failure;
    Usage before, after;
    try {
        uint64_t streams = 0;
        const uint64_t settled = nanoseconds(CLOCK_MONOTONIC) + 1000000000u;
        bool measuring = false;
        for (;;) {
            sendFrame(link[0], READ, READ_REQUEST);
            if (receiveFrame(link[0], true) != READ) throw std::runtime_error("the station ended");
            sendFrame(link[0], STREAM, STREAM_REQUEST);
            if (receiveFrame(link[0], true) != STREAM) throw std::runtime_error("the station ended");
            ++streams;
            if (!measuring && nanoseconds(CLOCK_MONOTONIC) >= settled) {
                before = now(streams);
                measuring = true;
            } else if (measuring && nanoseconds(CLOCK_MONOTONIC) >= before.wall + seconds * 1000000000ull) {
                after = now(streams);
                break;
            }
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    ::close(link[0]);
    int status = 0;
    ::waitpid(station, &status, 0);
    if (!failure.empty()) throw std::runtime_error(failure);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the station failed");

    const double streams = static_cast<double>(after.streams - before.streams);
    const double wall = static_cast<double>(after.wall - before.wall) / 1e9;
    const double cpu = static_cast<double>(after.cpu - before.cpu);
    const double percent = 100.0 * cpu / 1e9 / wall;
    const double perStream = cpu / 1e3 / streams;
    const double switches = static_cast<double>(after.switches - before.switches) / streams;
    std::printf(
        "%.0f streams/s, two device calls each with nothing else: the service's CPU %.2f %% of one core, "
        "%.1f us and %.2f context switches per stream\n",
        streams / wall, percent, perStream, switches);
    std::printf(
        "stream-floor streams_per_s=%.0f cpu_percent=%.2f cpu_us_per_stream=%.1f switches_per_stream=%.2f\n",
        streams / wall, percent, perStream, switches);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The station's rate with the track busy: 183 streams a second.
    uint32_t rate = 183;
    uint32_t seconds = 10;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--rate") == 0 && hasValue &&
            parseOptionNumber(argv[i + 1], 1, 2000, rate)) {
            ++i;
        } else if (std::strcmp(argv[i], "--seconds") == 0 && hasValue &&
                   parseOptionNumber(argv[i + 1], 1, 600, seconds)) {
            ++i;
        } else {
            std::fputs(usageText, stderr);
            return 2;
        }
    }
    try {
        return run(rate, seconds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        return 1;
    }
}
