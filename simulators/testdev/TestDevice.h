#pragma once

#include "vorn/device/DeviceBackend.h"

#include <condition_variable>
#include <mutex>
#include <string>

namespace testdev {

// A device for the tests of the device ports: bytes written are stored and read back in order, a read
// waits while none are stored; I/O control 1 answers identity whatever its input, 2 echoes its input,
// any other code fails with EINVAL. Both answers come in full whatever the caller can take, so tests
// can also see a port refuse an answer that is too long.
class TestDevice : public vorn::DeviceBackend {
public:
    static const std::string identity;
    static const uint32_t identityCode = 1;
    static const uint32_t echoCode = 2;

    vorn::DeviceResult read(uint32_t outSize, vorn::DeviceCancel& cancel) override;
    vorn::DeviceResult write(const std::string& data, vorn::DeviceCancel& cancel) override;
    vorn::DeviceResult ioControl(uint32_t code, const std::string& input, uint32_t outSize,
                                 vorn::DeviceCancel& cancel) override;

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::string stored;
};

} // namespace testdev
