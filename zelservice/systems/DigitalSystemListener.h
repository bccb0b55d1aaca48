#pragma once

#include "vorn/core/Pointer.h"

class EventDto;

// Receiver of the events that a digital system raises. Called on the thread that raised the event,
// with the system's listener set locked.
class DigitalSystemListener {
public:
    virtual void notifyEvent(vorn::Pointer<EventDto> event) = 0;
    // Listeners are held by vorn::Pointer, whose holder must be able to delete what it holds.
    virtual ~DigitalSystemListener() = default;
};
