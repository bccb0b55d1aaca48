#pragma once

#include "vorn/core/Pointer.h"

// What the port link delivers: the control program's bytes and the line events. Called on the link's
// reader threads under the link's listener lock, so deliveries never overlap.
class VandrelListener {
public:
    virtual ~VandrelListener() = default;

    // length bytes arrived; they are the first length bytes of data, which the next read overwrites:
    // take what is needed before returning. length may be 0.
    virtual void notifyData(vorn::Pointer<char> data, unsigned int length) = 0;
    virtual void notifyEventBreak(bool on) = 0;
    virtual void notifyEventClientOpened() = 0;
    virtual void notifyEventClientClosed() = 0;
};
