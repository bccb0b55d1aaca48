#include "zelsuite/QuenorFinderView.h"

#include <QIcon>
#include <QTreeWidgetItem>

#include "zelsuite/QuenorFinderDlg.h"
#include "zelsuite/QtText.h"
#include "zelsuite/SuiteNls.h"

QuenorFinderView::QuenorFinderView(QTreeWidgetItem* parent,
                                       vorn::Pointer<zel_client::FunctionGroupProgram> group)
    : treeItem(new QTreeWidgetItem(QTreeWidgetItem::Type)), group(group) {
    treeItem->setText(0, toQString(SuiteNls::msg(SuiteNls::QUENOR_FINDER)));
    treeItem->setData(0, Qt::UserRole,
                      QVariant::fromValue(reinterpret_cast<quintptr>(static_cast<BaseView*>(this))));
    treeItem->setIcon(0, QIcon(QStringLiteral(":/resources/IconQuenorFinder.png")));
    parent->addChild(treeItem);
}

QuenorFinderView::~QuenorFinderView() = default;

BaseDialog* QuenorFinderView::createDialog() {
    return new QuenorFinderDlg(group);
}
