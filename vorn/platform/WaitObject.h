#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vorn/platform/Handle.h"

namespace vorn {
namespace platform {

// A waitable object with a signalled state, reset either automatically by the wait that sees it
// (auto-reset) or only by reset (manual reset). All wait objects share one process-wide lock, so a
// wait on several objects sees their states at one moment and consumes at most one signal.
class WaitObject : public HandleObject {
public:
    static constexpr uint32_t INFINITE_TIMEOUT = 0xFFFFFFFF;
    static constexpr int TIMED_OUT = -1;

    WaitObject(bool autoReset, bool initialState);
    ~WaitObject() override;

    void set();
    void reset();

    // A wait with time-out 0 on this object alone.
    bool tryConsume();

    // An eventfd that is readable exactly while the object is signalled, made on first use; it lets a
    // poll() wake on the object. NativeException when no descriptor can be made.
    int getPollDescriptor();

    // Tests the objects in order: the first signalled one wins and only its auto-reset signal is
    // consumed. Otherwise waits until one is signalled or the time-out (ms, INFINITE_TIMEOUT without
    // limit) has passed on the steady clock. Returns the index of the winner or TIMED_OUT.
    static int waitAny(WaitObject* const* objects, std::size_t count, uint32_t timeoutMs);

private:
    struct Waiter;

    void setSignalledLocked(bool state);

    const bool autoReset;
    bool signalled;
    int eventFd;
    std::vector<Waiter*> waiters;
};

// poll() on one descriptor: true when it is readable within timeoutMs (-1: without limit).
bool waitReadable(int descriptor, int timeoutMs);

} // namespace platform
} // namespace vorn
