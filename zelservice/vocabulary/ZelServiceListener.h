#pragma once

#include "vorn/core/Pointer.h"

class EventDto;

// Receiver of the service's events. Events come on the thread that raised them.
class ZelServiceListener {
public:
    virtual void notifyEvent(vorn::Pointer<EventDto> event) = 0;
    virtual ~ZelServiceListener() = default;
};
