#include "vandrelinstaller/linux/LinuxSystemInfo.h"

#include <climits>
#include <cstring>

namespace vandrel_installer {

WindowsVersion LinuxSystemInfo::getVersion() const {
    return WindowsVersion{10, 0};
}

std::optional<std::uint32_t> LinuxSystemInfo::getWorkstationMajorVersion() const {
    return 10;
}

std::string LinuxSystemInfo::getErrorText(std::uint32_t code) const {
    // Null for a code the C library does not know, where strerror would make up "Unknown error".
    const char* text =
        code <= static_cast<std::uint32_t>(INT_MAX) ? strerrordesc_np(static_cast<int>(code)) : nullptr;
    return text != nullptr ? text : std::string();
}

} // namespace vandrel_installer
