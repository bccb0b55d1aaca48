#pragma once

#include <string>
#include <vector>

namespace vandrel_installer {

// What the installer reads of a driver package's INF file: its class, its version and the hardware
// ids its models lines name. Section names and keys in any case, ';' comments, quoted values.
class InfFile {
public:
    // 0 when the file is a package of the class Ports with a models line naming the port's hardware
    // id and a DriverVer of a date and a version; ENOENT when there is no such file; EINVAL when it
    // is no such package; else the system's error code of reading it.
    int read(const std::string& path);

    const std::vector<std::string>& getHardwareIds() const { return hardwareIds; }
    const std::string& getDriverDate() const { return driverDate; }
    const std::string& getDriverVersion() const { return driverVersion; }

    // Whether one of ids is named by a models line, in any case.
    bool matches(const std::vector<std::string>& ids) const;

private:
    std::vector<std::string> hardwareIds;
    std::string driverDate;
    std::string driverVersion;
};

} // namespace vandrel_installer
