#include "zelsuite/DialogContainer.h"

#include <QHBoxLayout>

#include "zelsuite/BaseDialog.h"

DialogContainer::DialogContainer() : QWidget(nullptr), layout(new QHBoxLayout(this)), dialog(nullptr) {}

// The dialog on show goes with the container as its child widget.
DialogContainer::~DialogContainer() = default;

void DialogContainer::setDialog(BaseDialog* newDialog) {
    if (dialog != nullptr) {
        delete dialog;
    }
    dialog = newDialog;
    if (dialog != nullptr) {
        layout->addWidget(dialog);
        dialog->show();
    }
}

void DialogContainer::shutdown() {
    if (dialog != nullptr) {
        dialog->shutdown();
    }
}
