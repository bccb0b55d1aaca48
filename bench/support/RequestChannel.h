#pragma once

#include <cstdint>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/net/Socket.h"

// One client connection of a line protocol: a request line out, then the lines in up to its answer.
class RequestChannel {
public:
    // Connects at once; vorn::NetException when it cannot.
    RequestChannel(const std::string& host, uint32_t port, std::string answerPrefix = "<Response");

    // The answer line without its line end; the lines before it (events) are counted and dropped.
    // std::runtime_error when the connection ends or fails first.
    const std::string& exchange(const std::string& line);

    uint64_t getOtherLines() const { return otherLines; }

private:
    vorn::Pointer<vorn::Socket> socket;
    const std::string answerPrefix;
    std::string answer;
    uint64_t otherLines = 0;
};
