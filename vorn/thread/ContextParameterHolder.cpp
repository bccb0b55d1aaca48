#include "vorn/thread/ContextParameterHolder.h"

#include "vorn/thread/ThreadGroup.h"

namespace vorn {

ContextParameterHolder::ContextParameterHolder(Pointer<ThreadContext>* slot) : reference(slot) {}

ContextParameterHolder::~ContextParameterHolder() {
    if (reference == nullptr) return;
    Pointer<ThreadGroup> group = (*reference)->group;
    // No thread ever ran, so there is no end to wait for: the group records none.
    if (!group.isNull()) group->remove(ResourceManager());
    delete reference;
}

Pointer<ThreadContext>* ContextParameterHolder::take() {
    Pointer<ThreadContext>* taken = reference;
    reference = nullptr;
    return taken;
}

void ContextParameterHolder::putBack(Pointer<ThreadContext>* given) {
    reference = given;
}

} // namespace vorn
