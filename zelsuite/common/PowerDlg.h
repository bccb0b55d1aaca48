#pragma once

#include <QWidget>

#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"
#include "zel_client/model/FunctionGroupPower.h"
#include "zel_client/model/FunctionGroupPowerListener.h"
#include "zelsuite/common/PowerModel.h"

class QAbstractButton;
class QButtonGroup;
class QPushButton;

// The track power of one digital system: "stop" and "go", switching the power through the system's
// power group and always showing the state the client library learned last; short circuits go to the
// message log. Embedded by the control dialogs of a system with a power group.
//
// Threads: GUI thread. The group's changes come as signals of the control's PowerModel (GuiThread.h).
class PowerDlg : public QWidget, public zel_client::FunctionGroupPowerListener {
    Q_OBJECT

public:
    explicit PowerDlg(vorn::Pointer<zel_client::FunctionGroupPower> powerFunctionGroup);
    ~PowerDlg() override;

    // The group's listener operations: each hands its call to the model.
    void notifyPowerChanged(bool on) override;
    void notifyShortCircuit(bool on) override;

    QPushButton* getStopButton() const { return stopButton; }
    QPushButton* getGoButton() const { return goButton; }

public slots:
    void notifyButtonClicked(QAbstractButton* button);
    // Checks "go" when the group knows the power on, else "stop".
    void updatePower();

private slots:
    // A short circuit that began is one notice of the system in the log.
    void showShortCircuit(bool on);

private:
    static vorn::Logger logger;

    vorn::Pointer<zel_client::FunctionGroupPower> powerGroup;
    QPushButton* goButton;
    QPushButton* stopButton;
    QButtonGroup* buttonGroup;
    // The group's listener; it goes first, leaving the group and waiting for a call under way.
    PowerModel model;
};
