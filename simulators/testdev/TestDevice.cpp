/*
 * Implements the test device's three backend calls on one string buffer guarded by one mutex.
 * write appends to the buffer and wakes readers. read waits until bytes are stored or the call is
 * cancelled, then takes up to the asked length from the front. ioControl answers without touching
 * the buffer.
 */
#include "simulators/testdev/TestDevice.h"

#include <cerrno>

namespace testdev {

const std::string TestDevice::identity = "Vorn test device 1.0";

vorn::DeviceResult TestDevice::read(uint32_t outSize, vorn::DeviceCancel& cancel) {
    std::unique_lock<std::mutex> lock(mutex);
    // A zero-length read completes at once, even when nothing is stored.
    if (outSize == 0) return vorn::DeviceResult::answer("");
    // A wait ended by cancellation fails the call with ECANCELED, and the buffer stays as it was.
    if (!cancel.wait(lock, arrived, [this] { return !stored.empty(); })) {
        return vorn::DeviceResult::failed(ECANCELED);
    }
    // With "abc" stored and outSize 2, the read returns "ab" and leaves "c".
    std::string taken = stored.substr(0, outSize);
    stored.erase(0, taken.size());
    return vorn::DeviceResult::answer(taken);
}

vorn::DeviceResult TestDevice::write(const std::string& data, vorn::DeviceCancel&) {
    std::lock_guard<std::mutex> lock(mutex);
    stored += data;
    arrived.notify_all();
    return vorn::DeviceResult::taken(static_cast<uint32_t>(data.size()));
}

vorn::DeviceResult TestDevice::ioControl(uint32_t code, const std::string& input, uint32_t,
                                         vorn::DeviceCancel&) {
    switch (code) {
    case identityCode:
        return vorn::DeviceResult::answer(identity);
    case echoCode:
        return vorn::DeviceResult::answer(input);
    default:
        return vorn::DeviceResult::failed(EINVAL);
    }
}

} // namespace testdev
