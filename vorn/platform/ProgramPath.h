#pragma once

#include <string>

namespace vorn {
namespace platform {

// The absolute path of the running program's file, symbolic links resolved; empty when the system
// does not tell it.
std::string programPath();

} // namespace platform
} // namespace vorn
