#pragma once

#include <QGroupBox>
#include <cstdint>
#include <functional>

#include "vorn/Pointer.h"
#include "zel_client/LocoDecoder.h"
#include "zel_client/LocoDecoderListener.h"
#include "zel_client/LocoProtocol.h"
#include "zelsuite/traincontrol/LocoDecoderModel.h"

class QAbstractButton;
class QButtonGroup;
class QDial;
class QLCDNumber;
class QPushButton;
class QRadioButton;
class QScrollArea;

// The panel that drives one locomotive: speed dial with its display, direction or toggle impulse,
// emergency stop and one button per decoder function. Every user action goes to the decoder; the
// panel shows what the decoder knows, whoever changed it.
//
// Threads: slots and setLocoDecoder run on the GUI thread. The decoder's changes come as signals of the
// panel's LocoDecoderModel (common/GuiThread.h); the slots read the decoder when they run.
class TrainControlWidget : public QGroupBox, public zel_client::LocoDecoderListener {
    Q_OBJECT

public:
    // Disabled until the first decoder is set.
    TrainControlWidget();
    // Leaves the decoder's listeners.
    ~TrainControlWidget() override;

    // Moves the model's registration to the decoder and shows it; the failures of reading its state
    // leave here.
    void setLocoDecoder(vorn::Pointer<zel_client::LocoDecoder> decoder);
    vorn::Pointer<zel_client::LocoDecoder> getLocoDecoder() const { return decoder; }

    // The decoder's listener operations: each hands its call to the model.
    void notifySpeedChanged(vorn::Pointer<zel_client::LocoDecoder> decoder, uint32_t speedStep,
                            zel_client::LocoDecoder::LocoDirection direction) override;
    void notifyEmergencyStopChanged(vorn::Pointer<zel_client::LocoDecoder> decoder,
                                    bool emergencyStop) override;
    void notifyToggleImpulseChanged(vorn::Pointer<zel_client::LocoDecoder> decoder,
                                    bool toggleImpulse) override;
    void notifyFunctionChanged(vorn::Pointer<zel_client::LocoDecoder> decoder, uint32_t functionId,
                               uint32_t value) override;
    void notifyProtocolChanged(vorn::Pointer<zel_client::LocoDecoder> decoder,
                               vorn::Pointer<zel_client::LocoProtocol> protocol) override;

    int getFunctionButtonCount() const { return functionButtons.size(); }
    // Null for an index out of range.
    QPushButton* getFunctionButton(int index) const;

public slots:
    // User actions: each sends to the decoder, and on a failure logs it and shows the decoder's state.
    void notifySpeedChanged(int value);
    void notifyEmergencyStopBtnClicked(bool checked);
    void notifyToggleImpulseBtnPressed();
    void notifyToggleImpulseBtnReleased();
    void notifyForwardsBtnPressed();
    void notifyForwardsBtnReleased();
    void notifyRearwardsBtnPressed();
    void notifyRearwardsBtnReleased();
    void notifyFunctionBtnClicked(int id);

    // The decoder's state shown again.
    void updateSpeed();
    void updateEmergencyStop();
    void updateToggleImpulse();
    // Nothing for an id without a button (a protocol change is under way).
    void updateFunction(unsigned int id);
    void updateFunction();
    // Title, dial range, function buttons and direction controls for the decoder's protocol; sends
    // nothing.
    void updateProtocol();

private slots:
    // The whole panel for the decoder: protocol, speed, emergency stop, toggle impulse, functions.
    void showDecoder();

private:
    void buildFunctionButtons(uint32_t count);
    // The dial and the display show the decoder's step, 0 while its emergency stop holds; the dial
    // takes no step then.
    void showSpeedStep();
    // Presses the direction towards value: the toggle impulse is held while the button is.
    void pressDirection(zel_client::LocoDecoder::LocoDirection value);
    void releaseDirection(zel_client::LocoDecoder::LocoDirection value);
    // The checked direction button is drawn pressed while the toggle impulse lasts (press: drawn now
    // where it is not yet) and released when it ends.
    void showDirectionImpulse(bool press);
    // Runs the request when a decoder is set; a failure goes to the main window's log, and show then
    // puts the control back to the decoder's state.
    void sendToDecoder(const std::function<void()>& request, const std::function<void()>& show);

    QWidget* functionContainer;
    QPushButton* emergencyStopButton;
    QPushButton* toggleButton;
    QDial* speedDial;
    QLCDNumber* speedDisplay;
    QButtonGroup* directionGroup;
    QRadioButton* forwardsButton;
    QRadioButton* rearwardsButton;
    QButtonGroup* functionGroup;
    vorn::Pointer<vorn::Pointer<QPushButton>> functionButtons;
    vorn::Pointer<zel_client::LocoDecoder> decoder;
    // The direction button that showDirectionImpulse drew pressed; only that one is released again, so
    // a button the user holds keeps its press.
    QAbstractButton* drawnDown;
    // The decoder's listener; it goes first, so no change of the decoder reaches a panel in pieces.
    LocoDecoderModel model;
};
