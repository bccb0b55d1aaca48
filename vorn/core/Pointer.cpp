#include "vorn/core/Pointer.h"

#include "vorn/core/Exception.h"

namespace vorn {

void PointerBase::throwNullPointer() {
    throw NullPointerException();
}

void PointerBase::throwClassCast() {
    throw ClassCastException();
}

void PointerBase::throwIndexOutOfBounds(int32_t value, int32_t limit, bool tooHigh) {
    throw IndexOutOfBoundsException(value, limit, tooHigh);
}

} // namespace vorn
