#pragma once

#include <QGroupBox>
#include <cstdint>

#include "vorn/core/Pointer.h"
#include "zel_client/model/SwitchDecoder.h"
#include "zel_client/model/SwitchDecoderListener.h"
#include "zelsuite/keyboard/SwitchDecoderModel.h"

class QButtonGroup;
class QRadioButton;

// One accessory decoder of the keyboard: its address, a red key for port 0 and a green key for port 1.
// Holding a key switches its output on, letting it go switches it off; every press and every release
// sends its request. The key of the port the service reported last is checked, and drawn pressed while
// that output is on.
//
// Threads: slots run on the GUI thread. The decoder's changes come as signals of the panel's
// SwitchDecoderModel (common/GuiThread.h); updatePort reads the decoder when it runs.
class DecoderWidget : public QGroupBox, public zel_client::SwitchDecoderListener {
    Q_OBJECT

public:
    explicit DecoderWidget(vorn::Pointer<zel_client::SwitchDecoder> switchDecoder);
    ~DecoderWidget() override;

    // The decoder's listener operation: hands its call to the model.
    void notifyPortChanged(vorn::Pointer<zel_client::SwitchDecoder> decoder, uint32_t port,
                           uint32_t state) override;

    vorn::Pointer<zel_client::SwitchDecoder> getDecoder() const { return decoder; }
    QRadioButton* getRedButton() const { return redButton; }
    QRadioButton* getGreenButton() const { return greenButton; }

public slots:
    // Shows the decoder's last port and its state.
    void updatePort();
    void notifyRedBtnPressed();
    void notifyRedBtnReleased();
    void notifyGreenBtnPressed();
    void notifyGreenBtnReleased();

private:
    // Sends the port's state; a failure goes to the main window's log and the keys show the decoder's
    // state again.
    void sendPort(uint32_t port, uint32_t state);
    // Draws the key pressed or not, but never lifts a key the user holds: its release would then be
    // lost, and with it the request that switches the output off.
    void drawDown(QRadioButton* button, bool held, bool down);

    vorn::Pointer<zel_client::SwitchDecoder> decoder;
    QRadioButton* redButton;
    QRadioButton* greenButton;
    QButtonGroup* buttonGroup;
    // Between the key's press and its release.
    bool redHeld;
    bool greenHeld;
    // The decoder's listener; it goes first, leaving the decoder and waiting for a call under way.
    SwitchDecoderModel model;
};
