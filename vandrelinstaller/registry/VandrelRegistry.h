#pragma once

#include <string>
#include <vector>

#include "vandrelinstaller/registry/DeviceRecord.h"

namespace vandrel_registry {

// A record together with the name of its file in the registry directory.
struct StoredDevice {
    std::string fileName;
    DeviceRecord record;
};

// What the installed virtual serial port's device says of its driver package.
struct InstalledPort {
    std::string deviceId;
    std::string inf;
    std::string driverVersion; // e.g. "1.0.0.0"
};

// The registry of the virtual serial port's device in an installation: the directory "Vandrel/state"
// beside the programs, one file per registered device, written by VandrelInstaller. Reading needs no
// lock: every file is replaced whole, and a file that is still empty (a device id claimed, its
// record not yet written) or not a whole record counts as no device.
class VandrelRegistry {
public:
    explicit VandrelRegistry(std::string stateDirectory);

    // The registry directory of the installation whose programs (ZelSuite, VandrelService) lie in
    // programDirectory.
    static std::string stateDirectoryOf(const std::string& programDirectory);
    // Device files are "<name>_<number>.device"; temporary files begin with a dot.
    static bool isDeviceFileName(const std::string& name);
    // A device of the class Ports with the hardware id "VandrelNorvan" (in any case) among its ids.
    static bool isPortDevice(const DeviceRecord& record);

    const std::string& getDirectory() const { return directory; }

    // Every device in the order of its file names. 0, or the system's error code when the directory
    // or a file cannot be read; a registry directory that does not exist holds no device. What is no
    // regular file under a device file's name holds no device.
    int readDevices(std::vector<StoredDevice>& devices) const;

    // Whether the virtual serial port is installed: 0 and port filled for the first device of the
    // port that has a driver package installed; ENOENT when there is none (nothing registered, or no
    // package installed); another error code when the registry cannot be read.
    int findInstalledPort(InstalledPort& port) const;

private:
    std::string directory;
};

} // namespace vandrel_registry
