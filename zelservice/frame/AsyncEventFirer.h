#pragma once

#include "vorn/core/Pointer.h"
#include "vorn/core/Runnable.h"
#include "zelservice/vocabulary/EventDto.h"
#include "zelservice/vocabulary/ZelServiceListener.h"

class ZelService;

// The body of a short-lived event thread: hands the event content of an answer to every listener of
// the service except the one that asked, so that the asking thread does not wait for other clients.
class AsyncEventFirer : public vorn::Runnable {
public:
    // requester may be null; it is only compared, never called.
    AsyncEventFirer(vorn::Pointer<EventDto> event, vorn::Pointer<ZelServiceListener> requester,
                    ZelService& service);
    ~AsyncEventFirer() override;

    void run() override;

private:
    vorn::Pointer<EventDto> event;
    vorn::Pointer<ZelServiceListener> requester;
    // The service joins its event threads before it stops, so it outlives this object's run.
    ZelService& service;
};
