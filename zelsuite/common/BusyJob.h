#pragma once

#include <QString>
#include <functional>

#include "vorn/core/Pointer.h"
#include "vorn/core/Runnable.h"

class QProgressDialog;
class QWidget;

// Requests to a service made for the user, run on the GUI thread or on a thread of its own behind a
// busy dialog. It catches every failure and logs it as one row, and in every case ends its dialog
// through a call queued to the GUI thread; it touches no widget itself.
class BusyJob : public vorn::Runnable {
public:
    // dialog: a BusyDialog, null when the job runs on the GUI thread.
    explicit BusyJob(QProgressDialog* dialog);
    ~BusyJob() override;

    void run() override;

    // Runs a job on the GUI thread, or, with a busy text, on a thread of its own while a busy dialog with
    // that text and the title holds the GUI; returns when the job has ended. A stop text lets the user
    // stop the dialog: then stopJob runs before the job's thread is joined.
    static void perform(QWidget* parent, const QString& title, const QString& busyText,
                        const QString& stopText,
                        const std::function<vorn::Pointer<BusyJob>(QProgressDialog*)>& make,
                        const std::function<void()>& stopJob = std::function<void()>());

protected:
    // The requests; a vorn::Exception is the service's failure, anything else the suite's.
    virtual void execute() = 0;
    QProgressDialog* progressDialog;
};
