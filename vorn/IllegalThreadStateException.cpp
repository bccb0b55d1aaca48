#include "vorn/IllegalThreadStateException.h"

#include "vorn/VornNls.h"

namespace vorn {

IllegalThreadStateException::IllegalThreadStateException(uint32_t id)
    : ThreadException(VornNls::msg(6), id) {}

IllegalThreadStateException::~IllegalThreadStateException() {}

} // namespace vorn
