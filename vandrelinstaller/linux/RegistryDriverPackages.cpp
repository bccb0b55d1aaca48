/*
 * Records an INF package on matching registered devices. The INF is read and parsed first, then
 * every stored device is read from the registry directory. Each device of the class Ports whose
 * hardware ids the INF matches gets the INF's path, driver date and driver version, written back
 * through the store.
 */
#include "vandrelinstaller/linux/RegistryDriverPackages.h"

#include <cerrno>
#include <vector>

#include "vandrelinstaller/core/Strings.h"
#include "vandrelinstaller/linux/InfFile.h"
#include "vandrelinstaller/registry/PortDevice.h"

namespace vandrel_installer {

RegistryDriverPackages::RegistryDriverPackages(const std::string& stateDirectory) : store(stateDirectory) {}

// Returns 0, an errno value from reading the INF or the registry, or ENODEV. A failed replace
// stops the loop, and devices updated before it keep their new record.
std::uint32_t RegistryDriverPackages::install(const std::string& infPath, std::uint32_t flags) {
    InfFile inf;
    int code = inf.read(infPath);
    if (code != 0) {
        return static_cast<std::uint32_t>(code);
    }
    std::vector<vandrel_registry::StoredDevice> devices;
    code = store.read(devices);
    if (code != 0) {
        return static_cast<std::uint32_t>(code);
    }
    bool installed = false;
    for (vandrel_registry::StoredDevice& device : devices) {
        vandrel_registry::DeviceRecord& record = device.record;
        // The class is compared without regard to case.
        if (toLower(record.classGuid) != toLower(vandrel_registry::portsClassGuid) ||
            !inf.matches(record.hardwareIds)) {
            continue;
        }
        record.inf = infPath;
        record.driverDate = inf.getDriverDate();
        record.driverVersion = inf.getDriverVersion();
        code = store.replace(device.fileName, record);
        if (code == ENOENT) {
            continue; // removed meanwhile
        }
        if (code != 0) {
            return static_cast<std::uint32_t>(code);
        }
        installed = true;
    }
    if (!installed && (flags & driverPackageOnlyIfDevicePresent) != 0) {
        return ENODEV;
    }
    return 0;
}

} // namespace vandrel_installer
