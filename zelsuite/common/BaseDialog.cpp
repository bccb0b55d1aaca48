#include "zelsuite/common/BaseDialog.h"

#include <QScrollArea>
#include <QTabWidget>

BaseDialog::BaseDialog() : QWidget(nullptr), waits(0) {}

BaseDialog::~BaseDialog() = default;

void BaseDialog::shutdown() {}

void BaseDialog::addScrollingTab(QTabWidget* tabs, QWidget* page, const QString& title) {
    QScrollArea* area = new QScrollArea();
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(page);
    // The page's own background, not the area's.
    area->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);
    tabs->addTab(area, title);
}

BaseDialog::ModalWait::ModalWait(QWidget* widget) {
    for (QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (BaseDialog* base = dynamic_cast<BaseDialog*>(w)) {
            dialog = base;
            ++base->waits;
            return;
        }
    }
}

BaseDialog::ModalWait::~ModalWait() {
    if (!dialog.isNull()) {
        --static_cast<BaseDialog*>(dialog.data())->waits;
    }
}
