#pragma once

#include <QObject>
#include <cstdint>

#include "vorn/core/Pointer.h"
#include "zel_client/model/FeedbackBus.h"
#include "zel_client/model/FunctionGroupFeedback.h"
#include "zel_client/model/FunctionGroupPower.h"
#include "zelsuite/common/BaseDialog.h"
#include "zelsuite/common/Repository.h"

class QComboBox;
class QPushButton;
class FeedbackMonitorWidget;
class PowerDlg;

// The dialog of a system's feedback monitor entry: a bus and an address range applied to the page of
// contacts, the system's track power when it has a power group, and the last applied choice kept in the
// system's view settings, so that a new dialog of the entry shows the same page at once. Pages count
// from the bus's lowest address.
//
// Threads: GUI thread only.
class FeedbackMonitorDlg : public BaseDialog {
    Q_OBJECT

public:
    // powerGroup is null for a system without one: no power buttons then.
    FeedbackMonitorDlg(vorn::Pointer<zel_client::FunctionGroupFeedback> feedbackFunctionGroup,
                       vorn::Pointer<zel_client::FunctionGroupPower> powerFunctionGroup);
    // The page goes first, so that its contacts leave their listeners.
    ~FeedbackMonitorDlg() override;

    FeedbackMonitorWidget* getFeedbackMonitorWidget() const { return monitorWidget; }
    // Null without a power group.
    PowerDlg* getPowerDlg() const { return powerDlg; }
    // The suite setting, held to 1 ... 256.
    uint32_t getElementsPerRange() const { return elementsPerRange; }

    // The number of contacts of the page from first on: a full page, or what is left up to max.
    uint32_t getElementCount(uint32_t firstAddress, uint32_t maxAddress) const;

public slots:
    void notifyBusIndexChanged(int index);
    void notifyApplyBtnClicked(bool checked);

private:
    void fillAddressRanges();
    // Shows the chosen page; nothing while no range is chosen.
    void showSelection();
    // Shows the stored choice when both its indexes are in the lists just built; else the defaults stay.
    void loadData();
    void saveData();
    // Null while the index names no listed bus.
    vorn::Pointer<zel_client::FeedbackBus> chosenBus() const;
    // The number of pages of the bus; none for a bus without contacts.
    int64_t countPages(vorn::Pointer<zel_client::FeedbackBus> bus) const;

    vorn::Pointer<zel_client::FunctionGroupFeedback> feedbackGroup;
    vorn::Pointer<zel_client::FunctionGroupPower> powerGroup;
    FeedbackMonitorWidget* monitorWidget;
    PowerDlg* powerDlg;
    QComboBox* busBox;
    QComboBox* rangeBox;
    QPushButton* applyButton;
    vorn::Pointer<vorn::Pointer<zel_client::FeedbackBus>> busses;
    // -1 while the list names none.
    int busIndex;
    uint32_t elementsPerRange;
    vorn::Pointer<Repository> repository;
};
