#pragma once

#include <cstdint>
#include <string>

#include "vorn/core/Exception.h"

namespace vorn {

// Base of the exceptions about one thread; the text names the thread by its id.
class ThreadException : public Exception {
public:
    ThreadException(std::string message, uint32_t threadId);
    ~ThreadException() override;

    uint32_t getThreadId() const { return threadId; }

    // The message followed by " (Thread-Id:" + id + ")".
    std::string getMessage() const override;

private:
    uint32_t threadId;
};

} // namespace vorn
