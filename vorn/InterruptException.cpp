#include "vorn/InterruptException.h"

#include "vorn/VornNls.h"

namespace vorn {

InterruptException::InterruptException(uint32_t id) : ThreadException(VornNls::msg(7), id) {}

InterruptException::~InterruptException() {}

} // namespace vorn
