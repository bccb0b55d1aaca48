/*
 * Closing a handle deletes its object through the virtual base destructor, so derived destructors
 * run.
 */
#include "vorn/platform/Handle.h"

namespace vorn {
namespace platform {

HandleObject::~HandleObject() = default;

void closeHandle(void* handle) {
    if (handle != nullptr) delete fromHandle<HandleObject>(handle);
}

} // namespace platform
} // namespace vorn
