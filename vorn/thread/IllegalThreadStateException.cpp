/*
 * Pairs a VornNls catalogue text with the thread id, which ThreadException appends to the message.
 */
#include "vorn/thread/IllegalThreadStateException.h"

#include "vorn/core/VornNls.h"

namespace vorn {

IllegalThreadStateException::IllegalThreadStateException(uint32_t id)
    : ThreadException(VornNls::msg(6), id) {}

IllegalThreadStateException::~IllegalThreadStateException() {}

} // namespace vorn
