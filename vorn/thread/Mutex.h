#pragma once

#include <cstdint>

#include "vorn/core/ResourceManager.h"

namespace vorn {

// A recursive lock. Copies share one mutex, which is released with the last copy. A lock held by a
// thread that ends is taken over by the next locker. Locking is not interruptible.
class Mutex {
public:
    static constexpr uint32_t INFINITE = 0xFFFFFFFF;

    // NativeException when the mutex cannot be made.
    Mutex();
    virtual ~Mutex();

    // true when the caller owns the mutex (also when a thread ended while owning it), false on
    // time-out; INFINITE waits without limit; NativeException when the wait fails.
    bool lock(uint32_t timeout);
    bool lock();
    bool tryLock();

    // Releases one level of ownership; NativeException when the caller does not own the mutex.
    void unlock();

private:
    ResourceManager handle;
};

} // namespace vorn
