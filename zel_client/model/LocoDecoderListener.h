#pragma once

#include <cstdint>

#include "vorn/core/Pointer.h"
#include "zel_client/model/LocoDecoder.h"

namespace zel_client {

class LocoProtocol;

// What a program hears of one locomotive: each value the service reported that differs from the one
// before. Calls that a reply causes come on the thread that made the request, those of events on the
// connector's event dispatcher thread. A listener may call the decoder's setters from its call.
class LocoDecoderListener {
public:
    // The speed step or the direction changed; both are given as they are now.
    virtual void notifySpeedChanged(vorn::Pointer<LocoDecoder> decoder, uint32_t speedStep,
                                    LocoDecoder::LocoDirection direction) = 0;
    virtual void notifyEmergencyStopChanged(vorn::Pointer<LocoDecoder> decoder, bool emergencyStop) = 0;
    virtual void notifyToggleImpulseChanged(vorn::Pointer<LocoDecoder> decoder, bool toggleImpulse) = 0;
    virtual void notifyFunctionChanged(vorn::Pointer<LocoDecoder> decoder, uint32_t functionId,
                                       uint32_t value) = 0;
    // The decoder now drives the locomotive in another protocol of its family; its state is reset.
    virtual void notifyProtocolChanged(vorn::Pointer<LocoDecoder> decoder,
                                       vorn::Pointer<LocoProtocol> protocol) = 0;

    virtual ~LocoDecoderListener() = default;
};

} // namespace zel_client
