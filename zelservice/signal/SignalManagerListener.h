#pragma once

// Where the signal manager passes the station's short circuits and errors on, on the link's reader thread:
// a listener must not wait for anything that waits for that thread.
class SignalManagerListener {
public:
    virtual void notifyShortCircuit(bool on) = 0;
    virtual void notifyError(unsigned int code) = 0;
    virtual ~SignalManagerListener() = default;
};
