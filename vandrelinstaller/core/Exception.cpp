#include "vandrelinstaller/core/Exception.h"

namespace vandrel_installer {

Exception::Exception(const std::string& text) : message(text) {}

Exception::~Exception() = default;

const char* Exception::what() const noexcept {
    try {
        whatText = description();
    } catch (...) {
        // Out of memory while composing: the message alone still says what failed.
        return message.c_str();
    }
    return whatText.c_str();
}

std::string Exception::description() const {
    return message;
}

} // namespace vandrel_installer
