#include "vorn/platform/ProgramPath.h"

#include <vector>

#include <unistd.h>

namespace vorn {
namespace platform {

std::string programPath() {
    // readlink does not say whether the name was cut: a result that fills the buffer is retried larger.
    for (std::size_t size = 256; size <= 65536; size *= 2) {
        std::vector<char> buffer(size);
        ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return std::string();
        }
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }
    }
    return std::string();
}

} // namespace platform
} // namespace vorn
