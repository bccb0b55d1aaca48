/*
 * Creates the tree entry at construction and builds a new keyboard dialog from the stored switch
 * and power groups on each createDialog call.
 */
#include "zelsuite/keyboard/KeyboardView.h"

#include <QIcon>
#include <QTreeWidgetItem>
#include <QVariant>

#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/keyboard/KeyboardDlg.h"

KeyboardView::KeyboardView(QTreeWidgetItem* parent,
                           vorn::Pointer<zel_client::FunctionGroupSwitch> switchFunctionGroup,
                           vorn::Pointer<zel_client::FunctionGroupPower> powerFunctionGroup)
    : treeItem(new QTreeWidgetItem(QTreeWidgetItem::Type)), switchGroup(switchFunctionGroup),
      powerGroup(powerFunctionGroup) {
    treeItem->setText(0, toQString(SuiteNls::msg(SuiteNls::KEYBOARD)));
    // The user data holds this view's address as a BaseView pointer; the cast comes before the
    // conversion so that casting the number back to BaseView gives the right subobject.
    treeItem->setData(0, Qt::UserRole,
                      QVariant::fromValue(reinterpret_cast<quintptr>(static_cast<BaseView*>(this))));
    treeItem->setIcon(0, QIcon(QStringLiteral(":/resources/IconKeyboard.png")));
    parent->addChild(treeItem);
}

KeyboardView::~KeyboardView() = default;

BaseDialog* KeyboardView::createDialog() {
    return new KeyboardDlg(switchGroup, powerGroup);
}
