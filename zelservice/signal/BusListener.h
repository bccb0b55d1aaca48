#pragma once

#include <cstdint>

// The station's events as the link to it reports them, on the link's reader thread while the link's
// listener set is locked: a listener must not wait for anything that waits for that thread.
class BusListener {
public:
    // A short circuit began (true) or ended (false).
    virtual void notifyShortCircuit(bool on) = 0;
    // The station has room in its buffer; count is the byte that came with the event.
    virtual void notifyBufferEmpty(unsigned char count) = 0;
    virtual void notifyError(unsigned int code) = 0;
    // The station is gone: its device was closed or refuses the link, and no event comes any more.
    // Called once, as the link's last call, never for a stop of the link. Nothing by default.
    virtual void notifyStationLost() {}
    virtual ~BusListener() = default;
};
