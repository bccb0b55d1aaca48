#pragma once

#include "tests/support/TempDirectory.h"
#include "vorn/Exception.h"
#include "vorn/VornNls.h"
#include "vorn/platform/DeviceEnvironment.h"

#include <gtest/gtest.h>

#include <string>

namespace testdev {

// Runs f and returns the NativeException it throws; fails the test when it throws none.
template <class F> vorn::NativeException thrownBy(F f) {
    try {
        f();
    } catch (const vorn::NativeException& e) {
        return e;
    }
    ADD_FAILURE() << "no NativeException";
    return vorn::NativeException("", 0);
}

// A failure of a device port: library text 19 and the error code.
inline void expectUsbFailure(const vorn::NativeException& e, uint32_t code) {
    EXPECT_EQ(0u, std::string(e.what()).rfind(vorn::VornNls::msg(19), 0)) << e.what();
    EXPECT_EQ(code, e.getErrorCode()) << e.what();
}

// A device directory of the test's own, named in VORN_DEVICE_DIR while the test runs, so that tests
// running side by side never meet.
class PrivateDeviceDirectory {
public:
    PrivateDeviceDirectory() {
        EXPECT_EQ(0, vorn::platform::setEnvironmentVariable("VORN_DEVICE_DIR", directory.getPath()));
    }

    ~PrivateDeviceDirectory() { vorn::platform::removeEnvironmentVariable("VORN_DEVICE_DIR"); }

    std::string getPath() const { return directory.getPath(); }

private:
    service_test::TempDirectory directory;
};

} // namespace testdev
