#pragma once

#include <QObject>
#include <cstdint>

#include "vorn/core/Pointer.h"
#include "zel_client/model/DecoderProtocol.h"
#include "zel_client/model/FunctionGroupPower.h"
#include "zel_client/model/FunctionGroupPowerListener.h"
#include "zel_client/model/FunctionGroupSwitch.h"
#include "zelsuite/common/BaseDialog.h"
#include "zelsuite/common/PowerModel.h"
#include "zelsuite/common/Repository.h"

class QComboBox;
class QHBoxLayout;
class QPushButton;
class KeyboardWidget;
class PowerDlg;

// The dialog of a system's keyboard entry: a decoder protocol and an address range applied to the
// page of accessory decoders, the system's track power, and the last applied choice kept in the
// system's view settings, so that a new dialog of the entry applies it again at once. With a power
// group the page can be used only while the track power is on; without one it is always usable.
//
// Threads: GUI thread. The power group's changes come as signals of the dialog's PowerModel
// (common/GuiThread.h).
class KeyboardDlg : public BaseDialog, public zel_client::FunctionGroupPowerListener {
    Q_OBJECT

public:
    // powerGroup is null for a system without one: no power buttons then.
    KeyboardDlg(vorn::Pointer<zel_client::FunctionGroupSwitch> switchFunctionGroup,
                vorn::Pointer<zel_client::FunctionGroupPower> powerFunctionGroup);
    // Leaves the power group's listeners, then the page goes with its panels.
    ~KeyboardDlg() override;

    // The power group's listener operations: each hands its call to the model.
    void notifyPowerChanged(bool on) override;
    void notifyShortCircuit(bool on) override;

    KeyboardWidget* getKeyboardWidget() const { return keyboardWidget; }
    // Null without a power group.
    PowerDlg* getPowerDlg() const { return powerDlg; }
    // The suite setting, held to 1 ... 256.
    uint32_t getElementsPerRange() const { return elementsPerRange; }

public slots:
    void notifyProtocolIndexChanged(int index);
    void notifyApplyBtnClicked(bool checked);
    // The page is usable exactly while the track power is on.
    void updatePower();

private:
    QHBoxLayout* createSettingsLayout();
    void fillAddressRanges();
    // The number of addresses of the range from first on: a full range, or what is left up to max.
    uint32_t countElements(uint32_t first, uint32_t maxAddress) const;
    // Shows the chosen range; a failure goes to the log. Nothing while no range is chosen.
    void applySettings();
    // Applies the stored choice when both its indexes are in the lists just built; else the defaults
    // stay.
    void loadData();
    void saveData();
    // Null while the index names no listed protocol.
    vorn::Pointer<zel_client::DecoderProtocol> chosenProtocol() const;

    vorn::Pointer<zel_client::FunctionGroupSwitch> switchGroup;
    vorn::Pointer<zel_client::FunctionGroupPower> powerGroup;
    KeyboardWidget* keyboardWidget;
    PowerDlg* powerDlg;
    QComboBox* protocolBox;
    QComboBox* rangeBox;
    QPushButton* applyButton;
    vorn::Pointer<vorn::Pointer<zel_client::DecoderProtocol>> protocols;
    // -1 while the list names none.
    int protocolIndex;
    uint32_t elementsPerRange;
    vorn::Pointer<Repository> repository;
    PowerModel powerModel;
};
