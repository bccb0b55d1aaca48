#include "vorn/net/SocketStreamFailure.h"

namespace vorn {

// Keeps its own copy of the text, which what() returns unchanged.
SocketStreamFailure::SocketStreamFailure(const std::string& text)
    : std::ios_base::failure(text), text_(text) {}

const char* SocketStreamFailure::what() const noexcept {
    return text_.c_str();
}

} // namespace vorn
