#pragma once

#include <QObject>

#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"
#include "zel_client/model/ZelService.h"
#include "zelsuite/common/BaseDialog.h"
#include "zelsuite/config/CfgSuiteService.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QShowEvent;
class QSpinBox;

// The settings of one ZelService connection: whether the suite connects, host and port, and the version
// of the connected service. Apply writes the suite file and signals settingsApplied, on which the
// service's entry connects anew and hands the dialog its connection (setService).
class ZelServiceDlg : public BaseDialog {
    Q_OBJECT

public:
    // Loads nothing yet: showing the dialog does.
    ZelServiceDlg(vorn::Pointer<zel_client::ZelService> zelService, vorn::Pointer<CfgSuiteService> config);
    ~ZelServiceDlg() override;

public slots:
    // The fields from the settings and the service's version; also Discard.
    void load();
    // Apply: the fields into the settings, the suite file written, the entry renamed and connected anew.
    // An empty host (or one of blanks only) is refused with a message box, and nothing is stored.
    void save();
    void setSettingsEnabled(bool on);
    void notifySettingsChanged();
    // The service whose version the dialog shows.
    void setService(vorn::Pointer<zel_client::ZelService> service);

signals:
    // Apply has written the settings: the entry renames itself and connects anew.
    void settingsApplied();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The connected service's version, else "Not connected"; asks the service.
    void showVersion();

    static vorn::Logger logger;

    QWidget* buttonBar;
    QGroupBox* settingsGroup;
    QLabel* versionLabel;
    QCheckBox* activeBox;
    QLineEdit* hostEdit;
    QSpinBox* portBox;
    vorn::Pointer<zel_client::ZelService> service;
    vorn::Pointer<CfgSuiteService> cfg;
    bool loading;
};
