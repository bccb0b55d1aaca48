/*
 * Builds a panel whose controls send requests to one decoder and whose display is redrawn from the
 * decoder's own state. Every user slot goes through sendToDecoder, which logs a vorn::Exception
 * and then runs a show function that redraws the touched control. Decoder changes arrive as
 * LocoDecoderModel signals and land in the update slots. showDecoder runs all of these slots,
 * protocol first, because updateProtocol rebuilds the dial range and function buttons that the
 * speed and function updates write into. Code that sets the dial blocks its signals, so showing a
 * step never sends one.
 */
#include "zelsuite/traincontrol/TrainControlWidget.h"

#include <QButtonGroup>
#include <QDial>
#include <QHBoxLayout>
#include <QLCDNumber>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <functional>

#include "vorn/Exception.h"
#include "zelsuite/common/FlowLayout.h"
#include "zelsuite/common/GuiThread.h"
#include "zelsuite/common/MessageLog.h"
#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/common/TabStopButton.h"

using zel_client::LocoDecoder;

// functionGroup starts null, so the first buildFunctionButtons deletes nothing. drawnDown starts
// null because no direction button has been drawn pressed yet.
TrainControlWidget::TrainControlWidget() : QGroupBox(nullptr), functionGroup(nullptr), drawnDown(nullptr) {
    setTitle(toQString(SuiteNls::msg(SuiteNls::TRAIN_CONTROL)));
    setEnabled(false);

    forwardsButton = new QRadioButton(toQString(SuiteNls::msg(SuiteNls::FORWARDS)));
    forwardsButton->setObjectName("forwardsButton");
    rearwardsButton = new QRadioButton(toQString(SuiteNls::msg(SuiteNls::REARWARDS)));
    rearwardsButton->setObjectName("rearwardsButton");
    // Press and release are used, not clicks. Pressing the button for the other direction starts a
    // toggle impulse, and releasing sets the direction and ends it, so the impulse lasts as long
    // as the press.
    connect(forwardsButton, &QAbstractButton::pressed, this, &TrainControlWidget::notifyForwardsBtnPressed);
    connect(forwardsButton, &QAbstractButton::released, this, &TrainControlWidget::notifyForwardsBtnReleased);
    connect(rearwardsButton, &QAbstractButton::pressed, this, &TrainControlWidget::notifyRearwardsBtnPressed);
    connect(rearwardsButton, &QAbstractButton::released, this,
            &TrainControlWidget::notifyRearwardsBtnReleased);
    directionGroup = new QButtonGroup(this);
    // Exclusive, so checking one direction button unchecks the other.
    directionGroup->setExclusive(true);
    directionGroup->addButton(forwardsButton);
    directionGroup->addButton(rearwardsButton);

    toggleButton = new QPushButton(toQString(SuiteNls::msg(SuiteNls::TOGGLE)));
    toggleButton->setObjectName("toggleButton");
    // Stays hidden until updateProtocol shows it for a protocol without absolute direction.
    toggleButton->hide();
    connect(toggleButton, &QAbstractButton::pressed, this,
            &TrainControlWidget::notifyToggleImpulseBtnPressed);
    connect(toggleButton, &QAbstractButton::released, this,
            &TrainControlWidget::notifyToggleImpulseBtnReleased);

    speedDial = new QDial();
    speedDial->setObjectName("speedDial");
    // A page key moves the dial one speed step.
    speedDial->setPageStep(1);
    speedDial->setNotchesVisible(true);
    // Every value change of the dial, whether from mouse, wheel or keys, is sent as a speed step.
    // showSpeedStep and updateProtocol block the dial's signals when they set it.
    connect(speedDial, &QDial::valueChanged, this, qOverload<int>(&TrainControlWidget::notifySpeedChanged));
    speedDisplay = new QLCDNumber();
    speedDisplay->setObjectName("speedDisplay");
    // Raised segments are barely readable on today's flat styles.
    speedDisplay->setSegmentStyle(QLCDNumber::Flat);

    emergencyStopButton = new QPushButton(toQString(SuiteNls::msg(SuiteNls::EMERGENCY_STOP)));
    emergencyStopButton->setObjectName("emergencyStopButton");
    // Checkable, so the button shows whether the stop holds. clicked carries the new checked
    // state, and that state is the request.
    emergencyStopButton->setCheckable(true);
    connect(emergencyStopButton, &QAbstractButton::clicked, this,
            &TrainControlWidget::notifyEmergencyStopBtnClicked);

    functionContainer = new QWidget();
    functionContainer->setObjectName("functionContainer");
    QScrollArea* scrollArea = new QScrollArea();
    scrollArea->setFrameShape(QFrame::NoFrame);
    // Tab goes from button to button; the area itself shows no focus.
    scrollArea->setFocusPolicy(Qt::NoFocus);
    // The container takes the area's width with the horizontal bar off, so its FlowLayout wraps
    // the buttons into rows and only vertical scrolling remains.
    scrollArea->setWidgetResizable(true);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setWidget(functionContainer);

    QVBoxLayout* directionColumn = new QVBoxLayout();
    directionColumn->addWidget(forwardsButton);
    directionColumn->addWidget(rearwardsButton);
    directionColumn->addWidget(toggleButton);
    QVBoxLayout* displayColumn = new QVBoxLayout();
    displayColumn->addStretch();
    displayColumn->addWidget(speedDisplay);
    displayColumn->addStretch();
    QHBoxLayout* topRow = new QHBoxLayout();
    topRow->addLayout(directionColumn);
    topRow->addWidget(speedDial);
    topRow->addLayout(displayColumn);
    topRow->addStretch();
    topRow->addWidget(emergencyStopButton);
    QVBoxLayout* outer = new QVBoxLayout();
    outer->addLayout(topRow);
    outer->addWidget(scrollArea, 1);
    setLayout(outer);

    // The keyboard reaches the controls in the order they are seen.
    setTabOrder(forwardsButton, rearwardsButton);
    setTabOrder(rearwardsButton, toggleButton);
    setTabOrder(toggleButton, speedDial);
    // buildFunctionButtons places the function buttons after the emergency stop in this chain once
    // they exist.
    setTabOrder(speedDial, emergencyStopButton);

    // protocolChanged redraws the whole panel, because the dial range, function buttons and
    // direction controls all follow the protocol.
    connect(&model, &LocoDecoderModel::speedChanged, this, &TrainControlWidget::updateSpeed);
    connect(&model, &LocoDecoderModel::emergencyStopChanged, this, &TrainControlWidget::updateEmergencyStop);
    connect(&model, &LocoDecoderModel::toggleImpulseChanged, this, &TrainControlWidget::updateToggleImpulse);
    // qOverload picks the one-argument updateFunction, which matches the signal's functionId.
    connect(&model, &LocoDecoderModel::functionChanged, this,
            qOverload<unsigned int>(&TrainControlWidget::updateFunction));
    connect(&model, &LocoDecoderModel::protocolChanged, this, &TrainControlWidget::showDecoder);
}

TrainControlWidget::~TrainControlWidget() = default;

QPushButton* TrainControlWidget::getFunctionButton(int index) const {
    if (index < 0 || index >= functionButtons.size()) {
        return nullptr;
    }
    // Dereferences the array element to its Pointer, then takes the raw QPushButton out of it.
    return (*functionButtons[index]).operator->();
}

void TrainControlWidget::setLocoDecoder(vorn::Pointer<LocoDecoder> newDecoder) {
    assertGuiThread("TrainControlWidget::setLocoDecoder");
    decoder = newDecoder;
    // Attaching before showDecoder reads the state means any change reported after that read still
    // arrives as a signal.
    model.attach(decoder);
    showDecoder();
    // A null decoder also passes through: each update returns early and sendToDecoder sends
    // nothing, yet the panel is enabled.
    setEnabled(true);
}

void TrainControlWidget::showDecoder() {
    // updateProtocol must run first; it resets the dial and rebuilds the buttons that the later
    // updates fill.
    updateProtocol();
    updateSpeed();
    updateEmergencyStop();
    updateToggleImpulse();
    updateFunction();
}

// ---- listener calls: any thread ----

void TrainControlWidget::notifySpeedChanged(vorn::Pointer<LocoDecoder> changed, uint32_t speedStep,
                                            LocoDecoder::LocoDirection direction) {
    // The panel is itself a listener, but it hands each call to the model, whose signals reach the
    // update slots.
    model.notifySpeedChanged(changed, speedStep, direction);
}

void TrainControlWidget::notifyEmergencyStopChanged(vorn::Pointer<LocoDecoder> changed, bool on) {
    model.notifyEmergencyStopChanged(changed, on);
}

void TrainControlWidget::notifyToggleImpulseChanged(vorn::Pointer<LocoDecoder> changed, bool on) {
    model.notifyToggleImpulseChanged(changed, on);
}

void TrainControlWidget::notifyFunctionChanged(vorn::Pointer<LocoDecoder> changed, uint32_t functionId,
                                               uint32_t value) {
    model.notifyFunctionChanged(changed, functionId, value);
}

void TrainControlWidget::notifyProtocolChanged(vorn::Pointer<LocoDecoder> changed,
                                               vorn::Pointer<zel_client::LocoProtocol> protocol) {
    model.notifyProtocolChanged(changed, protocol);
}

// ---- user actions ----

void TrainControlWidget::sendToDecoder(const std::function<void()>& request,
                                       const std::function<void()>& show) {
    // Without a decoder a user action does nothing, and no show runs either.
    if (decoder.isNull()) {
        return;
    }
    try {
        // Only vorn::Exception is caught. show then redraws the control from the decoder, so a
        // refused request is not left on display.
        request();
    } catch (const vorn::Exception& e) {
        MessageLog::post(MessageLog::MESSAGE_ERROR, MessageLog::SOURCE_ZEL, e.getMessage());
        show();
    }
}

void TrainControlWidget::notifySpeedChanged(int value) {
    assertGuiThread("TrainControlWidget::notifySpeedChanged");
    // The display follows the dial before the request goes out; on a failure, updateSpeed sets
    // both back.
    speedDisplay->display(value);
    // The request runs inside sendToDecoder, so the captured value is still alive when it is read.
    sendToDecoder([&] { decoder->setSpeedStep(static_cast<uint32_t>(value)); }, [this] { updateSpeed(); });
}

void TrainControlWidget::notifyEmergencyStopBtnClicked(bool checked) {
    assertGuiThread("TrainControlWidget::notifyEmergencyStopBtnClicked");
    // checked is the button's state after the click; on a failure, updateEmergencyStop resets both
    // the button and the dial.
    sendToDecoder([&] { decoder->setEmergencyStop(checked); }, [this] { updateEmergencyStop(); });
}

void TrainControlWidget::notifyToggleImpulseBtnPressed() {
    assertGuiThread("TrainControlWidget::notifyToggleImpulseBtnPressed");
    // The impulse is held from press to release, so it lasts as long as the user holds the button.
    sendToDecoder([this] { decoder->setToggleImpulse(true); }, [this] { updateToggleImpulse(); });
}

void TrainControlWidget::notifyToggleImpulseBtnReleased() {
    assertGuiThread("TrainControlWidget::notifyToggleImpulseBtnReleased");
    sendToDecoder([this] { decoder->setToggleImpulse(false); }, [this] { updateToggleImpulse(); });
}

void TrainControlWidget::pressDirection(LocoDecoder::LocoDirection value) {
    sendToDecoder(
        [&] {
            // For example, with the decoder going forwards, pressing rearwards starts the impulse.
            // Pressing forwards sends nothing here.
            if (decoder->getDirection() != value) {
                decoder->setToggleImpulse(true);
            }
        },
        [this] { updateSpeed(); });
}

void TrainControlWidget::releaseDirection(LocoDecoder::LocoDirection value) {
    sendToDecoder(
        [&] {
            // Runs on every release, even one whose press sent nothing: the direction is set
            // first, then the impulse is ended.
            decoder->setDirection(value);
            decoder->setToggleImpulse(false);
        },
        [this] { updateSpeed(); });
}

void TrainControlWidget::notifyForwardsBtnPressed() {
    assertGuiThread("TrainControlWidget::notifyForwardsBtnPressed");
    pressDirection(LocoDecoder::DIRECTION_FORWARDS);
}

void TrainControlWidget::notifyForwardsBtnReleased() {
    assertGuiThread("TrainControlWidget::notifyForwardsBtnReleased");
    releaseDirection(LocoDecoder::DIRECTION_FORWARDS);
}

void TrainControlWidget::notifyRearwardsBtnPressed() {
    assertGuiThread("TrainControlWidget::notifyRearwardsBtnPressed");
    pressDirection(LocoDecoder::DIRECTION_REARWARDS);
}

void TrainControlWidget::notifyRearwardsBtnReleased() {
    assertGuiThread("TrainControlWidget::notifyRearwardsBtnReleased");
    releaseDirection(LocoDecoder::DIRECTION_REARWARDS);
}

void TrainControlWidget::notifyFunctionBtnClicked(int id) {
    assertGuiThread("TrainControlWidget::notifyFunctionBtnClicked");
    QPushButton* button = getFunctionButton(id);
    // A click whose id names no button in the current array is dropped.
    if (button == nullptr) {
        return;
    }
    const uint32_t functionId = static_cast<uint32_t>(id);
    // After a click, isChecked already holds the new state; it is sent as 1 or 0.
    sendToDecoder([&] { decoder->setFunction(functionId, button->isChecked() ? 1 : 0); },
                  [&] { updateFunction(functionId); });
}

// ---- the decoder's state ----

void TrainControlWidget::updateSpeed() {
    assertGuiThread("TrainControlWidget::updateSpeed");
    if (decoder.isNull()) {
        return;
    }
    showSpeedStep();
    // Direction buttons are set only for absolute-direction protocols; for the others the toggle
    // button stands in and no direction is shown.
    if (decoder->getProtocol()->isAbsoluteDirection()) {
        switch (decoder->getDirection()) {
        // An unknown direction is shown as forwards.
        case LocoDecoder::DIRECTION_NONE:
        case LocoDecoder::DIRECTION_FORWARDS:
            forwardsButton->setChecked(true);
            break;
        case LocoDecoder::DIRECTION_REARWARDS:
            rearwardsButton->setChecked(true);
            break;
        }
        // press is true here, so a running impulse may now draw the newly checked button down.
        showDirectionImpulse(true);
    }
}

void TrainControlWidget::showSpeedStep() {
    // While an emergency stop holds, the locomotive stands whatever step the service keeps for it; the
    // dial waits until the stop is released.
    const bool stopped = decoder->isEmergencyStop();
    // For example, step 14 under an emergency stop shows 0 and disables the dial. When the stop is
    // released, updateEmergencyStop shows 14 again.
    const int step = stopped ? 0 : static_cast<int>(decoder->getSpeedStep());
    {
        // Showing the decoder's step is no request to change it.
        const QSignalBlocker blocker(speedDial);
        speedDial->setValue(step);
    }
    speedDial->setEnabled(!stopped);
    speedDisplay->display(step);
}

// updateToggleImpulse calls this with press false, which can only release a button. A started
// impulse is drawn on the next updateSpeed.
void TrainControlWidget::showDirectionImpulse(bool press) {
    QAbstractButton* checked = directionGroup->checkedButton();
    // The impulse counts here only for absolute-direction protocols; for the others the toggle
    // button shows it.
    const bool impulse = decoder->isToggleImpulse() && decoder->getProtocol()->isAbsoluteDirection();
    // A button drawn down earlier is released when the impulse ends, or on a press pass where
    // another button is now checked. For example, with forwards drawn and the decoder now
    // reporting rearwards, forwards is released and rearwards is drawn, so at most one button is
    // drawn down.
    if (drawnDown != nullptr && (!impulse || (press && drawnDown != checked))) {
        drawnDown->setDown(false);
        drawnDown = nullptr;
    }
    // A button the user holds is left to the user.
    if (press && impulse && checked != nullptr && drawnDown == nullptr && !checked->isDown()) {
        checked->setDown(true);
        drawnDown = checked;
    }
}

void TrainControlWidget::updateEmergencyStop() {
    assertGuiThread("TrainControlWidget::updateEmergencyStop");
    if (decoder.isNull()) {
        return;
    }
    emergencyStopButton->setChecked(decoder->isEmergencyStop());
    // The dial depends on the stop, so it is redrawn with it.
    showSpeedStep();
}

void TrainControlWidget::updateToggleImpulse() {
    assertGuiThread("TrainControlWidget::updateToggleImpulse");
    if (decoder.isNull()) {
        return;
    }
    // setDown only draws the button and emits no pressed or released signal, so no impulse is
    // sent.
    toggleButton->setDown(decoder->isToggleImpulse());
    showDirectionImpulse(false);
}

void TrainControlWidget::updateFunction(unsigned int id) {
    assertGuiThread("TrainControlWidget::updateFunction");
    QPushButton* button = getFunctionButton(static_cast<int>(id));
    // The protocol check skips ids the decoder's current protocol no longer has, until the rebuild
    // runs.
    if (decoder.isNull() || button == nullptr || id >= decoder->getProtocol()->getMaxFunctions()) {
        return;
    }
    try {
        // Any nonzero value shows as checked. setChecked emits no click, so idClicked sends
        // nothing back.
        button->setChecked(decoder->getFunction(id) != 0);
    } catch (const vorn::Exception&) {
        // The decoder switched its protocol meanwhile; the rebuild it posted shows the new table.
    }
}

void TrainControlWidget::updateFunction() {
    assertGuiThread("TrainControlWidget::updateFunction");
    // Covers exactly the buttons that exist now, whatever the decoder's protocol says.
    for (int id = 0; id < functionButtons.size(); ++id) {
        updateFunction(static_cast<unsigned int>(id));
    }
}

void TrainControlWidget::updateProtocol() {
    assertGuiThread("TrainControlWidget::updateProtocol");
    if (decoder.isNull()) {
        return;
    }
    vorn::Pointer<zel_client::LocoProtocol> protocol = decoder->getProtocol();
    // For example, address 3 gives the panel's title followed by " (<protocol id>/3)".
    setTitle(toQString(SuiteNls::msg(SuiteNls::TRAIN_CONTROL) + " (" + protocol->getId() + "/" +
                       std::to_string(decoder->getAddress()) + ")"));
    {
        // Preparing the display sends nothing; updateSpeed shows the decoder's step.
        const QSignalBlocker blocker(speedDial);
        speedDial->setValue(0);
        // The dial runs from 0 to the protocol's maximum speed step.
        speedDial->setRange(0, static_cast<int>(protocol->getMaxSpeedStep()));
    }
    buildFunctionButtons(protocol->getMaxFunctions());
    const bool absolute = protocol->isAbsoluteDirection();
    // Any button drawn down is released and forgotten before the direction buttons may be hidden.
    if (drawnDown != nullptr) {
        drawnDown->setDown(false);
        drawnDown = nullptr;
    }
    // Absolute direction shows the two direction buttons; any other protocol shows only the toggle
    // button.
    forwardsButton->setVisible(absolute);
    rearwardsButton->setVisible(absolute);
    toggleButton->setVisible(!absolute);
}

void TrainControlWidget::buildFunctionButtons(uint32_t count) {
    // The old layout has to go before the setLayout below, since Qt does not set a layout on a
    // widget that already has one.
    delete functionContainer->layout();
    delete functionGroup;
    FlowLayout* layout = new FlowLayout(0);
    functionGroup = new QButtonGroup(functionContainer);
    // Not exclusive, so each function switches on and off independently.
    functionGroup->setExclusive(false);
    // idClicked passes the button's id, which is its function number.
    connect(functionGroup, &QButtonGroup::idClicked, this, &TrainControlWidget::notifyFunctionBtnClicked);

    const int32_t size = static_cast<int32_t>(count);
    functionButtons =
        vorn::DynamicPointer<vorn::Pointer<QPushButton>>(new vorn::Pointer<QPushButton>[size], size);
    for (int32_t i = 0; i < size; ++i) {
        // Labels follow the index; for example, count 3 gives F0, F1 and F2 with ids 0 to 2.
        QPushButton* button = new TabStopButton(QStringLiteral("F%1").arg(i));
        button->setCheckable(true);
        *functionButtons[i] = vorn::DynamicPointer<QPushButton>(button);
        functionGroup->addButton(button, i);
        layout->addWidget(button);
    }
    functionContainer->setLayout(layout);
    // The new buttons follow the emergency stop in the keyboard's order, in their number's order.
    QWidget* previous = emergencyStopButton;
    for (int32_t i = 0; i < size; ++i) {
        // For example, with three buttons the tab chain runs emergency stop, F0, F1, F2.
        setTabOrder(previous, getFunctionButton(i));
        previous = getFunctionButton(i);
    }
}
