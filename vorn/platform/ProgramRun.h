#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorn {
namespace platform {

// Runs a program and waits for its end, without a time limit. arguments[0] is the program's path and
// its argv[0]; the rest are passed as they are: no shell, no search of PATH. Standard input and output
// are /dev/null, standard error is this process's; no other descriptor is passed on. The program starts with
// no signal blocked and the stop signals and SIGPIPE at their defaults, whatever this process has set.
// Returns 0 with the exit status in status (0 to 255, or 128 plus the number of the signal that ended
// the program); otherwise the errno value of the failed start or wait (ENOENT: no such program).
int runProgram(const std::vector<std::string>& arguments, uint32_t& status);

// Whether the system runs 64-bit programs (a 32-bit program may run on a 64-bit system): 0 with the
// answer, or the errno value of a failed query.
int is64BitSystem(bool& answer);

} // namespace platform
} // namespace vorn
