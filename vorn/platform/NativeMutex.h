#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "vorn/platform/Handle.h"

namespace vorn {
namespace platform {

// A recursive, robust pthread mutex. Robust, so that a thread that ends while it owns the mutex
// leaves it abandoned rather than locked for good; the next locker takes it over.
class NativeMutex : public HandleObject {
public:
    static constexpr uint32_t INFINITE_TIMEOUT = 0xFFFFFFFF;

    // NativeException when the mutex cannot be made.
    NativeMutex();
    ~NativeMutex() override;

    // Waits up to timeoutMs (0: try once; INFINITE_TIMEOUT: without limit). true when the caller now
    // owns the mutex, an abandoned one included; false on time-out; NativeException on failure.
    bool lock(uint32_t timeoutMs);

    // Releases one level of ownership; NativeException (EPERM) when the caller does not own it.
    void unlock();

private:
    struct State;
    std::unique_ptr<State> state;
    // Kernel thread id of the owner and its lock depth, kept so that the destructor can tell whether
    // the mutex is still held.
    std::atomic<int> owner;
    uint32_t depth;
};

} // namespace platform
} // namespace vorn
