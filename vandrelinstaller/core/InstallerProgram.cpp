/*
 * Runs one installer command and turns its outcome into a process exit status. run hands the work
 * to a DeviceOperations built over the injected system, setup, package and output objects, and
 * turns any exception into a failed RunResult; exitStatus then folds that result into one byte.
 */
#include "vandrelinstaller/core/InstallerProgram.h"

#include "vandrelinstaller/core/DeviceOperations.h"
#include "vandrelinstaller/core/InstallPath.h"
#include "vandrelinstaller/core/NativeException.h"

namespace vandrel_installer {

InstallerProgram::InstallerProgram(const SystemInfo& systemInfo, DeviceSetup& deviceSetup,
                                   DriverPackages& driverPackages, std::ostream& output)
    : system(systemInfo), setup(deviceSetup), packages(driverPackages), out(output) {}

RunResult InstallerProgram::run(InstallPath& path, const std::vector<std::string>& arguments) {
    try {
        out << "Vandrel-Installer started.\n";
        std::uint32_t exitCode = 0;
        // Only the first character counts, so "install" also installs; no argument or an empty one
        // falls to the default case and gives exit code 0.
        char command = arguments.empty() || arguments[0].empty() ? '\0' : arguments[0][0];
        DeviceOperations operations(system, setup, packages, out);
        switch (command) {
        case 'i':
            out << "Installation.\n";
            operations.installDevice(path);
            break;
        case 'd':
            out << "Deinstallation.\n";
            operations.removeDevices();
            break;
        case 'c':
            out << "Check.\n";
            if (!operations.isDeviceInstalled()) {
                exitCode = notInstalled;
            }
            break;
        default:
            break;
        }
        out << "Vandrel-Installer finished.\n";
        out.flush();
        return RunResult{false, exitCode};
    } catch (const NativeException& e) {
        out << "Error:" << e.description() << "\n";
        out.flush();
        return RunResult{true, e.getCode()};
    } catch (const std::exception& e) {
        out << "Error:" << e.what() << "\n";
        out.flush();
        return RunResult{true, 1};
    }
}

int InstallerProgram::exitStatus(const RunResult& result) {
    if (!result.failed) {
        return result.code == 0 ? 0 : 255;
    }
    // Example: code 2 gives 2, while code 256 (low byte 0) and code 0xFFFFFFFF (low byte 255) both
    // give 1.
    int lowByte = static_cast<int>(result.code & 0xFF);
    return lowByte == 0 || lowByte == 255 ? 1 : lowByte;
}

} // namespace vandrel_installer
