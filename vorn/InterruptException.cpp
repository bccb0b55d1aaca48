#include "vorn/InterruptException.h"

#include "vorn/VornNls.h"

namespace vorn {

InterruptException::InterruptException(uint32_t threadId) : ThreadException(VornNls::msg(7), threadId) {}

InterruptException::~InterruptException() {}

} // namespace vorn
