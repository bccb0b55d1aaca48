#pragma once

#include <QObject>

#include "zelsuite/common/BaseDialog.h"

// The dialog of a digital system's entry, shown on the right of the main window.
class DigitalSystemDlg : public BaseDialog {
    Q_OBJECT

public:
    DigitalSystemDlg();
    ~DigitalSystemDlg() override;

    // Shows the system's name and version again; the system's entry calls it after a restart of the
    // system. Nothing here: the dialogs that show them override it.
    virtual void showSystemInfo();
};
