#pragma once

#include <QObject>
#include <cstdint>

#include "vorn/Pointer.h"
#include "zel_client/SwitchDecoder.h"
#include "zel_client/SwitchDecoderListener.h"
#include "zelsuite/common/ListenerRegistration.h"

// One accessory decoder of the client library as signals: the decoder's listener, which emits each port
// change it reports, on the thread that reports it (the rule of common/GuiThread.h).
class SwitchDecoderModel : public QObject, public zel_client::SwitchDecoderListener {
    Q_OBJECT

public:
    SwitchDecoderModel();
    // Leaves the decoder; a call under way is waited for.
    ~SwitchDecoderModel() override;

    // Listens to this decoder instead of the one before; null listens to none.
    void attach(vorn::Pointer<zel_client::SwitchDecoder> decoder);

    void notifyPortChanged(vorn::Pointer<zel_client::SwitchDecoder> decoder, uint32_t port,
                           uint32_t state) override;

signals:
    void portChanged(unsigned int port, unsigned int state);

private:
    ListenerRegistration<zel_client::SwitchDecoder, zel_client::SwitchDecoderListener> registration;
};
