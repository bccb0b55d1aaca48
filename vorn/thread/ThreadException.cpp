/*
 * Stores the thread id beside the Exception text and appends it on each getMessage call.
 */
#include "vorn/thread/ThreadException.h"

#include <utility>

namespace vorn {

ThreadException::ThreadException(std::string text, uint32_t id) : Exception(std::move(text)), threadId(id) {}

ThreadException::~ThreadException() {}

std::string ThreadException::getMessage() const {
    // Text "x" with id 7 gives "x (Thread-Id:7)".
    return Exception::getMessage() + " (Thread-Id:" + std::to_string(threadId) + ")";
}

} // namespace vorn
