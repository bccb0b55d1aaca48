#pragma once

#include <cstdint>

#include "vorn/core/ResourceManager.h"

namespace vorn {

// A signal between threads, auto-reset (a successful wait consumes it) or manual-reset (it stays
// until reset). Copies share one event. A wait also ends when the waiting thread is interrupted.
class Event {
public:
    static constexpr uint32_t INFINITE = 0xFFFFFFFF;

    Event();
    explicit Event(bool autoReset);
    Event(bool autoReset, bool initialState);
    virtual ~Event();

    void notify();
    void reset();

    // true when the event was signalled within the time-out (INFINITE: without limit), false on
    // time-out. InterruptException when the calling thread is interrupted, before or during the wait;
    // a signalled event wins over a pending interrupt.
    bool wait(uint32_t timeout);
    bool wait();

    // A descriptor that is readable while the event is signalled, for poll(); it stays valid as long
    // as a copy of this event exists.
    int getPollDescriptor() const;

    // Tests the event like wait(0) (an auto-reset signal is consumed), without looking at the
    // caller's interrupt and without throwing.
    bool consumeSignal();

private:
    void init(bool autoReset, bool initialState);

    ResourceManager handle;
};

} // namespace vorn
