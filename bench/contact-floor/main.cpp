// contact-floor: the least a contact change's way to a client costs on this machine, as a measure for
// zel-client-latency's "command to the event line at a raw client". The same wake-ups over the same
// kinds of channel, in three processes as there, with no work between them:
//
//   this process writes a command line into a pipe
//   -> the "simulator" process reads it on one thread and wakes a second one through a condition
//      variable (hsi88-sim: its console, then its device server's read that waits for output)
//   -> that thread writes a report line into a Unix stream socket (the device link)
//   -> the "service" process reads it on a thread of the HSI-88 reader's priority and sends an event
//      line to two TCP connections over loopback, without waiting (the fan-out)
//   -> a thread of this process per connection reads the line and notes the moment.
//
// As there, the next change is sent when both connections have their line.
//   contact-floor [--events N]
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/Arrivals.h"
#include "bench/support/FloorProgram.h"
#include "bench/support/LoadRun.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const program = "contact-floor";
const char* const usage = "usage: contact-floor [--events N (1-1000000)]\n";
// As long as the service's lines for a contact: the device's report line and the client's event.
const std::string reportLine = "i0101000001\r";
const std::string eventLine =
    "<Event System=\"2\"><FeedbackBus Bus=\"right\"><Feedback Address=\"1\">1</Feedback></FeedbackBus>"
    "</Event>\r\n";
// The HSI-88 reader's priority: above normal.
const int readerNice = -5;

// Into a pipe or a socket (a closed peer is an error, not a signal: SIGPIPE is ignored in main).
void writeAll(int descriptor, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failWithErrno("write");
        done += static_cast<size_t>(n);
    }
}

// Reads until a byte that ends a line has come; false at the end of the input.
bool readLine(int descriptor, std::string& pending, char end, std::string& line) {
    for (;;) {
        const size_t at = pending.find(end);
        if (at != std::string::npos) {
            line = pending.substr(0, at + 1);
            pending.erase(0, at + 1);
            return true;
        }
        char buffer[512];
        const ssize_t n = ::read(descriptor, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        pending.append(buffer, static_cast<size_t>(n));
    }
}

// The simulator: a command line on its input wakes the thread that serves the device link.
int runSimulator(int input, int link) {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> output;
    bool ended = false;
    std::thread server([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return !output.empty() || ended; });
            if (output.empty()) return;
            std::string bytes = std::move(output.front());
            output.pop_front();
            lock.unlock();
            writeAll(link, bytes);
            lock.lock();
        }
    });
    std::string pending, line;
    while (readLine(input, pending, '\n', line)) {
        std::lock_guard<std::mutex> lock(mutex);
        output.push_back(reportLine);
        changed.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        changed.notify_all();
    }
    server.join();
    ::close(link);
    return 0;
}

// The service: each report line read from the device link goes to both clients as an event line.
int runService(int link, const std::vector<int>& clients) {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), readerNice);
    std::string pending, line;
    while (readLine(link, pending, '\r', line)) {
        for (int client : clients) {
            if (::send(client, eventLine.data(), eventLine.size(), MSG_DONTWAIT | MSG_NOSIGNAL) !=
                static_cast<ssize_t>(eventLine.size()))
                failWithErrno("send to a client");
        }
    }
    for (int client : clients)
        ::close(client);
    return 0;
}

// A loopback listener and two connections to it: the clients' ends and the service's.
void connectClients(std::vector<int>& clientEnds, std::vector<int>& serviceEnds) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) failWithErrno("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) failWithErrno("bind");
    if (::listen(listener, 2) != 0) failWithErrno("listen");
    if (::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        failWithErrno("getsockname");
    for (int i = 0; i < 2; ++i) {
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (client < 0) failWithErrno("socket");
        if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            failWithErrno("connect");
        const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0) failWithErrno("accept");
        const int on = 1;
        // As every connection of the service and of the client library.
        ::setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        clientEnds.push_back(client);
        serviceEnds.push_back(accepted);
    }
    ::close(listener);
}

double microseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::micro>(duration).count();
}

int run(uint32_t events) {
    int command[2];
    if (::pipe2(command, O_CLOEXEC) != 0) failWithErrno("pipe");
    int link[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link) != 0) failWithErrno("socketpair");
    std::vector<int> clientEnds, serviceEnds;
    connectClients(clientEnds, serviceEnds);

    // Each process keeps only its own ends, so that an end closed anywhere is seen as the end.
    const pid_t simulator = startFloorProcess(program, [&] {
        ::close(command[1]);
        ::close(link[1]);
        for (int end : clientEnds)
            ::close(end);
        for (int end : serviceEnds)
            ::close(end);
        return runSimulator(command[0], link[0]);
    });
    const pid_t service = startFloorProcess(program, [&] {
        ::close(command[0]);
        ::close(command[1]);
        ::close(link[0]);
        for (int end : clientEnds)
            ::close(end);
        return runService(link[1], serviceEnds);
    });
    ::close(command[0]);
    ::close(link[0]);
    ::close(link[1]);
    for (int end : serviceEnds)
        ::close(end);

    std::vector<std::unique_ptr<Arrivals>> arrivals;
    for (size_t i = 0; i < clientEnds.size(); ++i)
        arrivals.emplace_back(new Arrivals("an event line"));
    std::vector<std::thread> readers;
    for (size_t i = 0; i < clientEnds.size(); ++i) {
        readers.emplace_back([&, i] {
            std::string pending, line;
            while (readLine(clientEnds[i], pending, '\n', line))
                arrivals[i]->note();
        });
    }

    std::vector<double> toRaw;
    std::string failure;
    try {
        for (uint32_t i = 1; i <= events; ++i) {
            const Clock::time_point sent = Clock::now();
            writeAll(command[1], "contact 1 1 " + std::to_string(i % 2) + "\n");
            arrivals[0]->await(i);
            toRaw.push_back(microseconds(arrivals[1]->await(i) - sent));
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // The end of the commands ends the simulator, the end of the link the service, whose end ends
    // the readers.
    ::close(command[1]);
    int simulatorStatus = 0, serviceStatus = 0;
    ::waitpid(simulator, &simulatorStatus, 0);
    ::waitpid(service, &serviceStatus, 0);
    for (int end : clientEnds)
        ::shutdown(end, SHUT_RDWR);
    for (std::thread& reader : readers)
        reader.join();
    for (int end : clientEnds)
        ::close(end);
    if (!failure.empty()) throw std::runtime_error(failure);
    if (!WIFEXITED(simulatorStatus) || WEXITSTATUS(simulatorStatus) != 0 || !WIFEXITED(serviceStatus) ||
        WEXITSTATUS(serviceStatus) != 0)
        throw std::runtime_error("a process of the chain failed");

    const double p50 = percentileOf(toRaw, 0.5), p99 = percentileOf(toRaw, 0.99),
                 max = percentileOf(toRaw, 1);
    std::printf(
        "%u contact changes without work, command to the event line at a client: p50 %.0f us, p99 %.0f us, "
        "max %.0f us\n",
        events, p50, p99, max);
    std::printf("contact-floor events=%u p50_us=%.0f p99_us=%.0f max_us=%.0f\n", events, p50, p99, max);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    uint32_t events = 1000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--events") == 0 && i + 1 < argc &&
            parseOptionNumber(argv[i + 1], 1, 1000000, events)) {
            ++i;
        } else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    try {
        return run(events);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        return 1;
    }
}
