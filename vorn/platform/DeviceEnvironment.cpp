/*
 * Wraps setenv and unsetenv, turning their failure into the errno value so callers get 0 or an
 * error code.
 */
#include "vorn/platform/DeviceEnvironment.h"

#include <cerrno>
#include <cstdlib>

namespace vorn::platform {

int setEnvironmentVariable(const std::string& name, const std::string& value) {
    return ::setenv(name.c_str(), value.c_str(), 1) == 0 ? 0 : errno;
}

int removeEnvironmentVariable(const std::string& name) {
    return ::unsetenv(name.c_str()) == 0 ? 0 : errno;
}

} // namespace vorn::platform
