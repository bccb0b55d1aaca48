#pragma once

#include "vorn/core/Pointer.h"
#include "zel_client/model/FunctionGroupPower.h"
#include "zel_client/model/FunctionGroupSwitch.h"
#include "zelsuite/common/BaseView.h"

class QTreeWidgetItem;

// The keyboard entry of a digital system in the main window's tree; its dialog switches the system's
// accessory decoders page by page.
class KeyboardView : public BaseView {
public:
    // Appends the entry to the parent entry; powerGroup is null for a system without one.
    KeyboardView(QTreeWidgetItem* parent, vorn::Pointer<zel_client::FunctionGroupSwitch> switchFunctionGroup,
                 vorn::Pointer<zel_client::FunctionGroupPower> powerFunctionGroup);
    // The entry belongs to the tree: the system's entry takes it out and deletes it.
    ~KeyboardView() override;

    BaseDialog* createDialog() override;

    QTreeWidgetItem* getTreeItem() const { return treeItem; }

private:
    QTreeWidgetItem* treeItem;
    vorn::Pointer<zel_client::FunctionGroupSwitch> switchGroup;
    vorn::Pointer<zel_client::FunctionGroupPower> powerGroup;
};
