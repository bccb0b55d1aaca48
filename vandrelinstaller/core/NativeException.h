#pragma once

#include <cstdint>
#include <string>

#include "vandrelinstaller/core/Exception.h"

namespace vandrel_installer {

class SystemInfo;

// A failed system call with its error code.
class NativeException : public Exception {
public:
    // Takes the code of the calling thread's last system error.
    explicit NativeException(const std::string& text);
    NativeException(const std::string& text, std::uint32_t errorCode);

    std::uint32_t getCode() const { return code; }

    // The message, a blank and the system's text for the code when it has one, then
    // " (Errorcode:<code>)".
    std::string description() const override;

    // The system whose texts descriptions show; none (no texts) until one is set. Set once at start,
    // before any thread reads descriptions.
    static void setTextSource(const SystemInfo* system);

private:
    std::uint32_t code;
};

} // namespace vandrel_installer
