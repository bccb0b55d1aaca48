#pragma once

#include <ostream>
#include <string>

#include "vandrelinstaller/core/DeviceSetup.h"

namespace vandrel_installer {

class DriverPackages;
class InstallPath;
class SystemInfo;

// The installer's three commands on the virtual serial port's device: a device of the class Ports
// with the hardware id "VandrelNorvan". Every failed call throws NativeException "Error at <call>.";
// each operation opens its device information set and destroys it before it returns.
class DeviceOperations {
public:
    DeviceOperations(const SystemInfo& systemInfo, DeviceSetup& deviceSetup, DriverPackages& driverPackages,
                     std::ostream& output);

    // Registers one more device and installs the driver package for it from the folder of the
    // running system; path becomes the INF file's. A failure after the registration removes the
    // device again.
    void installDevice(InstallPath& path);
    // Removes every device whose first hardware id is the port's, printing a line "HardwareId:<id>"
    // for each Ports device it looks at.
    void removeDevices();
    // Whether a device whose first hardware id is the port's is present.
    bool isDeviceInstalled();

    void installDriverLegacy(DeviceInfoSet set, DeviceInfo device, const InstallPath& path);
    void installDriverPackage(const InstallPath& path);
    // The device's first hardware id.
    std::string readHardwareId(DeviceInfoSet set, DeviceInfo device);

private:
    DeviceInfoSet getPortsDevices();
    static bool isPortHardwareId(const std::string& hardwareId);

    const SystemInfo& system;
    DeviceSetup& setup;
    DriverPackages& packages;
    std::ostream& out;
};

} // namespace vandrel_installer
