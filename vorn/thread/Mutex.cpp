/*
 * Keeps a platform NativeMutex behind a ResourceManager handle; every locking call ends in
 * lock(timeout), each with a different time-out.
 */
#include "vorn/thread/Mutex.h"

#include "vorn/platform/NativeMutex.h"

namespace vorn {

namespace {
platform::NativeMutex* native(const ResourceManager& handle) {
    // The ~ operator yields the raw handle, cast back to the NativeMutex made by the constructor.
    return platform::fromHandle<platform::NativeMutex>(~handle);
}
} // namespace

Mutex::Mutex() {
    handle = ResourceManager(platform::toHandle(new platform::NativeMutex()));
}

Mutex::~Mutex() {}

bool Mutex::lock(uint32_t timeout) {
    return native(handle)->lock(timeout);
}

bool Mutex::lock() {
    return lock(INFINITE);
}

bool Mutex::tryLock() {
    return lock(0);
}

void Mutex::unlock() {
    native(handle)->unlock();
}

} // namespace vorn
