// Round trip of one protocol exchange and bulk throughput over loopback, through the socket streams.
#include "vorn/core/Exception.h"
#include "vorn/core/Pointer.h"
#include "vorn/net/IpAddress.h"
#include "vorn/net/Net.h"
#include "vorn/net/ServerSocket.h"
#include "vorn/net/Socket.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using vorn::DynamicPointer;
using vorn::Pointer;
using vorn::ServerSocket;
using vorn::Socket;

constexpr size_t tenMegabytes = 10 * 1024 * 1024;

// A client connected over loopback to a server thread that serves the accepted side until the client
// goes.
class Loopback {
public:
    explicit Loopback(const std::function<void(Socket&)>& serve) {
        vorn::Net::init();
        vorn::IpAddress loopback("127.0.0.1");
        uint32_t port = bindFreePort(loopback);
        client = DynamicPointer<Socket>(new Socket(loopback, port));
        Pointer<Socket> accepted = server.accept();
        worker = std::thread([accepted, serve] { serve(*accepted); });
    }

    ~Loopback() {
        client->disconnect();
        worker.join();
        vorn::Net::clean();
    }

    std::istream& in() { return client->getInputStream(); }
    std::ostream& out() { return client->getOutputStream(); }

private:
    uint32_t bindFreePort(const vorn::IpAddress& address) {
        std::mt19937 random(std::random_device{}());
        std::uniform_int_distribution<uint32_t> ports(20000, 59999);
        for (int attempt = 0; attempt < 500; ++attempt) {
            uint32_t port = ports(random);
            try {
                server.bind(port, address);
                return port;
            } catch (const vorn::NetException&) {
            }
        }
        throw std::runtime_error("no free port");
    }

    ServerSocket server;
    Pointer<Socket> client;
    std::thread worker;
};

double percentile(std::vector<double>& samples, double fraction) {
    size_t at =
        std::min(samples.size() - 1, static_cast<size_t>(fraction * static_cast<double>(samples.size())));
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(at), samples.end());
    return samples[at];
}

// A request line answered by an event line and a response line, each flushed on its own as the service
// writes them: the pattern that stalls on Nagle's delay when the second small write waits for an ACK.
void RequestEventResponse(benchmark::State& state) {
    Loopback link([](Socket& socket) {
        std::string line;
        while (std::getline(socket.getInputStream(), line)) {
            socket.getOutputStream() << "<event type=\"loco\" addr=\"3\" speed=\"42\"/>\r\n" << std::flush;
            socket.getOutputStream() << "<response id=\"1\" result=\"0\"/>\r\n" << std::flush;
        }
    });
    std::vector<double> microseconds;
    std::string event;
    std::string response;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        link.out() << "<request id=\"1\" cmd=\"setSpeed\" addr=\"3\" speed=\"42\"/>\r\n" << std::flush;
        std::getline(link.in(), event);
        std::getline(link.in(), response);
        std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        microseconds.push_back(took.count());
    }
    if (!link.in() || response.empty()) state.SkipWithError("exchange failed");
    state.counters["median_us"] = percentile(microseconds, 0.5);
    state.counters["p99_us"] = percentile(microseconds, 0.99);
}
BENCHMARK(RequestEventResponse)->UseRealTime()->MinTime(2.0);

// 10 MB written in one call and flushed; the server reads it whole and acknowledges with one line.
void Throughput10MB(benchmark::State& state) {
    Loopback link([](Socket& socket) {
        std::vector<char> data(tenMegabytes);
        std::istream& in = socket.getInputStream();
        while (in.read(data.data(), static_cast<std::streamsize>(data.size())))
            socket.getOutputStream() << "ok\r\n" << std::flush;
    });
    std::string data(tenMegabytes, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    std::string ack;
    for (auto _ : state) {
        link.out().write(data.data(), static_cast<std::streamsize>(data.size()));
        link.out().flush();
        std::getline(link.in(), ack);
    }
    if (!link.in() || !link.out()) state.SkipWithError("transfer failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tenMegabytes));
}
BENCHMARK(Throughput10MB)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
