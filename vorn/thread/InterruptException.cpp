/*
 * Builds the interrupt exception from a VornNls catalogue text and the waiting thread's id.
 */
#include "vorn/thread/InterruptException.h"

#include "vorn/core/VornNls.h"

namespace vorn {

InterruptException::InterruptException(uint32_t id) : ThreadException(VornNls::msg(7), id) {}

InterruptException::~InterruptException() {}

} // namespace vorn
