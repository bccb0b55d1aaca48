#include "vorn/HighResolutionTimerException.h"

#include "vorn/VornNls.h"

namespace vorn {

HighResolutionTimerException::HighResolutionTimerException() : Exception(VornNls::msg(5)) {}

HighResolutionTimerException::~HighResolutionTimerException() {}

} // namespace vorn
