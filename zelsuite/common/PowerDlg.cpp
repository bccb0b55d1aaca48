#include "zelsuite/common/PowerDlg.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

#include "vorn/core/Exception.h"
#include "zel_client/model/DigitalSystem.h"
#include "zelsuite/common/GuiThread.h"
#include "zelsuite/common/MessageLog.h"
#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/common/TabStopButton.h"

vorn::Logger PowerDlg::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "PowerDlg");

PowerDlg::PowerDlg(vorn::Pointer<zel_client::FunctionGroupPower> powerFunctionGroup)
    : QWidget(nullptr), powerGroup(powerFunctionGroup) {
    stopButton = new TabStopButton(toQString(SuiteNls::msg(SuiteNls::STOP)));
    stopButton->setObjectName("stopButton");
    stopButton->setCheckable(true);
    goButton = new TabStopButton(toQString(SuiteNls::msg(SuiteNls::GO)));
    goButton->setObjectName("goButton");
    goButton->setCheckable(true);

    buttonGroup = new QButtonGroup(this);
    buttonGroup->setExclusive(true);
    connect(buttonGroup, &QButtonGroup::buttonClicked, this, &PowerDlg::notifyButtonClicked);
    buttonGroup->addButton(stopButton);
    buttonGroup->addButton(goButton);

    QHBoxLayout* layout = new QHBoxLayout();
    // Sits in another dialog's row: no frame of its own.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stopButton);
    layout->addWidget(goButton);

    connect(&model, &PowerModel::powerChanged, this, &PowerDlg::updatePower);
    connect(&model, &PowerModel::shortCircuit, this, &PowerDlg::showShortCircuit);
    model.attach(powerFunctionGroup);
    updatePower();
    setLayout(layout);
}

PowerDlg::~PowerDlg() = default;

void PowerDlg::updatePower() {
    assertGuiThread("PowerDlg::updatePower");
    (powerGroup->isPower() ? goButton : stopButton)->setChecked(true);
}

void PowerDlg::notifyButtonClicked(QAbstractButton* button) {
    assertGuiThread("PowerDlg::notifyButtonClicked");
    if (button != stopButton && button != goButton) {
        return;
    }
    try {
        powerGroup->setPower(button == goButton);
    } catch (const vorn::Exception& e) {
        MessageLog::post(MessageLog::MESSAGE_ERROR, MessageLog::SOURCE_ZEL, e.getMessage());
        updatePower();
    }
}

void PowerDlg::notifyPowerChanged(bool on) {
    model.notifyPowerChanged(on);
}

void PowerDlg::notifyShortCircuit(bool on) {
    model.notifyShortCircuit(on);
}

void PowerDlg::showShortCircuit(bool on) {
    if (on) {
        MessageLog::postShortCircuit(static_cast<int>(powerGroup->getSystem()->getSystemType()));
    }
}
