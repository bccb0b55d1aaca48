#pragma once

namespace zel_client {

// What a program hears of a system's track power.
class FunctionGroupPowerListener {
public:
    // A reply or an event changed the known power state (true: on).
    virtual void notifyPowerChanged(bool on) = 0;
    // A short circuit was reported, every time, whatever its value.
    virtual void notifyShortCircuit(bool on) = 0;

    virtual ~FunctionGroupPowerListener() = default;
};

} // namespace zel_client
