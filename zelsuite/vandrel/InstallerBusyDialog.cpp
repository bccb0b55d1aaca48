#include "zelsuite/vandrel/InstallerBusyDialog.h"

#include <QCloseEvent>

#include "zelsuite/common/GuiThread.h"

InstallerBusyDialog::InstallerBusyDialog(const QString& title, const QString& text, QWidget* parent)
    : QProgressDialog(text, QString(), 0, 0, parent), finished(false) {
    setWindowTitle(title);
    // A fixed-size window with a title bar and no close button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    // Its own cancel path would hide it and end exec().
    setAutoClose(false);
    setAutoReset(false);
    disconnect(this, &QProgressDialog::canceled, this, &QProgressDialog::cancel);
    // Window managers on Linux take no fixed-size hint: the size is fixed here.
    setFixedSize(sizeHint());
}

InstallerBusyDialog::~InstallerBusyDialog() = default;

void InstallerBusyDialog::finish() {
    assertGuiThread("InstallerBusyDialog::finish");
    finished = true;
    done(QDialog::Accepted);
}

void InstallerBusyDialog::reject() {
    // Escape lands here; the installer cannot be stopped half-way.
    if (finished) {
        QProgressDialog::reject();
    }
}

void InstallerBusyDialog::closeEvent(QCloseEvent* event) {
    if (!finished) {
        event->ignore();
        return;
    }
    QProgressDialog::closeEvent(event);
}
