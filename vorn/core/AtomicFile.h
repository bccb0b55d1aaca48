#pragma once

#include <string>
#include <vector>

namespace vorn {

// Writes whole files so that a crash or a full disk never leaves one half-written: the text goes
// into a temporary file beside the target, which is flushed to disk and then renamed over the target.
class AtomicFile {
public:
    // Replaces the file at path by text. The file keeps its permission bits; a new one gets those of
    // any new file (0666 less the umask). On failure the old file is unchanged, no temporary file is
    // left, and NativeException carries the system's error code.
    static void write(const std::string& path, const std::string& text);

    // Moves the file at path aside to stem, or to stem.1, stem.2, ... when that name is taken, and
    // returns the name it now has; never replaces a file. NativeException with the system's error code
    // when it cannot be moved: the file then stays where it is.
    static std::string moveToFreeName(const std::string& path, const std::string& stem);

    // Removes the temporary files that a writer killed in the middle of write left beside path; those
    // of writers that still run, the file itself and every other file stay. For a program's start.
    // Returns the full names of the files removed.
    static std::vector<std::string> removeStaleTemporaries(const std::string& path);
};

} // namespace vorn
