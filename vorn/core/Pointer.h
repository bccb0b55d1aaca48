#pragma once

#include <atomic>
#include <cstdint>

namespace vorn {

class PointerBase;

// Hook told when a managed holder drops to its last reference; the result is ignored.
using PointerReleasedHook = bool (*)(PointerBase* pointer);

class PointerBase {
public:
    virtual ~PointerBase() = default;

    static uint32_t getGlobalReferenceHolderCounter() { return uGlobalReferenceHolderCounter.load(); }

    // Only called for managed holders.
    static inline std::atomic<PointerReleasedHook> pNotifyPointerReleased{nullptr};

protected:
    static inline std::atomic<uint32_t> uGlobalReferenceHolderCounter{0};

    // Kept out of line so this header does not pull in the exception classes.
    [[noreturn]] static void throwNullPointer();
    [[noreturn]] static void throwClassCast();
    [[noreturn]] static void throwIndexOutOfBounds(int32_t value, int32_t limit, bool tooHigh);
};

// The count block shared by every pointer to one object or array. Its destructor is virtual so that
// the last release deletes the object as the type it was created with, whatever the pointer's T.
class ReferenceHolderBase {
public:
    ReferenceHolderBase(bool dynamic, bool managed, int32_t size)
        : referenceCounter(1), flags(static_cast<uint8_t>((dynamic ? DYNAMIC : 0) | (managed ? MANAGED : 0))),
          arraySize(size) {}
    virtual ~ReferenceHolderBase() = default;

    ReferenceHolderBase(const ReferenceHolderBase&) = delete;
    ReferenceHolderBase& operator=(const ReferenceHolderBase&) = delete;

    int32_t incrementReferenceCounter() {
        return referenceCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    // Release/acquire so that the thread deleting the object sees every other thread's writes to it.
    int32_t decrementReferenceCounter() {
        return referenceCounter.fetch_sub(1, std::memory_order_acq_rel) - 1;
    }

    bool isDynamic() const { return (flags & DYNAMIC) != 0; }
    bool isManaged() const { return (flags & MANAGED) != 0; }
    int32_t getArraySize() const { return arraySize; }

    // Shrinks only; a single object (-1) stays single.
    void reduceArraySize(int32_t n) {
        if (n >= 0 && n < arraySize) {
            arraySize = n;
        }
    }

private:
    enum : uint8_t { DYNAMIC = 1, MANAGED = 2 };

    std::atomic<int32_t> referenceCounter;
    uint8_t flags;
    int32_t arraySize;
};

template <class T> class ReferenceHolder : public ReferenceHolderBase {
public:
    ReferenceHolder(T* held, bool dynamic, bool managed, int32_t size)
        : ReferenceHolderBase(dynamic, managed, size), object(held) {}

    ~ReferenceHolder() override {
        if (isDynamic()) {
            // A reduced size still frees the whole array: array delete knows its own length.
            if (getArraySize() == -1) {
                delete object;
            } else {
                delete[] object;
            }
        }
        object = nullptr;
    }

private:
    T* object;
};

template <class T> class Pointer : public PointerBase {
public:
    Pointer() : holder(nullptr), object(nullptr), index(0) {}

    Pointer(const Pointer& other) : holder(other.holder), object(other.object), index(other.index) {
        if (holder != nullptr) {
            holder->incrementReferenceCounter();
        }
    }

    template <class U>
    Pointer(const Pointer<U>& other) : holder(nullptr), object(castFrom(other.object)), index(other.index) {
        holder = other.holder;
        if (holder != nullptr) {
            holder->incrementReferenceCounter();
        }
    }

    ~Pointer() override { release(); }

    Pointer& operator=(const Pointer& other) {
        assign(other.holder, other.object, other.index);
        return *this;
    }

    // Checks like the converting construction: a failed cast throws and changes nothing.
    template <class U> Pointer& operator=(const Pointer<U>& other) {
        assign(other.holder, castFrom(other.object), other.index);
        return *this;
    }

    bool isNull() const { return holder == nullptr; }

    void setNull() {
        release();
        object = nullptr;
        index = 0;
    }

    int32_t size() const {
        if (holder == nullptr) {
            return 0;
        }
        int32_t n = holder->getArraySize();
        return n == -1 ? 1 : n;
    }

    T& operator*() const {
        if (holder == nullptr) {
            throwNullPointer();
        }
        return object[index];
    }

    T* operator->() const {
        if (holder == nullptr) {
            throwNullPointer();
        }
        return object + index;
    }

    // Absolute: counted from the array base, whatever the current index.
    Pointer operator[](int32_t i) const {
        checkIndex(i);
        return Pointer(holder, object, i, true);
    }

    // Relative to the current element; a failure reports the resulting index.
    Pointer operator+(int32_t i) const {
        // Wrapping sum: an overflow lands below 0 and is reported there instead of being undefined.
        int32_t j = static_cast<int32_t>(static_cast<uint32_t>(index) + static_cast<uint32_t>(i));
        checkIndex(j);
        return Pointer(holder, object, j, true);
    }

    T* operator~() const { return object == nullptr ? nullptr : object + index; }

    void reduceArraySize(int32_t n) {
        if (holder != nullptr) {
            holder->reduceArraySize(n);
        }
    }

    // Deep copy that always owns its copy, counted from the array base.
    Pointer clone() const {
        if (holder == nullptr) {
            return Pointer();
        }
        if (holder->getArraySize() == -1) {
            Pointer copy = adopt(new T(), -1);
            *copy.object = *object;
            return copy;
        }
        int32_t n = size();
        Pointer copy = adopt(new T[n], n);
        for (int32_t k = 0; k < n; ++k) {
            copy.object[k] = object[k];
        }
        return copy;
    }

    template <class U> bool operator==(const Pointer<U>& other) const { return address() == other.address(); }
    template <class U> bool operator!=(const Pointer<U>& other) const { return address() != other.address(); }
    template <class U> bool operator<(const Pointer<U>& other) const { return address() < other.address(); }

protected:
    // Takes over a fresh holder's first reference (used by the constructing subclasses).
    Pointer(ReferenceHolderBase* fresh, T* pointee, int32_t at) : holder(fresh), object(pointee), index(at) {}

    // A new owning holder with one reference; counts it globally.
    static ReferenceHolderBase* makeHolder(T* p, bool dynamic, bool managed, int32_t arraySize) {
        ReferenceHolderBase* h = new ReferenceHolder<T>(p, dynamic, managed, arraySize);
        uGlobalReferenceHolderCounter.fetch_add(1, std::memory_order_relaxed);
        return h;
    }

private:
    template <class U> friend class Pointer;

    // Joins an existing holder (count +1).
    Pointer(ReferenceHolderBase* shared, T* pointee, int32_t at, bool /*share*/)
        : holder(shared), object(pointee), index(at) {
        if (holder != nullptr) {
            holder->incrementReferenceCounter();
        }
    }

    static Pointer adopt(T* p, int32_t arraySize) {
        return Pointer(makeHolder(p, true, false, arraySize), p, 0);
    }

    template <class U> static T* castFrom(U* source) {
        if (source == nullptr) {
            return nullptr;
        }
        T* converted = dynamic_cast<T*>(source);
        if (converted == nullptr) {
            throwClassCast();
        }
        return converted;
    }

    void checkIndex(int32_t i) const {
        if (i < 0) {
            throwIndexOutOfBounds(i, 0, false);
        }
        int32_t n = size();
        if (i >= n) {
            throwIndexOutOfBounds(i, n - 1, true);
        }
    }

    uintptr_t address() const {
        return reinterpret_cast<uintptr_t>(object == nullptr ? nullptr : object + index);
    }

    void assign(ReferenceHolderBase* otherHolder, T* otherObject, int32_t otherIndex) {
        if (otherHolder != holder) {
            // Take the new reference before dropping the old one: the old object may own the source.
            if (otherHolder != nullptr) {
                otherHolder->incrementReferenceCounter();
            }
            release();
            holder = otherHolder;
        }
        object = otherObject;
        index = otherIndex;
    }

    void release() {
        ReferenceHolderBase* h = holder;
        if (h == nullptr) {
            return;
        }
        // Read the flag before the decrement: once the count is down, another thread may free the holder.
        bool managed = h->isManaged();
        int32_t n = h->decrementReferenceCounter();
        if (managed && n == 1) {
            PointerReleasedHook hook = pNotifyPointerReleased.load();
            if (hook != nullptr) {
                hook(this);
            }
            holder = nullptr;
            return;
        }
        // Let go before deleting: the dying object may own this very pointer.
        holder = nullptr;
        if (n == 0) {
            delete h;
            uGlobalReferenceHolderCounter.fetch_sub(1, std::memory_order_relaxed);
        }
    }

    ReferenceHolderBase* holder;
    T* object;
    int32_t index;
};

template <class T> class DynamicPointer : public Pointer<T> {
public:
    explicit DynamicPointer(T* p) : DynamicPointer(p, -1) {}
    // p is an array of n elements made with array new.
    DynamicPointer(T* p, int32_t n)
        : Pointer<T>(p == nullptr ? nullptr : Pointer<T>::makeHolder(p, true, false, n), p, 0) {}

    using Pointer<T>::operator=;
};

// Never deletes: for objects and buffers whose owner keeps them alive.
template <class T> class StaticPointer : public Pointer<T> {
public:
    explicit StaticPointer(T* p) : StaticPointer(p, -1) {}
    StaticPointer(T* p, int32_t n)
        : Pointer<T>(p == nullptr ? nullptr : Pointer<T>::makeHolder(p, false, false, n), p, 0) {}

    using Pointer<T>::operator=;
};

} // namespace vorn
