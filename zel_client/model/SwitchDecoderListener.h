#pragma once

#include <cstdint>

#include "vorn/core/Pointer.h"

namespace zel_client {

class SwitchDecoder;

// What a program hears of one accessory decoder: the port the service reported and its state, each
// time either changed. Calls that a reply causes come on the thread that made the request, those of
// events on the connector's event dispatcher thread.
class SwitchDecoderListener {
public:
    virtual void notifyPortChanged(vorn::Pointer<SwitchDecoder> decoder, uint32_t port, uint32_t state) = 0;

    virtual ~SwitchDecoderListener() = default;
};

} // namespace zel_client
