#pragma once

#include <QObject>

#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"
#include "zel_client/config/CfgVelmora.h"
#include "zel_client/model/DigitalSystem.h"
#include "zelsuite/system/DigitalSystemDlg.h"
#include "zelsuite/system/SystemDlgFrame.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QRadioButton;
class QShowEvent;
class QSpinBox;
class QTabWidget;
class IdLineEdit;

// The settings of a Velmora command station in ZelService's file: whether the service starts it, its USB
// port, the short-circuit detection time, the shortening of the repeat cycle, the Motorola and DCC
// options and the Quenor central id. Apply sends them to the service, which restarts the station; what
// the dialog does not show goes back as it was fetched.
class ConfigVelmoraDlg : public DigitalSystemDlg {
    Q_OBJECT

public:
    // Fetches nothing yet: showing the dialog does.
    explicit ConfigVelmoraDlg(vorn::Pointer<zel_client::DigitalSystem> digitalSystem);
    ~ConfigVelmoraDlg() override;

    void showSystemInfo() override;

public slots:
    // The controls from the configuration, fetched from the service the first time; also Discard.
    void load();
    // Apply: the controls into the configuration, sent to the service, the station restarted, behind a
    // busy dialog; a refusal, also that of a station that restarted but does not run, is one error row.
    void save();
    void setSettingsEnabled(bool on);
    // The limit applies only to the dynamic repeat cycle.
    void notifyShortRefreshChanged(int index);
    void notifySettingsChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeBasicTab();
    QWidget* makeMotorolaTab();
    QWidget* makeDccTab();
    QWidget* makeQuenorTab();
    void fill();
    void write();
    // Clears the flag when the user, not load(), changes the control.
    void trackEdits(QObject* control, bool& keep);

    static vorn::Logger logger;

    SystemDlgFrame frame;
    QTabWidget* tabs;
    QComboBox* portBox;
    QSpinBox* shortCircuitBox;
    QComboBox* repeatCycleBox;
    QSpinBox* limitBox;
    QCheckBox* mmReverseBox;
    QButtonGroup* dip1Group;
    QRadioButton* newFormatOnlyButton;
    QRadioButton* oldAndNewButton;
    QButtonGroup* dip2Group;
    QRadioButton* newFormatButton;
    QRadioButton* oldFormatButton;
    QCheckBox* pauseBox;
    QCheckBox* refreshBox;
    QCheckBox* dccReverseBox;
    QCheckBox* quenorBox;
    IdLineEdit* centralIdBox;
    vorn::Pointer<zel_client::DigitalSystem> system;
    vorn::Pointer<zel_client::CfgVelmora> cfg;
    bool loading;
    // A stored value that its control cannot show, and that the user has not replaced, goes back as it
    // was rather than as the control's nearest value.
    bool keepPort;
    bool keepShortCircuitDelay;
    bool keepShortRefresh;
    bool keepShortRefreshLimit;
};
