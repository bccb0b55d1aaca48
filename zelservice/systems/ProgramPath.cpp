/*
 * Holds the path in a function-local static string behind a function-local mutex. Both are made on
 * first use, and set and get may run on any thread.
 */
#include "zelservice/systems/ProgramPath.h"

#include <mutex>

namespace {

std::mutex& pathLock() {
    static std::mutex lock;
    return lock;
}

std::string& programPath() {
    static std::string path;
    return path;
}

} // namespace

void ProgramPath::set(const std::string& path) {
    std::lock_guard<std::mutex> lock(pathLock());
    programPath() = path;
}

std::string ProgramPath::get() {
    std::lock_guard<std::mutex> lock(pathLock());
    return programPath();
}
