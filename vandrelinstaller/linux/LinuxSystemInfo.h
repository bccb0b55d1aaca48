#pragma once

#include "vandrelinstaller/core/SystemInfo.h"

namespace vandrel_installer {

// Linux has no Windows version: it answers as Windows 10, whose package folder the build fills.
// Error codes are errno values with the C library's English texts.
class LinuxSystemInfo : public SystemInfo {
public:
    WindowsVersion getVersion() const override;
    std::optional<std::uint32_t> getWorkstationMajorVersion() const override;
    std::string getErrorText(std::uint32_t code) const override;
};

} // namespace vandrel_installer
