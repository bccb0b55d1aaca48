#pragma once

#include "vorn/core/Finalizer.h"
#include "vorn/core/Pointer.h"

namespace vorn {

// Shares one finaliser of type F among all its copies; the last copy to go destroys the finaliser,
// which releases the handle once.
template <class H, class F> class FinalizerManager {
public:
    FinalizerManager() {}
    explicit FinalizerManager(H handle) : finalizer(DynamicPointer<F>(new F(handle))) {}

    // 0 when there is no finaliser, else the finaliser's handle.
    H operator~() const { return finalizer.isNull() ? H() : ~*finalizer; }

private:
    Pointer<F> finalizer;
};

// A library handle shared by every copy of its owner and closed with the last copy.
class ResourceManager : public FinalizerManager<void*, HandleFinalizer> {
public:
    ResourceManager() {}
    explicit ResourceManager(void* handle) : FinalizerManager<void*, HandleFinalizer>(handle) {}
};

} // namespace vorn
