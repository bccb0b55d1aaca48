#pragma once

#include <string>

#include "vandrelinstaller/core/DriverPackages.h"
#include "vandrelinstaller/linux/RegistryStore.h"

namespace vandrel_installer {

// Driver package installation on the registry directory: the package of an INF file is recorded
// (the INF's path and its DriverVer) on every registered device of the class Ports that carries a
// hardware id the INF's models name. Codes: ENOENT without the INF file, EINVAL when it is no
// package for the port (see InfFile), ENODEV when no device was there to install it for and the
// package was asked only for present devices; else the system's error code.
class RegistryDriverPackages : public DriverPackages {
public:
    explicit RegistryDriverPackages(const std::string& stateDirectory);

    std::uint32_t install(const std::string& infPath, std::uint32_t flags) override;

private:
    RegistryStore store;
};

} // namespace vandrel_installer
