#include "vorn/port/ConsoleInput.h"

#include <cstddef>

#include "vorn/core/Exception.h"
#include "vorn/platform/StandardInput.h"

namespace vorn {

ConsoleInput::ConsoleInput() : woken(false, false), stream(this) {}

ConsoleInput::~ConsoleInput() = default;

void ConsoleInput::wake() {
    woken.notify();
}

ConsoleInput::int_type ConsoleInput::underflow() {
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    std::size_t count = 0;
    int error = platform::readStandardInput(buffer, bufferSize, count, woken.getPollDescriptor());
    if (error != 0) {
        throw NativeException(static_cast<uint32_t>(error));
    }
    if (count == 0) {
        return traits_type::eof();
    }
    setg(buffer, buffer, buffer + count);
    return traits_type::to_int_type(*gptr());
}

} // namespace vorn
