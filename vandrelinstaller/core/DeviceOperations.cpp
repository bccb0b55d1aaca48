#include "vandrelinstaller/core/DeviceOperations.h"

#include <algorithm>
#include <vector>

#include "vandrelinstaller/core/DriverPackages.h"
#include "vandrelinstaller/core/InstallPath.h"
#include "vandrelinstaller/core/NativeException.h"
#include "vandrelinstaller/core/Strings.h"
#include "vandrelinstaller/core/SystemInfo.h"
#include "vandrelinstaller/registry/PortDevice.h"

namespace vandrel_installer {

using namespace vandrel_registry;

namespace {

void check(CallResult result, const char* message) {
    if (result.isFailure()) {
        throw NativeException(message, result.getCode());
    }
}

const char* const classInstallerError = "Error at SetupDiCallClassInstaller.";
const char* const destroyListError = "Error at SetupDiDestroyDeviceInfoList.";

} // namespace

DeviceOperations::DeviceOperations(const SystemInfo& systemInfo, DeviceSetup& deviceSetup,
                                   DriverPackages& driverPackages, std::ostream& output)
    : system(systemInfo), setup(deviceSetup), packages(driverPackages), out(output) {}

DeviceInfoSet DeviceOperations::getPortsDevices() {
    DeviceInfoSet set;
    check(setup.getClassDevs(portsClassGuid, set), "Error at SetupDiGetClassDevs.");
    return set;
}

bool DeviceOperations::isPortHardwareId(const std::string& hardwareId) {
    return toLower(hardwareId) == toLower(portHardwareId);
}

void DeviceOperations::installDevice(InstallPath& path) {
    DeviceInfoSet set = getPortsDevices();
    try {
        DeviceInfo device;
        check(setup.createDeviceInfo(set, portDeviceName, portsClassGuid, portDescription, device),
              "Error at SetupDiCreateDeviceInfo.");
        std::string multiString = std::string(portHardwareId) + std::string(2, '\0');
        check(setup.setHardwareIdProperty(set, device, multiString),
              "Error at SetupDiSetDeviceRegistryProperty.");
        check(setup.callClassInstaller(difRegisterDevice, set, device), classInstallerError);
        try {
            path.selectOsFolder(system);
            WindowsVersion version = system.getVersion();
            if (version.major == 5 && version.minor == 1) {
                installDriverLegacy(set, device, path);
            } else {
                installDriverPackage(path);
            }
        } catch (...) {
            // A registered device without its driver is taken away again.
            setup.callClassInstaller(difRemove, set, device);
            throw;
        }
    } catch (...) {
        setup.destroyDeviceInfoList(set);
        throw;
    }
    check(setup.destroyDeviceInfoList(set), destroyListError);
}

void DeviceOperations::installDriverLegacy(DeviceInfoSet set, DeviceInfo device, const InstallPath& path) {
    DeviceInstallParams params;
    check(setup.getDeviceInstallParams(set, device, params), "Error at SetupDiGetDeviceInstallParams.");
    params.driverPath = path.fullPath();
    check(setup.setDeviceInstallParams(set, device, params), "Error at SetupDiSetDeviceInstallParams.");
    check(setup.buildDriverInfoList(set, device), "Error at SetupDiBuildDriverInfoList.");
    try {
        DriverInfo driver;
        check(setup.enumDriverInfo(set, device, 0, driver), "Error at SetupDiEnumDriverInfo.");
        check(setup.setSelectedDriver(set, device, driver), "Error at SetupDiSetSelectedDriver.");
        check(setup.callClassInstaller(difInstallDevice, set, device), classInstallerError);
    } catch (...) {
        setup.destroyDriverInfoList(set, device);
        throw;
    }
    check(setup.destroyDriverInfoList(set, device), "Error at SetupDiDestroyDriverInfoList.");
}

void DeviceOperations::installDriverPackage(const InstallPath& path) {
    std::uint32_t result = packages.install(path.fullPath(), driverPackageOnlyIfDevicePresent);
    if (result != 0) {
        throw NativeException("Error at DriverPackageInstall.", result);
    }
}

bool DeviceOperations::isDeviceInstalled() {
    DeviceInfoSet set = getPortsDevices();
    bool found = false;
    try {
        DeviceInfo device;
        for (std::uint32_t index = 0; !found && !setup.enumDeviceInfo(set, index, device).isFailure();
             ++index) {
            found = isPortHardwareId(readHardwareId(set, device));
        }
    } catch (...) {
        setup.destroyDeviceInfoList(set);
        throw;
    }
    check(setup.destroyDeviceInfoList(set), destroyListError);
    return found;
}

void DeviceOperations::removeDevices() {
    DeviceInfoSet set = getPortsDevices();
    try {
        DeviceInfo device;
        for (std::uint32_t index = 0; !setup.enumDeviceInfo(set, index, device).isFailure(); ++index) {
            std::string hardwareId = readHardwareId(set, device);
            // A line of its own: the next line would otherwise run on behind the id.
            out << "HardwareId:" << hardwareId << "\n";
            if (isPortHardwareId(hardwareId)) {
                check(setup.callClassInstaller(difRemove, set, device), classInstallerError);
            }
        }
    } catch (...) {
        setup.destroyDeviceInfoList(set);
        throw;
    }
    check(setup.destroyDeviceInfoList(set), destroyListError);
}

std::string DeviceOperations::readHardwareId(DeviceInfoSet set, DeviceInfo device) {
    std::uint32_t size = 0;
    // Asks for the size only; this call fails by design.
    setup.getHardwareIdProperty(set, device, nullptr, size);
    std::vector<char> buffer(size);
    std::uint32_t required = 0;
    check(setup.getHardwareIdProperty(set, device, &buffer, required),
          "Error at SetupDiGetDeviceRegistryProperty.");
    return std::string(buffer.begin(), std::find(buffer.begin(), buffer.end(), '\0'));
}

} // namespace vandrel_installer
