#pragma once

#include <QProgressDialog>
#include <QString>

class QCloseEvent;

// The modal busy indicator shown while the driver installer runs. The user cannot end it: it has no
// cancel button, Escape and closing the window do nothing; only the job's finish() closes it.
class InstallerBusyDialog : public QProgressDialog {
    Q_OBJECT

public:
    InstallerBusyDialog(const QString& title, const QString& text, QWidget* parent);
    ~InstallerBusyDialog() override;

    bool isFinished() const { return finished; }

public slots:
    // Called by the job, queued to the GUI thread; ends exec(), even when the job ended before the
    // dialog was shown.
    void finish();
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool finished;
};
