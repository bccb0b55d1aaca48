#include "zelsuite/common/BusyDialog.h"

#include <QCloseEvent>
#include <algorithm>

#include "zelsuite/common/GuiThread.h"
#include "zelsuite/common/TitleWidth.h"

BusyDialog::BusyDialog(const QString& title, const QString& text, const QString& stopText, QWidget* parent)
    : QProgressDialog(text, stopText, 0, 0, parent), stoppable(!stopText.isNull()), finished(false),
      stopped(false) {
    setWindowTitle(title);
    // A fixed-size window with a title bar and no close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    setAutoClose(false);
    setAutoReset(false);
    // The progress dialog's own cancel would only hide it; a stop ends exec() here.
    disconnect(this, &QProgressDialog::canceled, this, &QProgressDialog::cancel);
    connect(this, &QProgressDialog::canceled, this, &BusyDialog::stop);
    // Window managers on Linux take no fixed-size hint: the size is fixed here, wide enough for the
    // title bar to show the whole title, which is often longer than the text.
    const QSize hint = sizeHint();
    setFixedSize(std::max(hint.width(), titleFitWidth(*this)), hint.height());
}

BusyDialog::~BusyDialog() = default;

void BusyDialog::finish() {
    assertGuiThread("BusyDialog::finish");
    finished = true;
    done(QDialog::Accepted);
}

void BusyDialog::stop() {
    if (stoppable && !finished && !stopped) {
        stopped = true;
        done(QDialog::Rejected);
    }
}

void BusyDialog::reject() {
    // Escape lands here.
    if (finished) {
        QProgressDialog::reject();
    } else {
        stop();
    }
}

void BusyDialog::closeEvent(QCloseEvent* event) {
    // The job or the user's stop ends the dialog, never the window's close.
    event->ignore();
}
