#pragma once

#include "vorn/core/Pointer.h"
#include "zel_client/model/FunctionGroupFeedback.h"
#include "zel_client/model/FunctionGroupPower.h"
#include "zelsuite/common/BaseView.h"

class QTreeWidgetItem;

// The feedback monitor entry of a digital system in the main window's tree; its dialog shows the
// system's feedback contacts live, page by page.
class FeedbackMonitorView : public BaseView {
public:
    // Appends the entry to the parent entry; powerGroup is null for a system without one.
    FeedbackMonitorView(QTreeWidgetItem* parent,
                        vorn::Pointer<zel_client::FunctionGroupFeedback> feedbackFunctionGroup,
                        vorn::Pointer<zel_client::FunctionGroupPower> powerFunctionGroup);
    // The entry belongs to the tree: the system's entry takes it out and deletes it.
    ~FeedbackMonitorView() override;

    BaseDialog* createDialog() override;

    QTreeWidgetItem* getTreeItem() const { return treeItem; }

private:
    QTreeWidgetItem* treeItem;
    vorn::Pointer<zel_client::FunctionGroupFeedback> feedbackGroup;
    vorn::Pointer<zel_client::FunctionGroupPower> powerGroup;
};
