#include "zelsuite/main/DialogContainer.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QTimer>

#include "zelsuite/common/BaseDialog.h"

DialogContainer::DialogContainer()
    : QWidget(nullptr), scrollArea(new QScrollArea()), dialog(nullptr), changing(false), pending(nullptr),
      hasPending(false), retryScheduled(false) {
    scrollArea->setObjectName("dialogScrollArea");
    scrollArea->setFrameShape(QFrame::NoFrame);
    // The dialog fills the area and is never squeezed below the room it needs.
    scrollArea->setWidgetResizable(true);
    QHBoxLayout* layout = new QHBoxLayout(this);
    layout->addWidget(scrollArea);
}

// The dialog on show goes with the container as its child widget; one that waited was never shown.
DialogContainer::~DialogContainer() {
    delete pending;
}

bool DialogContainer::isDialogWaiting() const {
    if (dialog == nullptr) {
        return false;
    }
    if (dialog->isWaiting()) {
        return true;
    }
    for (QWidget* widget = QApplication::activeModalWidget(); widget != nullptr;
         widget = widget->parentWidget()) {
        if (widget == dialog) {
            return true;
        }
    }
    return false;
}

void DialogContainer::setPendingDialog() {
    retryScheduled = false;
    if (!hasPending) {
        return;
    }
    BaseDialog* next = pending;
    pending = nullptr;
    hasPending = false;
    setDialog(next);
}

void DialogContainer::setDialog(BaseDialog* newDialog) {
    const bool waiting = !changing && isDialogWaiting();
    if (changing || waiting) {
        // A dialog asked for earlier in the same change was never shown: it goes.
        delete pending;
        pending = newDialog;
        hasPending = true;
        // Deleting the dialog now would pull it from under its own operation; try again once the
        // modal window has closed.
        if (waiting && !retryScheduled) {
            retryScheduled = true;
            QTimer::singleShot(50, this, &DialogContainer::setPendingDialog);
        }
        return;
    }
    // This call is newer than the one that waited.
    delete pending;
    pending = nullptr;
    hasPending = false;
    if (dialog != nullptr) {
        changing = true;
        dialog->shutdown();
        changing = false;
        delete dialog;
        dialog = nullptr;
        if (hasPending) {
            delete newDialog;
            newDialog = pending;
            pending = nullptr;
            hasPending = false;
        }
    }
    dialog = newDialog;
    if (dialog != nullptr) {
        scrollArea->setWidget(dialog);
        dialog->show();
    }
}

void DialogContainer::shutdown() {
    if (dialog != nullptr) {
        dialog->shutdown();
    }
}
