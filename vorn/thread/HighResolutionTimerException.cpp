/*
 * Gives the timer exception its fixed message from VornNls and holds no further state.
 */
#include "vorn/thread/HighResolutionTimerException.h"

#include "vorn/core/VornNls.h"

namespace vorn {

HighResolutionTimerException::HighResolutionTimerException() : Exception(VornNls::msg(5)) {}

HighResolutionTimerException::~HighResolutionTimerException() {}

} // namespace vorn
