#include "zelsuite/vandrel/Installer.h"

#include <exception>

#include "zelsuite/common/GuiThread.h"
#include "zelsuite/common/SuiteException.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/vandrel/DriverInstaller.h"
#include "zelsuite/vandrel/InstallerBusyDialog.h"

Installer::Installer(bool installing, DriverInstaller* driverInstaller, InstallerBusyDialog* busyDialog)
    : install(installing), runner(driverInstaller), dialog(busyDialog) {}

Installer::~Installer() = default;

void Installer::run() {
    // Whatever fails is kept for the GUI thread, as its own type where the caller tells it apart; the
    // dialog must close in every case, or the GUI thread would wait in it for ever.
    try {
        if (install) {
            runner->installDriver();
        } else {
            runner->uninstallDriver();
        }
    } catch (const SuiteException& e) {
        failure = vorn::DynamicPointer<vorn::Exception>(new SuiteException(e));
    } catch (const vorn::NativeException& e) {
        failure = vorn::DynamicPointer<vorn::Exception>(new vorn::NativeException(e));
    } catch (const vorn::Exception& e) {
        failure = vorn::DynamicPointer<vorn::Exception>(new vorn::Exception(e.getMessage()));
    } catch (const std::exception& e) {
        failure = vorn::DynamicPointer<vorn::Exception>(new vorn::Exception(e.what()));
    } catch (...) {
        failure = vorn::DynamicPointer<vorn::Exception>(new SuiteException(SuiteNls::APPLICATION_ERROR));
    }
    runOnThreadOf(dialog, &InstallerBusyDialog::finish);
}
