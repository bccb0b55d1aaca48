#pragma once

#include <ios>
#include <string>

namespace vorn {

// How the socket streams report a failed receive or send. Its what() is exactly the network error's
// text; the standard failure would append its own ": iostream error".
class SocketStreamFailure : public std::ios_base::failure {
public:
    explicit SocketStreamFailure(const std::string& text);

    const char* what() const noexcept override;

private:
    std::string text_;
};

} // namespace vorn
