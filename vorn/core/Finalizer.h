#pragma once

namespace vorn {

// Owns one handle of type H and releases it, in the way of the subclass, when it is destroyed.
template <class H> class Finalizer {
public:
    explicit Finalizer(H owned) : handle(owned) {}
    Finalizer(const Finalizer&) = delete;
    Finalizer& operator=(const Finalizer&) = delete;
    virtual ~Finalizer() = 0;

    H operator~() const { return handle; }

    // Replaces the handle without releasing the old one.
    void setHandle(H newHandle) { handle = newHandle; }

protected:
    H handle;
};

template <class H> Finalizer<H>::~Finalizer() {}

// Owns a library handle (a wait object or a mutex) and closes it.
class HandleFinalizer : public Finalizer<void*> {
public:
    explicit HandleFinalizer(void* owned) : Finalizer<void*>(owned) {}
    ~HandleFinalizer() override;
};

} // namespace vorn
