#pragma once

#include <cstddef>

namespace vorn {
namespace platform {

// Reads what standard input holds, waiting until it has something, ends, or wakeDescriptor (a
// descriptor that turns readable, -1 for none) wakes the wait, whichever comes first. Returns 0 with
// count > 0 for bytes read, 0 with count 0 at the end of the input or once woken, or the errno value
// of a failed call.
int readStandardInput(char* buffer, std::size_t length, std::size_t& count, int wakeDescriptor);

} // namespace platform
} // namespace vorn
