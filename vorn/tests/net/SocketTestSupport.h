#pragma once

#include "vorn/core/Exception.h"
#include "vorn/core/Pointer.h"
#include "vorn/net/IpAddress.h"
#include "vorn/net/ServerSocket.h"
#include "vorn/net/Socket.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <initializer_list>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

namespace sockettest {

using namespace std::chrono_literals;

// Generous: a loaded two-core machine under the sanitizers.
constexpr auto safetyNet = 60s;

inline const vorn::IpAddress& loopback() {
    static const vorn::IpAddress address("127.0.0.1");
    return address;
}

// Listens on a free loopback port, chosen at random so that test processes running side by side rarely
// meet, and returns it.
inline uint32_t listenOnFreePort(vorn::ServerSocket& server) {
    static std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<uint32_t> ports(20000, 59999);
    for (int attempt = 0; attempt < 500; ++attempt) {
        uint32_t port = ports(random);
        try {
            server.bind(port, loopback());
            return port;
        } catch (const vorn::NetException&) {
        }
    }
    throw std::runtime_error("no free port");
}

// A port on which nobody listens (it was free a moment ago).
inline uint32_t unusedPort() {
    vorn::ServerSocket server;
    return listenOnFreePort(server);
}

// A client connected to a server over loopback, with the server's side of the connection.
struct Connection {
    Connection() {
        port = listenOnFreePort(server);
        client = vorn::DynamicPointer<vorn::Socket>(new vorn::Socket(loopback(), port));
        accepted = server.accept();
    }

    vorn::ServerSocket server;
    uint32_t port = 0;
    vorn::Pointer<vorn::Socket> client;
    vorn::Pointer<vorn::Socket> accepted;
};

// Blocking in a system call is invisible from outside except in /proc. The numbers are those of the
// calls the socket classes wait in.
#if defined(__x86_64__)
inline const std::initializer_list<long> pollCalls = {7, 271};
inline const std::initializer_list<long> receiveCalls = {45};
inline const std::initializer_list<long> sendCalls = {44};
#elif defined(__aarch64__)
inline const std::initializer_list<long> pollCalls = {73};
inline const std::initializer_list<long> receiveCalls = {207};
inline const std::initializer_list<long> sendCalls = {206};
#else
inline const std::initializer_list<long> pollCalls = {};
inline const std::initializer_list<long> receiveCalls = {};
inline const std::initializer_list<long> sendCalls = {};
#endif

// Follows one thread's waits in system calls through /proc: each time it blocks, the count of its
// voluntary context switches grows.
class BlockWatcher {
public:
    // Made on the thread to be watched.
    BlockWatcher() : threadId(std::filesystem::read_symlink("/proc/thread-self").filename().string()) {}

    // Waits until the thread sits in one of the system calls, having blocked anew since the last time;
    // true at once where the numbers are unknown.
    bool waitUntilBlockedIn(std::initializer_list<long> calls) {
        if (calls.size() == 0) return true;
        auto deadline = std::chrono::steady_clock::now() + safetyNet;
        while (std::chrono::steady_clock::now() < deadline) {
            long switches = voluntarySwitches();
            if (switches > lastSwitches && isIn(calls)) {
                lastSwitches = switches;
                return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

private:
    std::string file(const char* name) const { return "/proc/self/task/" + threadId + "/" + name; }

    bool isIn(std::initializer_list<long> calls) const {
        std::ifstream in(file("syscall"));
        long call = -1;
        if (!(in >> call)) return false; // running
        for (long c : calls)
            if (c == call) return true;
        return false;
    }

    long voluntarySwitches() const {
        std::ifstream in(file("status"));
        std::string key;
        while (in >> key) {
            if (key == "voluntary_ctxt_switches:") {
                long count = 0;
                in >> count;
                return count;
            }
        }
        return 0;
    }

    std::string threadId;
    long lastSwitches = -1;
};

template <class T> bool finishes(std::future<T>& result) {
    return result.wait_for(safetyNet) == std::future_status::ready;
}

} // namespace sockettest
