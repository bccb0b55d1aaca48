#pragma once

#include <QObject>

#include "vorn/core/Pointer.h"
#include "zel_client/model/FunctionGroupControl.h"
#include "zel_client/model/FunctionGroupPower.h"
#include "zel_client/model/LocoProtocol.h"
#include "zelsuite/common/BaseDialog.h"
#include "zelsuite/common/Repository.h"

class QComboBox;
class QLayout;
class QPushButton;
class QSpinBox;
class PowerDlg;
class TrainControlWidget;

// The dialog of a system's train control entry: a locomotive protocol and address applied to the
// train control panel, the system's track power, and the last applied choice kept in the system's
// view settings, so that a new dialog of the entry applies it again at once.
//
// Threads: GUI thread only. Applying blocks it while the client library asks for the locomotive's
// state.
class TrainControlDlg : public BaseDialog {
    Q_OBJECT

public:
    // powerGroup is null for a system without one: no power buttons then.
    TrainControlDlg(vorn::Pointer<zel_client::FunctionGroupControl> controlFunctionGroup,
                    vorn::Pointer<zel_client::FunctionGroupPower> powerFunctionGroup);
    // The panel goes first, so that it leaves its decoder's listeners.
    ~TrainControlDlg() override;

    TrainControlWidget* getTrainControlWidget() const { return trainControlWidget; }
    // Null without a power group.
    PowerDlg* getPowerDlg() const { return powerDlg; }

public slots:
    void notifyProtocolIndexChanged(int index);
    void notifyApplyBtnClicked(bool checked);

private:
    QLayout* createSettingsLayout();
    // The address box's range is that of the chosen protocol.
    void updateAddressRange();
    // Applies the chosen locomotive to the panel with the state the service reports now; a failure
    // goes to the log.
    void applySettings();
    // Applies the stored choice when it still names a listed protocol; else the defaults stay.
    void loadData();
    void saveData();
    // Null while the index names no listed protocol.
    vorn::Pointer<zel_client::LocoProtocol> chosenProtocol() const;

    vorn::Pointer<zel_client::FunctionGroupControl> controlGroup;
    vorn::Pointer<zel_client::FunctionGroupPower> powerGroup;
    TrainControlWidget* trainControlWidget;
    PowerDlg* powerDlg;
    QSpinBox* addressBox;
    QComboBox* protocolBox;
    QPushButton* applyButton;
    vorn::Pointer<vorn::Pointer<zel_client::LocoProtocol>> protocols;
    // -1 while the list names none.
    int protocolIndex;
    vorn::Pointer<Repository> repository;
};
