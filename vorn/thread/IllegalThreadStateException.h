#pragma once

#include <cstdint>

#include "vorn/thread/ThreadException.h"

namespace vorn {

// Thrown by start of a thread that is not in the state CREATED.
class IllegalThreadStateException : public ThreadException {
public:
    explicit IllegalThreadStateException(uint32_t threadId);
    ~IllegalThreadStateException() override;
};

} // namespace vorn
