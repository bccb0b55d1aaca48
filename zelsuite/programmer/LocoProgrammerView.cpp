#include "zelsuite/programmer/LocoProgrammerView.h"

#include <QIcon>
#include <QTreeWidgetItem>

#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/programmer/LocoProgrammerDlg.h"

LocoProgrammerView::LocoProgrammerView(QTreeWidgetItem* parent,
                                       vorn::Pointer<zel_client::FunctionGroupProgram> programGroup)
    : treeItem(new QTreeWidgetItem(QTreeWidgetItem::Type)), group(programGroup) {
    treeItem->setText(0, toQString(SuiteNls::msg(SuiteNls::LOCO_PROGRAMMER)));
    treeItem->setData(0, Qt::UserRole,
                      QVariant::fromValue(reinterpret_cast<quintptr>(static_cast<BaseView*>(this))));
    treeItem->setIcon(0, QIcon(QStringLiteral(":/resources/IconLocoProgrammer.png")));
    parent->addChild(treeItem);
}

LocoProgrammerView::~LocoProgrammerView() = default;

BaseDialog* LocoProgrammerView::createDialog() {
    return new LocoProgrammerDlg(group);
}
