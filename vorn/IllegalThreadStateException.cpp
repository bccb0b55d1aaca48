#include "vorn/IllegalThreadStateException.h"

#include "vorn/VornNls.h"

namespace vorn {

IllegalThreadStateException::IllegalThreadStateException(uint32_t threadId)
    : ThreadException(VornNls::msg(6), threadId) {}

IllegalThreadStateException::~IllegalThreadStateException() {}

} // namespace vorn
