#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vandrel_installer {

struct WindowsVersion {
    std::uint32_t major;
    std::uint32_t minor;
};

// What the installer asks of the operating system beside devices and driver packages.
class SystemInfo {
public:
    virtual ~SystemInfo() = default;

    // The system's version, major.minor.
    virtual WindowsVersion getVersion() const = 0;
    // The major version that the workstation service reports; none when it cannot be asked.
    virtual std::optional<std::uint32_t> getWorkstationMajorVersion() const = 0;
    // The system's text for an error code; empty when it has none.
    virtual std::string getErrorText(std::uint32_t code) const = 0;
};

} // namespace vandrel_installer
