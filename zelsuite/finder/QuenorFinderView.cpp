/*
 * Builds the finder's tree entry under its parent. Each createDialog call returns a new
 * QuenorFinderDlg over the same programming group.
 */
#include "zelsuite/finder/QuenorFinderView.h"

#include <QIcon>
#include <QTreeWidgetItem>

#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/finder/QuenorFinderDlg.h"

QuenorFinderView::QuenorFinderView(QTreeWidgetItem* parent,
                                   vorn::Pointer<zel_client::FunctionGroupProgram> programGroup)
    : treeItem(new QTreeWidgetItem(QTreeWidgetItem::Type)), group(programGroup) {
    treeItem->setText(0, toQString(SuiteNls::msg(SuiteNls::QUENOR_FINDER)));
    // The item carries the view's BaseView address as an integer, so the view can be recovered
    // from the item.
    treeItem->setData(0, Qt::UserRole,
                      QVariant::fromValue(reinterpret_cast<quintptr>(static_cast<BaseView*>(this))));
    treeItem->setIcon(0, QIcon(QStringLiteral(":/resources/IconQuenorFinder.png")));
    parent->addChild(treeItem);
}

QuenorFinderView::~QuenorFinderView() = default;

BaseDialog* QuenorFinderView::createDialog() {
    return new QuenorFinderDlg(group);
}
