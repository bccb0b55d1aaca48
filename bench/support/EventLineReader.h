#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <thread>
#include <utility>

#include "bench/support/Arrivals.h"
#include "vorn/core/Pointer.h"
#include "vorn/net/IpAddress.h"
#include "vorn/net/Socket.h"

// A raw ZEL client that notes every event line of one kind (one that begins with start and holds part),
// until its connection ends.
class EventLineReader {
public:
    // request: the first request, with which the service takes a client on; what names the event in the
    // error of arrived.await.
    EventLineReader(uint32_t port, const std::string& request, std::string start, std::string part,
                    std::string what)
        : arrived(std::move(what)),
          channel(vorn::DynamicPointer<vorn::Socket>(new vorn::Socket(vorn::IpAddress("127.0.0.1"), port))),
          begins(std::move(start)), holds(std::move(part)) {
        channel->getOutputStream() << request << "\n" << std::flush;
        std::string line;
        while (std::getline(channel->getInputStream(), line)) {
            if (line.compare(0, 9, "<Response") == 0) break;
        }
        reader = std::thread([this] { read(); });
    }

    ~EventLineReader() {
        channel->shutdown();
        reader.join();
    }

    EventLineReader(const EventLineReader&) = delete;
    EventLineReader& operator=(const EventLineReader&) = delete;

    Arrivals arrived;

private:
    void read() {
        std::string line;
        while (std::getline(channel->getInputStream(), line)) {
            if (line.compare(0, begins.size(), begins) == 0 && line.find(holds) != std::string::npos)
                arrived.note();
        }
    }

    vorn::Pointer<vorn::Socket> channel;
    const std::string begins;
    const std::string holds;
    std::thread reader;
};
