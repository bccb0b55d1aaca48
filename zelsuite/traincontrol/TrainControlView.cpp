/*
 * Creates the train control entry under a system's tree item and builds the entry's dialog on
 * request from the two function groups it was given.
 */
#include "zelsuite/traincontrol/TrainControlView.h"

#include <QIcon>
#include <QTreeWidgetItem>
#include <QVariant>

#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/traincontrol/TrainControlDlg.h"

TrainControlView::TrainControlView(QTreeWidgetItem* parent,
                                   vorn::Pointer<zel_client::FunctionGroupControl> controlFunctionGroup,
                                   vorn::Pointer<zel_client::FunctionGroupPower> powerFunctionGroup)
    : treeItem(new QTreeWidgetItem(QTreeWidgetItem::Type)), controlGroup(controlFunctionGroup),
      powerGroup(powerFunctionGroup) {
    treeItem->setText(0, toQString(SuiteNls::msg(SuiteNls::TRAIN_CONTROL)));
    // The view's address is stored as an integer, taken as a BaseView* first, so a reader gets it
    // back by casting that integer to BaseView*.
    treeItem->setData(0, Qt::UserRole,
                      QVariant::fromValue(reinterpret_cast<quintptr>(static_cast<BaseView*>(this))));
    treeItem->setIcon(0, QIcon(QStringLiteral(":/resources/IconTrainController.png")));
    // From here the parent holds the item as its child; the view keeps only the raw pointer.
    parent->addChild(treeItem);
}

TrainControlView::~TrainControlView() = default;

BaseDialog* TrainControlView::createDialog() {
    // Each call builds a new dialog over the same groups; a null power group gives one without
    // power buttons.
    return new TrainControlDlg(controlGroup, powerGroup);
}
