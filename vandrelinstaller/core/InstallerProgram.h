#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace vandrel_installer {

class DeviceSetup;
class DriverPackages;
class InstallPath;
class SystemInfo;

// The end of a run: the installer's exit code, or the code of the failure that ended it.
struct RunResult {
    bool failed;
    std::uint32_t code;
};

// One run of VandrelInstaller: the command letter of the first argument ("i" installs, "d" removes,
// "c" checks; anything else does nothing), with the lines the installer prints.
class InstallerProgram {
public:
    // The check's exit code when no device is there.
    static constexpr std::uint32_t notInstalled = 0xFFFFFFFF;

    InstallerProgram(const SystemInfo& systemInfo, DeviceSetup& deviceSetup, DriverPackages& driverPackages,
                     std::ostream& output);

    // Runs the command of arguments (the arguments after the program name) for the installer at path.
    // A failure prints "Error:" with its description and no finished line.
    RunResult run(InstallPath& path, const std::vector<std::string>& arguments);

    // The process exit status of a result; a process keeps 8 bits of it. Success is 0, the check that
    // found nothing 255; a failure gives the low byte of its code, or 1 where that byte would read
    // as success (0) or as "not installed" (255).
    static int exitStatus(const RunResult& result);

private:
    const SystemInfo& system;
    DeviceSetup& setup;
    DriverPackages& packages;
    std::ostream& out;
};

} // namespace vandrel_installer
