#include "vorn/core/Finalizer.h"

#include "vorn/platform/Handle.h"

namespace vorn {

HandleFinalizer::~HandleFinalizer() {
    if (handle != nullptr) {
        platform::closeHandle(handle);
        handle = nullptr;
    }
}

} // namespace vorn
