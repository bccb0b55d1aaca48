#pragma once

#include "vorn/core/Pointer.h"
#include "vorn/thread/ThreadContext.h"

namespace vorn {

// The start parameter of a thread that has not been started: the context reference that the native
// thread will own. A holder that still has it when it goes (the thread was never started) takes the
// thread out of its group.
class ContextParameterHolder {
public:
    explicit ContextParameterHolder(Pointer<ThreadContext>* reference);
    ~ContextParameterHolder();
    ContextParameterHolder(const ContextParameterHolder&) = delete;
    ContextParameterHolder& operator=(const ContextParameterHolder&) = delete;

    // Hands the reference over to the starting thread; the field becomes null.
    Pointer<ThreadContext>* take();
    // Gives it back when the native thread could not be made.
    void putBack(Pointer<ThreadContext>* reference);

private:
    Pointer<ThreadContext>* reference;
};

} // namespace vorn
