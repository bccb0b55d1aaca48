#pragma once

#include "vorn/core/Pointer.h"
#include "zel_client/model/FunctionGroupProgram.h"
#include "zelsuite/common/BaseView.h"

class QTreeWidgetItem;

// The "QuenorFinder" entry under a digital system whose programming group has a finder track.
class QuenorFinderView : public BaseView {
public:
    // Appends the entry to the parent entry; the entry that removes the parent's children deletes it.
    QuenorFinderView(QTreeWidgetItem* parent, vorn::Pointer<zel_client::FunctionGroupProgram> programGroup);
    ~QuenorFinderView() override;

    BaseDialog* createDialog() override;
    QTreeWidgetItem* getTreeItem() const { return treeItem; }

private:
    QTreeWidgetItem* treeItem;
    vorn::Pointer<zel_client::FunctionGroupProgram> group;
};
