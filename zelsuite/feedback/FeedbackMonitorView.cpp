/*
 * Builds the feedback monitor's tree entry under its parent. Each createDialog call returns a new
 * FeedbackMonitorDlg over the same feedback and power groups.
 */
#include "zelsuite/feedback/FeedbackMonitorView.h"

#include <QIcon>
#include <QTreeWidgetItem>
#include <QVariant>

#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/feedback/FeedbackMonitorDlg.h"

FeedbackMonitorView::FeedbackMonitorView(
    QTreeWidgetItem* parent, vorn::Pointer<zel_client::FunctionGroupFeedback> feedbackFunctionGroup,
    vorn::Pointer<zel_client::FunctionGroupPower> powerFunctionGroup)
    : treeItem(new QTreeWidgetItem(QTreeWidgetItem::Type)), feedbackGroup(feedbackFunctionGroup),
      powerGroup(powerFunctionGroup) {
    treeItem->setText(0, toQString(SuiteNls::msg(SuiteNls::FEEDBACK_MONITOR)));
    // The item holds this view's BaseView address as an integer, so the view can be recovered from
    // the item by casting that integer back.
    treeItem->setData(0, Qt::UserRole,
                      QVariant::fromValue(reinterpret_cast<quintptr>(static_cast<BaseView*>(this))));
    treeItem->setIcon(0, QIcon(QStringLiteral(":/resources/IconFeedback.png")));
    parent->addChild(treeItem);
}

FeedbackMonitorView::~FeedbackMonitorView() = default;

BaseDialog* FeedbackMonitorView::createDialog() {
    return new FeedbackMonitorDlg(feedbackGroup, powerGroup);
}
