#include "vorn/ThreadException.h"

#include <utility>

namespace vorn {

ThreadException::ThreadException(std::string message, uint32_t threadId)
    : Exception(std::move(message)), threadId(threadId) {}

ThreadException::~ThreadException() {}

std::string ThreadException::getMessage() const {
    return Exception::getMessage() + " (Thread-Id:" + std::to_string(threadId) + ")";
}

} // namespace vorn
