#pragma once

#include <cstdint>
#include <string>

namespace vandrel_installer {

// Install the package only for a device that is present; without a device the installation fails.
inline constexpr std::uint32_t driverPackageOnlyIfDevicePresent = 8;

// Installation of a driver package from its INF file.
class DriverPackages {
public:
    virtual ~DriverPackages() = default;

    // Installs the package of the INF file at infPath for the present devices that it matches.
    // 0 on success, else the error code of the failure.
    virtual std::uint32_t install(const std::string& infPath, std::uint32_t flags) = 0;
};

} // namespace vandrel_installer
