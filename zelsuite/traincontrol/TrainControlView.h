#pragma once

#include "vorn/core/Pointer.h"
#include "zel_client/model/FunctionGroupControl.h"
#include "zel_client/model/FunctionGroupPower.h"
#include "zelsuite/common/BaseView.h"

class QTreeWidgetItem;

// The train control entry of a digital system in the main window's tree; its dialog drives
// locomotives and, with a power group, switches the track power.
class TrainControlView : public BaseView {
public:
    // Appends the entry to the parent entry; powerGroup is null for a system without one.
    TrainControlView(QTreeWidgetItem* parent,
                     vorn::Pointer<zel_client::FunctionGroupControl> controlFunctionGroup,
                     vorn::Pointer<zel_client::FunctionGroupPower> powerFunctionGroup);
    // The entry belongs to the tree: the system's entry takes it out and deletes it.
    ~TrainControlView() override;

    BaseDialog* createDialog() override;

    QTreeWidgetItem* getTreeItem() const { return treeItem; }

private:
    QTreeWidgetItem* treeItem;
    vorn::Pointer<zel_client::FunctionGroupControl> controlGroup;
    vorn::Pointer<zel_client::FunctionGroupPower> powerGroup;
};
