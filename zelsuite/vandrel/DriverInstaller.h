#pragma once

#include <cstdint>
#include <string>

#include "vandrelinstaller/core/SystemInfo.h"
#include "vorn/Logger.h"

class QWidget;

// ZelSuite's side of the virtual serial port: whether it is installed, and running VandrelInstaller
// to install or remove it. On Linux "installed" means registered in the installation's registry
// (Vandrel/state beside the programs), which the installer writes and this class only reads.
class DriverInstaller {
public:
    // What the installer's check answers when no device is installed.
    static constexpr uint32_t NOT_FOUND = 0xFFFFFFFF;
    // The driver version of a port that is installed but whose version cannot be told.
    static constexpr uint32_t VERSION_UNKNOWN = 0xFFFFFFFF;

    DriverInstaller();
    ~DriverInstaller();

    // The system version as the installer sees it: 5.1, or 6.0 and later.
    static bool isWindowsVersionSupported();
    static bool isWindowsVersionSupported(const vandrel_installer::WindowsVersion& version);

    // Whether the system is 64-bit. vorn::NativeException when the system cannot tell.
    bool isWow64();

    // The installer below the program's directory, as the file system takes it. SuiteException 97 for
    // a system version that has no installer.
    std::string getInstallerPath();
    static std::string getInstallerPath(const std::string& programDirectory,
                                        const vandrel_installer::WindowsVersion& version, bool is64Bit);

    // Runs the installer with the command letter ('i', 'd', 'c') as its only argument and waits for
    // its end without a time limit: 0 or NOT_FOUND. vorn::NativeException with the exit status for any
    // other end (128 plus the signal for a program ended by a signal), or with the error of a failed
    // start.
    uint32_t runInstaller(char command);
    uint32_t installDriver();
    uint32_t uninstallDriver();
    // true when the installer finds the port installed.
    bool checkDriver();

    // 0 when the virtual serial port is not installed; else its driver version as a number (1.0.0.0
    // gives 1000), VERSION_UNKNOWN when the version cannot be told. Never throws for the registry.
    uint32_t getDriverVersion();
    // Skips the first 8 characters, then reads digits, skipping points, until any other character.
    // VERSION_UNKNOWN for a text shorter than 8 characters or a number beyond 32 bits.
    static uint32_t parseDriverVersion(const std::string& text);

    // Installs (install true) or removes the driver on a thread of its own behind a modal busy dialog
    // with the given parent; returns when the installer has ended and the dialog has closed. Any
    // failure is thrown as a vorn::Pointer<vorn::Exception>.
    void runJob(QWidget* parent, bool install);

private:
    static vorn::Logger logger;
};
