#pragma once

#include <QObject>

#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"
#include "zel_client/config/CfgHsi88.h"
#include "zel_client/model/DigitalSystem.h"
#include "zelsuite/system/DigitalSystemDlg.h"
#include "zelsuite/system/SystemDlgFrame.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QShowEvent;
class QSpinBox;

// The settings of an HSI-88 feedback interface in ZelService's file: whether the service starts it, its
// port type and port, and the feedback modules on each of its three busses, never more than 31 in all.
// Apply sends them to the service, which restarts the interface.
class ConfigHsi88Dlg : public DigitalSystemDlg {
    Q_OBJECT

public:
    // Fetches nothing yet: showing the dialog does.
    explicit ConfigHsi88Dlg(vorn::Pointer<zel_client::DigitalSystem> digitalSystem);
    ~ConfigHsi88Dlg() override;

    void showSystemInfo() override;

public slots:
    // Fills the port box with the ports of the type at that index: USB1 to USB255, COM1 to COM32.
    void initPorts(int portTypeIndex);
    void setSettingsEnabled(bool on);
    void notifySettingsChanged();
    // The controls from the configuration, fetched from the service the first time; also Discard.
    void load();
    // Apply: the controls into the configuration, sent to the service, the interface restarted, behind a
    // busy dialog; a refusal, also that of an interface that restarted but does not run, is one error row.
    void save();
    void notifyModulsLeftChanged(int value);
    void notifyModulsMiddleChanged(int value);
    void notifyModulsRightChanged(int value);
    void showModulsSum();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fill();
    void write();

    static vorn::Logger logger;

    SystemDlgFrame frame;
    QGroupBox* settingsBox;
    QComboBox* portTypeBox;
    QComboBox* portBox;
    QSpinBox* leftBox;
    QSpinBox* middleBox;
    QSpinBox* rightBox;
    QLabel* sumLabel;
    vorn::Pointer<zel_client::DigitalSystem> system;
    vorn::Pointer<zel_client::CfgHsi88> cfg;
    bool loading;
    // The stored port has no item in the port box and the user has chosen none: it goes back as it was.
    bool keepPort;
};
