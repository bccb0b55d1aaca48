#include "vorn/core/AtomicFile.h"

#include "vorn/core/Exception.h"
#include "vorn/platform/AtomicWrite.h"

namespace vorn {

void AtomicFile::write(const std::string& path, const std::string& text) {
    int error = platform::replaceFile(path, text.data(), text.size());
    if (error != 0) {
        throw NativeException(static_cast<uint32_t>(error));
    }
}

std::string AtomicFile::moveToFreeName(const std::string& path, const std::string& stem) {
    std::string movedTo;
    int error = platform::moveToFreeName(path, stem, movedTo);
    if (error != 0) {
        throw NativeException(static_cast<uint32_t>(error));
    }
    return movedTo;
}

std::vector<std::string> AtomicFile::removeStaleTemporaries(const std::string& path) {
    return platform::removeStaleTemporaries(path);
}

} // namespace vorn
