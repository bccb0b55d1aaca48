/*
 * Defines the base of the right-hand dialogs and ModalWait. While a ModalWait lives, it counts
 * itself in the waits of the nearest BaseDialog among the widget and its parents.
 */
#include "zelsuite/BaseDialog.h"

BaseDialog::BaseDialog() : QWidget(nullptr), waits(0) {}

BaseDialog::~BaseDialog() = default;

void BaseDialog::shutdown() {}

BaseDialog::ModalWait::ModalWait(QWidget* widget) {
    // Walks up the parent chain and stops at the first BaseDialog. If there is none, nothing is
    // counted.
    for (QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (BaseDialog* base = dynamic_cast<BaseDialog*>(w)) {
            dialog = base;
            ++base->waits;
            return;
        }
    }
}

BaseDialog::ModalWait::~ModalWait() {
    // With no dialog found there is nothing to undo; otherwise the count raised in the constructor
    // is lowered again.
    if (!dialog.isNull()) {
        --static_cast<BaseDialog*>(dialog.data())->waits;
    }
}
