/*
 * Shows one accessory decoder as two exclusive radio keys and turns key presses into port
 * requests. A press or release sets that key's held flag and calls sendPort. The decoder's changes
 * reach updatePort through the model's portChanged signal. updatePort checks the key of the last
 * port and draws it down while the state is on. drawDown consults the held flags, so a redraw
 * never lifts a key the user still holds.
 */
#include "zelsuite/keyboard/DecoderWidget.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

#include "vorn/core/Exception.h"
#include "zelsuite/common/GuiThread.h"
#include "zelsuite/common/MessageLog.h"
#include "zelsuite/common/QtText.h"

DecoderWidget::DecoderWidget(vorn::Pointer<zel_client::SwitchDecoder> switchDecoder)
    : QGroupBox(nullptr), decoder(switchDecoder), redHeld(false), greenHeld(false) {
    setTitle(QString::number(switchDecoder->getAddress()));
    redButton = new QRadioButton(QStringLiteral("r"));
    redButton->setObjectName("redButton");
    greenButton = new QRadioButton(QStringLiteral("g"));
    greenButton->setObjectName("greenButton");
    connect(redButton, &QAbstractButton::pressed, this, &DecoderWidget::notifyRedBtnPressed);
    connect(redButton, &QAbstractButton::released, this, &DecoderWidget::notifyRedBtnReleased);
    connect(greenButton, &QAbstractButton::pressed, this, &DecoderWidget::notifyGreenBtnPressed);
    connect(greenButton, &QAbstractButton::released, this, &DecoderWidget::notifyGreenBtnReleased);
    buttonGroup = new QButtonGroup(this);
    buttonGroup->setExclusive(true);
    buttonGroup->addButton(redButton);
    buttonGroup->addButton(greenButton);

    QVBoxLayout* layout = new QVBoxLayout();
    layout->addWidget(redButton);
    layout->addWidget(greenButton);
    setLayout(layout);

    // The signal is connected before the model attaches to the decoder, so any change after
    // attaching reaches updatePort; the explicit call then draws the state as it stands now.
    connect(&model, &SwitchDecoderModel::portChanged, this, &DecoderWidget::updatePort);
    model.attach(switchDecoder);
    updatePort();
}

DecoderWidget::~DecoderWidget() = default;

void DecoderWidget::notifyPortChanged(vorn::Pointer<zel_client::SwitchDecoder> changed, uint32_t port,
                                      uint32_t state) {
    model.notifyPortChanged(changed, port, state);
}

void DecoderWidget::drawDown(QRadioButton* button, bool held, bool down) {
    // Pressing a key down always applies; lifting it is skipped while it is held. E.g. red held
    // and port 1 reported on: red stays down and green is drawn down as well.
    if (down || !held) {
        button->setDown(down);
    }
}

void DecoderWidget::updatePort() {
    assertGuiThread("DecoderWidget::updatePort");
    vorn::Pointer<unsigned int> lastPort = decoder->getLastPort();
    const bool on = decoder->getPortState() != 0;
    // Only ports 0 and 1 have keys; a null last port or any other number falls through to clearing
    // both keys.
    if (!lastPort.isNull() && (*lastPort == 0 || *lastPort == 1)) {
        const bool red = *lastPort == 0;
        (red ? redButton : greenButton)->setChecked(true);
        drawDown(redButton, redHeld, red && on);
        drawDown(greenButton, greenHeld, !red && on);
        return;
    }
    // An exclusive group keeps one key checked; no port known checks none.
    buttonGroup->setExclusive(false);
    redButton->setChecked(false);
    greenButton->setChecked(false);
    buttonGroup->setExclusive(true);
    drawDown(redButton, redHeld, false);
    drawDown(greenButton, greenHeld, false);
}

void DecoderWidget::sendPort(uint32_t port, uint32_t state) {
    try {
        decoder->setPort(port, state, 0);
    } catch (const vorn::Exception& e) {
        MessageLog::post(MessageLog::MESSAGE_ERROR, MessageLog::SOURCE_ZEL, e.getMessage());
        updatePort();
    }
}

void DecoderWidget::notifyRedBtnPressed() {
    assertGuiThread("DecoderWidget::notifyRedBtnPressed");
    redHeld = true;
    // Port 0 with state 1 switches the red output on; the matching release sends state 0.
    sendPort(0, 1);
}

void DecoderWidget::notifyRedBtnReleased() {
    assertGuiThread("DecoderWidget::notifyRedBtnReleased");
    // Qt also reports a key drawn pressed as released when the page is disabled: no user's release.
    if (!redHeld) {
        return;
    }
    redHeld = false;
    sendPort(0, 0);
}

void DecoderWidget::notifyGreenBtnPressed() {
    assertGuiThread("DecoderWidget::notifyGreenBtnPressed");
    greenHeld = true;
    sendPort(1, 1);
}

void DecoderWidget::notifyGreenBtnReleased() {
    assertGuiThread("DecoderWidget::notifyGreenBtnReleased");
    // Qt also reports a key drawn pressed as released when the page is disabled: no user's release.
    if (!greenHeld) {
        return;
    }
    greenHeld = false;
    sendPort(1, 0);
}
