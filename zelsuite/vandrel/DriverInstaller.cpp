/*
 * Reports on the virtual serial port driver and runs the external installer program to change it.
 * The installer's path comes from the system version and word size. runInstaller starts the
 * installer with one command letter and maps its exit status to 0, NOT_FOUND or an exception. The
 * installed driver version is read from a registry directory derived from the program directory,
 * not from the installer. runJob runs an Installer job on its own thread behind a modal
 * InstallerBusyDialog; the job calls installDriver or uninstallDriver and then closes the dialog,
 * after which the GUI thread joins it and rethrows any failure the job recorded.
 */
#include "zelsuite/vandrel/DriverInstaller.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <vector>

#include "vandrelinstaller/linux/LinuxSystemInfo.h"
#include "vandrelinstaller/registry/VandrelRegistry.h"
#include "vorn/Exception.h"
#include "vorn/Pointer.h"
#include "vorn/Thread.h"
#include "vorn/platform/ProgramRun.h"
#include "zelsuite/common/ApplicationDir.h"
#include "zelsuite/common/GuiThread.h"
#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteException.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/vandrel/Installer.h"
#include "zelsuite/vandrel/InstallerBusyDialog.h"

// Shared by every instance and used only to report a registry that cannot be read.
vorn::Logger DriverInstaller::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "VandrelInstaller");

namespace {

// The system version as the installer reads it, so that both agree on the package and the program.
vandrel_installer::WindowsVersion systemVersion() {
    return vandrel_installer::LinuxSystemInfo().getVersion();
}

// QFile::encodeName gives the path in the local 8-bit file name encoding; the length is passed
// explicitly so the whole byte array is copied.
std::string programDirectory() {
    QByteArray path = QFile::encodeName(ApplicationDir::path());
    return std::string(path.constData(), static_cast<size_t>(path.size()));
}

} // namespace

DriverInstaller::DriverInstaller() = default;

DriverInstaller::~DriverInstaller() = default;

bool DriverInstaller::isWindowsVersionSupported() {
    return isWindowsVersionSupported(systemVersion());
}

bool DriverInstaller::isWindowsVersionSupported(const vandrel_installer::WindowsVersion& version) {
    if (version.major < 5) {
        return false;
    }
    return version.major != 5 || version.minor == 1;
}

bool DriverInstaller::isWow64() {
    bool answer = false;
    int code = vorn::platform::is64BitSystem(answer);
    if (code != 0) {
        throw vorn::NativeException(static_cast<uint32_t>(code));
    }
    return answer;
}

std::string DriverInstaller::getInstallerPath() {
    vandrel_installer::WindowsVersion version = systemVersion();
    // Asked only where the answer counts, as a failing question raises.
    bool is64Bit = isWindowsVersionSupported(version) && version.major > 5 && isWow64();
    return getInstallerPath(programDirectory(), version, is64Bit);
}

std::string DriverInstaller::getInstallerPath(const std::string& programDirectory,
                                              const vandrel_installer::WindowsVersion& version,
                                              bool is64Bit) {
    if (!isWindowsVersionSupported(version)) {
        throw SuiteException(SuiteNls::WINDOWS_VERSION_NOT_SUPPORTED);
    }
    // Only a version above 5 can take the 64-bit installer. For 6.1 with is64Bit this gives the
    // program directory plus /Vandrel/64/VandrelInstaller64, while 5.1 always gets the 32-bit one.
    if (version.major > 5 && is64Bit) {
        return programDirectory + "/Vandrel" + "/64/VandrelInstaller64";
    }
    return programDirectory + "/Vandrel" + "/32/VandrelInstaller32";
}

uint32_t DriverInstaller::runInstaller(char command) {
    std::vector<std::string> arguments{getInstallerPath(), std::string(1, command)};
    uint32_t status = 0;
    int code = vorn::platform::runProgram(arguments, status);
    if (code != 0) {
        throw vorn::NativeException(static_cast<uint32_t>(code));
    }
    // The installer's exit status keeps 8 bits: 255 is its "not found".
    if (status == 0) {
        return 0;
    }
    if (status == 255) {
        return NOT_FOUND;
    }
    throw vorn::NativeException(status);
}

uint32_t DriverInstaller::installDriver() {
    return runInstaller('i');
}

uint32_t DriverInstaller::uninstallDriver() {
    return runInstaller('d');
}

bool DriverInstaller::checkDriver() {
    // NOT_FOUND gives false here; any other non-zero status throws instead of returning false.
    return runInstaller('c') == 0;
}

uint32_t DriverInstaller::getDriverVersion() {
    std::string directory = vandrel_registry::VandrelRegistry::stateDirectoryOf(programDirectory());
    vandrel_registry::InstalledPort port;
    // ENOENT means the registry holds no installed port; any other non-zero code is a read error.
    int code = vandrel_registry::VandrelRegistry(directory).findInstalledPort(port);
    if (code == ENOENT) {
        return 0;
    }
    if (code != 0) {
        // VandrelService cannot read it either, so the port cannot be used: not installed.
        logger.error("The registry %s cannot be read: %s", directory.c_str(),
                     vorn::NativeException(static_cast<uint32_t>(code)).getMessage().c_str());
        return 0;
    }
    uint32_t version = parseDriverVersion("Vandrel " + port.driverVersion);
    // An installed port never reads as "not installed", whatever its version text says.
    return version == 0 ? VERSION_UNKNOWN : version;
}

uint32_t DriverInstaller::parseDriverVersion(const std::string& text) {
    if (text.size() < 8) {
        return VERSION_UNKNOWN;
    }
    uint64_t result = 0;
    // Points are skipped, so the parts join into one decimal number: "Vandrel 2.10.3" reads 2, 21,
    // 210 and then 2103.
    for (std::string::size_type i = 8; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            result = result * 10 + static_cast<uint64_t>(c - '0');
            // The check runs after each digit, so the 64-bit accumulator cannot overflow first: at
            // most 0xFFFFFFFF times 10 plus 9.
            if (result > 0xFFFFFFFFu) {
                return VERSION_UNKNOWN;
            }
        } else if (c != '.') {
            break;
        }
    }
    return static_cast<uint32_t>(result);
}

void DriverInstaller::runJob(QWidget* parent, bool install) {
    assertGuiThread("DriverInstaller::runJob");
    InstallerBusyDialog dialog(
        toQString(SuiteNls::msg(install ? SuiteNls::VANDREL_INSTALLATION : SuiteNls::VANDREL_UNINSTALLATION)),
        toQString(SuiteNls::msg(install ? SuiteNls::INSTALLING_VANDREL_DRIVER
                                        : SuiteNls::UNINSTALLING_VANDREL_DRIVER)),
        parent);
    // The job holds raw pointers to this object and to the dialog on the stack, which is why this
    // function waits for the thread before returning.
    vorn::Pointer<Installer> job = vorn::DynamicPointer<Installer>(new Installer(install, this, &dialog));
    vorn::Thread thread{vorn::Pointer<vorn::Runnable>(job)};
    try {
        thread.start();
    } catch (const vorn::NativeException& e) {
        // A failed start is rethrown in the same pointer form the job's failures take, so callers
        // catch one type; the dialog is then never shown.
        throw vorn::Pointer<vorn::Exception>(
            vorn::DynamicPointer<vorn::Exception>(new vorn::NativeException(e)));
    }
    // Returns when the job has closed the dialog; the user cannot close it.
    dialog.exec();
    // The job writes its failure before it closes the dialog, but only the join makes it ours to read.
    thread.join();
    vorn::Pointer<vorn::Exception> failure = job->getFailure();
    if (!failure.isNull()) {
        throw failure;
    }
}
