#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "vorn/core/Exception.h"
#include "vorn/core/Pointer.h"
#include "vorn/net/IpAddress.h"
#include "vorn/net/ServerSocket.h"
#include "vorn/net/Socket.h"

// A port on the loopback address that nobody listens on (it was free a moment ago), chosen at random
// so that tests running side by side rarely meet. Below the system's ephemeral ports (32768 and up):
// there every outgoing connection of the tests running beside could take it before the service
// listens on it. Another test may still pick the same one: whoever starts a server on it retries when
// the server reports the port taken.
inline uint32_t freeLoopbackPort() {
    static std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<uint32_t> ports(20000, 32767);
    for (;;) {
        uint32_t port = ports(random);
        try {
            vorn::ServerSocket probe;
            probe.bind(port, vorn::IpAddress("127.0.0.1"));
            return port;
        } catch (const vorn::NetException&) {
        }
    }
}

// A TCP client of a line protocol on the loopback address: sends raw text and collects the lines it
// receives (without their "\r\n") on a reader thread of its own, unless it is made not to read at all.
class LineClient {
public:
    LineClient(uint32_t port, bool reading = true)
        : socket(vorn::DynamicPointer<vorn::Socket>(new vorn::Socket(vorn::IpAddress("127.0.0.1"), port))) {
        if (reading) {
            startReading();
        }
    }

    ~LineClient() { close(); }

    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    // For a client made not to read: from now on it does.
    void startReading() {
        reader = std::thread([this] { read(); });
    }

    void send(const std::string& text) { socket->getOutputStream() << text << std::flush; }

    // Ends both directions at once, from any thread: a read or a send under way on another thread
    // returns. The connection stays open until close.
    void shutdown() { socket->shutdown(); }

    // Ends the connection from this side (the server sees its end of stream). The reader is woken and
    // joined first: the stream's buffer goes with the connection. No other thread may send meanwhile.
    void close() {
        socket->shutdown();
        if (reader.joinable()) {
            reader.join();
        }
        if (socket->isConnected()) {
            try {
                socket->disconnect();
            } catch (...) {
                socket->disconnect();
            }
        }
    }

    // Waits until count lines have come or the connection has ended; the lines so far.
    std::vector<std::string> awaitLines(std::size_t count,
                                        std::chrono::milliseconds patience = std::chrono::seconds(60)) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, patience, [&] { return lines.size() >= count || ended; });
        return lines;
    }

    // Waits until a line that starts with prefix has come; false when the connection ended first or
    // after the time-out.
    bool awaitLine(const std::string& prefix, std::chrono::milliseconds patience = std::chrono::seconds(60)) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, patience, [&] { return has(prefix) || ended; }) && has(prefix);
    }

    // Waits until the server has ended the connection; false after the time-out.
    bool awaitEnd(std::chrono::milliseconds patience = std::chrono::seconds(60)) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, patience, [&] { return ended; });
    }

    std::vector<std::string> getLines() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }

private:
    bool has(const std::string& prefix) const {
        for (const std::string& line : lines) {
            if (line.compare(0, prefix.size(), prefix) == 0) {
                return true;
            }
        }
        return false;
    }

    void read() {
        std::string line;
        std::istream& in = socket->getInputStream();
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(line);
            changed.notify_all();
        }
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        changed.notify_all();
    }

    vorn::Pointer<vorn::Socket> socket;
    std::thread reader;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    bool ended = false;
};
