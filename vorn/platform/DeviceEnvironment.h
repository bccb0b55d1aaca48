#pragma once

#include <string>

namespace vorn::platform {

// Sets or removes a variable of the process environment (the device paths VORN_COM<n> and
// VORN_DEVICE_DIR are read from there). Not safe while other threads read the environment.
// Both return 0 or an errno value.
int setEnvironmentVariable(const std::string& name, const std::string& value);
int removeEnvironmentVariable(const std::string& name);

} // namespace vorn::platform
