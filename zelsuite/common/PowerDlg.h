#pragma once

#include <QWidget>

#include "vorn/Logger.h"
#include "vorn/Pointer.h"
#include "zel_client/FunctionGroupPower.h"
#include "zel_client/FunctionGroupPowerListener.h"

class QAbstractButton;
class QButtonGroup;
class QPushButton;

// The track power of one digital system: "stop" and "go", switching the power through the system's
// power group and always showing the state the client library learned last; short circuits go to the
// main window's log. Embedded by the control dialogs of a system with a power group.
//
// Threads: the listener calls come on the connection's event dispatcher, or on the GUI thread while
// this control's own request is answered; they only invoke their slot by name, which then runs on the
// GUI thread.
class PowerDlg : public QWidget, public zel_client::FunctionGroupPowerListener {
    Q_OBJECT

public:
    explicit PowerDlg(vorn::Pointer<zel_client::FunctionGroupPower> powerGroup);
    // Leaves the group's listeners; a call under way is waited for.
    ~PowerDlg() override;

    void notifyPowerChanged(bool on) override;
    void notifyShortCircuit(bool on) override;

    QPushButton* getStopButton() const { return stopButton; }
    QPushButton* getGoButton() const { return goButton; }

public slots:
    void notifyButtonClicked(QAbstractButton* button);
    // Checks "go" when the group knows the power on, else "stop".
    void updatePower();

private:
    static vorn::Logger logger;

    vorn::Pointer<zel_client::FunctionGroupPower> powerGroup;
    QPushButton* goButton;
    QPushButton* stopButton;
    QButtonGroup* buttonGroup;
};
