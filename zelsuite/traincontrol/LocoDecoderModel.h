#pragma once

#include <QObject>
#include <cstdint>

#include "vorn/Pointer.h"
#include "zel_client/LocoDecoder.h"
#include "zel_client/LocoDecoderListener.h"
#include "zel_client/LocoProtocol.h"
#include "zelsuite/common/ListenerRegistration.h"

// One locomotive decoder of the client library as signals: the decoder's listener, which emits each
// change it reports, on the thread that reports it (the rule of common/GuiThread.h).
class LocoDecoderModel : public QObject, public zel_client::LocoDecoderListener {
    Q_OBJECT

public:
    LocoDecoderModel();
    // Leaves the decoder; a call under way is waited for.
    ~LocoDecoderModel() override;

    // Listens to this decoder instead of the one before; null listens to none.
    void attach(vorn::Pointer<zel_client::LocoDecoder> decoder);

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

signals:
    // direction: 1 forwards, 2 rearwards, 0 while none is known.
    void speedChanged(unsigned int speedStep, int direction);
    void emergencyStopChanged(bool on);
    void toggleImpulseChanged(bool on);
    void functionChanged(unsigned int functionId, unsigned int value);
    // The decoder speaks another protocol: speed range, functions and direction controls change with it.
    void protocolChanged();

private:
    ListenerRegistration<zel_client::LocoDecoder, zel_client::LocoDecoderListener> registration;
};
