#pragma once

#include <QObject>

#include "zelsuite/system/DigitalSystemDlg.h"

// The dialog of a digital system of a type the suite has no settings for: it says so, nothing more.
class ConfigUnknownSystemDlg : public DigitalSystemDlg {
    Q_OBJECT

public:
    ConfigUnknownSystemDlg();
    ~ConfigUnknownSystemDlg() override;
};
