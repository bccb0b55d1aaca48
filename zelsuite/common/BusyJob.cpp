#include "zelsuite/common/BusyJob.h"

#include <exception>

#include "vorn/core/Exception.h"
#include "vorn/thread/Thread.h"
#include "zelsuite/common/BaseDialog.h"
#include "zelsuite/common/BusyDialog.h"
#include "zelsuite/common/GuiThread.h"
#include "zelsuite/common/MessageLog.h"
#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"

BusyJob::BusyJob(QProgressDialog* dialog) : progressDialog(dialog) {}

BusyJob::~BusyJob() = default;

void BusyJob::run() {
    // The dialog must close in every case, or the GUI thread would wait in it for ever.
    try {
        execute();
    } catch (const vorn::Exception& e) {
        MessageLog::post(MessageLog::MESSAGE_ERROR, MessageLog::SOURCE_ZEL, e.getMessage());
    } catch (const std::exception& e) {
        MessageLog::post(MessageLog::MESSAGE_ERROR, MessageLog::SOURCE_SUITE, std::string(e.what()));
    } catch (...) {
        MessageLog::post(MessageLog::MESSAGE_ERROR, MessageLog::SOURCE_SUITE,
                         SuiteNls::msg(SuiteNls::APPLICATION_ERROR));
    }
    if (progressDialog != nullptr) {
        // Always a BusyDialog (perform makes it); the job's thread is never the dialog's.
        if (BusyDialog* busy = qobject_cast<BusyDialog*>(progressDialog)) {
            runOnThreadOf(busy, &BusyDialog::finish);
        }
    }
}

void BusyJob::perform(QWidget* parent, const QString& title, const QString& busyText, const QString& stopText,
                      const std::function<vorn::Pointer<BusyJob>(QProgressDialog*)>& make,
                      const std::function<void()>& stopJob) {
    assertGuiThread("BusyJob::perform");
    if (busyText.isNull()) {
        make(nullptr)->run();
        return;
    }
    // Declared before the busy dialog, so that the dialog that holds it outlives it.
    BaseDialog::ModalWait wait(parent);
    BusyDialog dialog(title, busyText, stopText, parent);
    vorn::Pointer<BusyJob> job = make(&dialog);
    vorn::Thread thread{vorn::Pointer<vorn::Runnable>(job)};
    try {
        thread.start();
    } catch (const vorn::Exception& e) {
        MessageLog::post(MessageLog::MESSAGE_ERROR, MessageLog::SOURCE_SUITE, e.getMessage());
        return;
    }
    dialog.exec();
    if (dialog.isStopped() && stopJob) {
        stopJob();
    }
    // Whatever the job still posts to the dialog goes with it; the job itself must be over first.
    thread.join();
}
