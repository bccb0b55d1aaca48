#include "zelsuite/KeyboardView.h"

#include <QIcon>
#include <QTreeWidgetItem>
#include <QVariant>

#include "zelsuite/KeyboardDlg.h"
#include "zelsuite/QtText.h"
#include "zelsuite/SuiteNls.h"

KeyboardView::KeyboardView(QTreeWidgetItem* parent,
                           vorn::Pointer<zel_client::FunctionGroupSwitch> switchGroup,
                           vorn::Pointer<zel_client::FunctionGroupPower> powerGroup)
    : treeItem(new QTreeWidgetItem(QTreeWidgetItem::Type)), switchGroup(switchGroup), powerGroup(powerGroup) {
    treeItem->setText(0, toQString(SuiteNls::msg(SuiteNls::KEYBOARD)));
    treeItem->setData(0, Qt::UserRole,
                      QVariant::fromValue(reinterpret_cast<quintptr>(static_cast<BaseView*>(this))));
    treeItem->setIcon(0, QIcon(QStringLiteral(":/resources/IconKeyboard.png")));
    parent->addChild(treeItem);
}

KeyboardView::~KeyboardView() = default;

BaseDialog* KeyboardView::createDialog() {
    return new KeyboardDlg(switchGroup, powerGroup);
}
