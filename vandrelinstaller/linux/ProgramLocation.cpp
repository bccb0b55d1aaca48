#include "vandrelinstaller/linux/ProgramLocation.h"

#include <cerrno>
#include <filesystem>
#include <vector>

#include <unistd.h>

#include "vandrelinstaller/core/NativeException.h"

namespace vandrel_installer {

std::string programPath() {
    // readlink does not say whether the name was cut: a result that fills the buffer is retried larger.
    for (std::size_t size = 256; size <= 65536; size *= 2) {
        std::vector<char> buffer(size);
        ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            throw NativeException("Error at readlink.");
        }
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }
    }
    throw NativeException("Error at readlink.", ENAMETOOLONG);
}

std::string installerStateDirectory(const std::string& installerDirectory) {
    return (std::filesystem::path(installerDirectory) / ".." / "state").lexically_normal().string();
}

} // namespace vandrel_installer
