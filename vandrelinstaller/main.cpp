/*
 * Entry point: finds the program's own path and derives the installer's state directory from its
 * drive and directory. It then runs InstallerProgram with the registry-based device setup and
 * driver packages, each of which opens its own store on that same directory.
 */
#include <iostream>
#include <string>
#include <vector>

#include "vandrelinstaller/core/InstallPath.h"
#include "vandrelinstaller/core/InstallerProgram.h"
#include "vandrelinstaller/core/NativeException.h"
#include "vandrelinstaller/linux/LinuxSystemInfo.h"
#include "vandrelinstaller/linux/ProgramLocation.h"
#include "vandrelinstaller/linux/RegistryDeviceSetup.h"
#include "vandrelinstaller/linux/RegistryDriverPackages.h"

using namespace vandrel_installer;

int main(int argc, char* argv[]) {
    LinuxSystemInfo system;
    // This is set before the try block, so a NativeException caught below can already take its
    // text from the system object, which lives until main returns.
    NativeException::setTextSource(&system);
    try {
        InstallPath path(programPath());
        std::string stateDirectory = installerStateDirectory(path.drive() + path.directory());
        RegistryDeviceSetup setup(stateDirectory);
        RegistryDriverPackages packages(stateDirectory);
        InstallerProgram program(system, setup, packages, std::cout);
        std::vector<std::string> arguments(argv + 1, argv + argc);
        return InstallerProgram::exitStatus(program.run(path, arguments));
    } catch (const NativeException& e) {
        // The program's own path could not be taken: nothing was started.
        std::cout << "Error:" << e.description() << std::endl;
        return InstallerProgram::exitStatus(RunResult{true, e.getCode()});
    } catch (const std::exception& e) {
        std::cout << "Error:" << e.what() << std::endl;
        return 1;
    }
}
