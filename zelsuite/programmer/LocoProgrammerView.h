#pragma once

#include "vorn/core/Pointer.h"
#include "zel_client/model/FunctionGroupProgram.h"
#include "zelsuite/common/BaseView.h"

class QTreeWidgetItem;

// The "LocoProgrammer" entry under a digital system with a programming group.
class LocoProgrammerView : public BaseView {
public:
    // Appends the entry to the parent entry; the entry that removes the parent's children deletes it.
    LocoProgrammerView(QTreeWidgetItem* parent, vorn::Pointer<zel_client::FunctionGroupProgram> programGroup);
    ~LocoProgrammerView() override;

    BaseDialog* createDialog() override;
    QTreeWidgetItem* getTreeItem() const { return treeItem; }

private:
    QTreeWidgetItem* treeItem;
    vorn::Pointer<zel_client::FunctionGroupProgram> group;
};
