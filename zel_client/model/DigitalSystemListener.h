#pragma once

#include <cstdint>
#include <string>

namespace zel_client {

// What a program hears of one digital system besides its function groups.
class DigitalSystemListener {
public:
    // The system reported an error: its text and code.
    virtual void notifySystemError(std::string text, uint32_t code) = 0;
    // The system has restarted and its description and groups have been read again.
    virtual void notifySystemRestart() = 0;

    virtual ~DigitalSystemListener() = default;
};

} // namespace zel_client
