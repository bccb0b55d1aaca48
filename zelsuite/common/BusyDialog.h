#pragma once

#include <QProgressDialog>
#include <QString>

class QCloseEvent;

// The modal busy indicator of a job that runs on its own thread; the job ends it with finish(). Without
// a stop text the user cannot end it: no cancel button, Escape and the window's close do nothing. With
// one, the button and Escape end it as stopped, and the caller stops the job.
class BusyDialog : public QProgressDialog {
    Q_OBJECT

public:
    BusyDialog(const QString& title, const QString& text, const QString& stopText, QWidget* parent);
    ~BusyDialog() override;

    bool isFinished() const { return finished; }
    bool isStopped() const { return stopped; }

public slots:
    // Called by the job, queued to the GUI thread; ends exec(), even when the job ended before the
    // dialog was shown.
    void finish();
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void stop();

private:
    bool stoppable;
    bool finished;
    bool stopped;
};
