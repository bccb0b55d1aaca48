#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vorn {
namespace platform {

// Writes size bytes into a new temporary file in the directory of path, flushes it to disk, renames
// it over path and flushes the directory where it can. The new file takes the permission bits of the
// file it replaces. Returns 0 once the new file is in place, or the system error code of the step
// before that failed; the temporary file is then removed and the file at path is untouched.
int replaceFile(const std::string& path, const char* data, std::size_t size);

// Removes the temporary files that replaceFile left beside path in a process that has gone without
// removing its own (killed while it wrote): those named by its pattern for path whose process no
// longer exists. The file at path, any other file and the temporary files of a process that runs
// (it may yet rename its file into place) stay. Best effort: a file that cannot be removed stays.
// Returns the full names of the files removed.
std::vector<std::string> removeStaleTemporaries(const std::string& path);

// Moves the file at path to stem, or, when a file of that name exists, to stem + "." + n with the
// smallest n from 1 up whose name is free; no existing file is ever replaced, and the bytes stay as they
// were. Returns 0 with the new full name in movedTo, or the system error code of the failed step: the
// file then stays at path (EEXIST when every name up to stem.999 is taken).
int moveToFreeName(const std::string& path, const std::string& stem, std::string& movedTo);

// Runs body in a child process whose files may not grow beyond maxFileSize bytes (writes beyond
// fail with EFBIG instead of a signal) and returns the child's exit code, or -1 when the child could
// not be run or did not exit normally. For tests of write failures.
int runWithFileSizeLimit(std::uint64_t maxFileSize, const std::function<int()>& body);

// Runs body in a child process without privileges over files (a child of root becomes user and group
// 65534) and returns its exit code, or -1 as above. For tests of directories that deny access.
int runUnprivileged(const std::function<int()>& body);

} // namespace platform
} // namespace vorn
