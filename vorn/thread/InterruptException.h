#pragma once

#include <cstdint>

#include "vorn/thread/ThreadException.h"

namespace vorn {

// Thrown by every interruptible wait of a thread that has been interrupted; carries the id of the
// waiting thread.
class InterruptException : public ThreadException {
public:
    explicit InterruptException(uint32_t threadId);
    ~InterruptException() override;
};

} // namespace vorn
