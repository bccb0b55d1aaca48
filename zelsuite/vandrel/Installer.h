#pragma once

#include "vorn/core/Exception.h"
#include "vorn/core/Pointer.h"
#include "vorn/core/Runnable.h"

class DriverInstaller;
class InstallerBusyDialog;

// The job that installs or removes the driver on a library thread. It touches no widget: it closes
// the busy dialog through a call queued to the GUI thread, whatever happened.
class Installer : public vorn::Runnable {
public:
    Installer(bool installing, DriverInstaller* driverInstaller, InstallerBusyDialog* busyDialog);
    ~Installer() override;

    void run() override;

    // The failure of the run, null when it succeeded. Read only after the thread has been joined.
    vorn::Pointer<vorn::Exception> getFailure() const { return failure; }

private:
    vorn::Pointer<vorn::Exception> failure;
    bool install;
    DriverInstaller* runner;
    InstallerBusyDialog* dialog;
};
