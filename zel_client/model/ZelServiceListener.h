#pragma once

#include "vorn/core/Pointer.h"
#include "zel_client/errors/CommunicationException.h"

namespace zel_client {

// What a program hears of its connection to a ZelService.
class ZelServiceListener {
public:
    // The connection has just been opened, before the system list is read; on the thread that called
    // connect().
    virtual void notifyConnect() = 0;
    // The connection has ended: closed by this side, by the service or after a failure.
    virtual void notifyDisconnect() = 0;
    // The connection failed; notifyDisconnect follows.
    virtual void notifyCommunicationException(vorn::Pointer<vorn::CommunicationException> e) = 0;

    virtual ~ZelServiceListener() = default;
};

} // namespace zel_client
