#pragma once

#include "vorn/core/Exception.h"

namespace vorn {

// The timer period range cannot be read or the precise timer cannot be used.
class HighResolutionTimerException : public Exception {
public:
    HighResolutionTimerException();
    ~HighResolutionTimerException() override;
};

} // namespace vorn
