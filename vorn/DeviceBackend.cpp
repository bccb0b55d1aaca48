#include "vorn/DeviceBackend.h"

#include <utility>

namespace vorn {

DeviceResult DeviceResult::failed(int32_t status) {
    DeviceResult result;
    result.status = status;
    return result;
}

DeviceResult DeviceResult::taken(uint32_t count) {
    DeviceResult result;
    result.count = count;
    return result;
}

DeviceResult DeviceResult::answer(std::string output) {
    DeviceResult result;
    result.output = std::move(output);
    return result;
}

DeviceCancel::DeviceCancel() : cancelled(false), waitMutex(nullptr), waitCondition(nullptr) {}

void DeviceCancel::attach(std::mutex* mutex, std::condition_variable* condition) {
    std::lock_guard<std::mutex> lock(guard);
    waitMutex = mutex;
    waitCondition = condition;
}

void DeviceCancel::cancel() {
    cancelled = true;
    std::mutex* mutex;
    std::condition_variable* condition;
    {
        std::lock_guard<std::mutex> lock(guard);
        mutex = waitMutex;
        condition = waitCondition;
    }
    if (condition == nullptr) return;
    // Taking the waiter's mutex orders this wake after its last look at the flag: it is either not
    // yet asleep (and sees the flag) or asleep (and is woken).
    { std::lock_guard<std::mutex> lock(*mutex); }
    condition->notify_all();
}

DeviceBackend::DeviceBackend() : claimed(false) {}

DeviceBackend::~DeviceBackend() = default;

void DeviceBackend::open() {}

void DeviceBackend::close() {}

bool DeviceBackend::mayWait(uint8_t, uint32_t) const {
    return true;
}

} // namespace vorn
