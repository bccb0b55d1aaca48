#pragma once

#include <cstddef>
#include <mutex>
#include <utility>

namespace vorn {

// A class-wide pointer that one thread may set or clear while others read it. Readers get a copy taken
// under the lock, so a replaced object lives on until its last reader lets go of it.
template <class P> class GlobalPointer {
public:
    constexpr GlobalPointer() = default;
    GlobalPointer(const GlobalPointer&) = delete;
    GlobalPointer& operator=(const GlobalPointer&) = delete;

    GlobalPointer& operator=(P value) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            std::swap(pointer, value);
        }
        // value now holds the previous object; it is released here, outside the lock.
        return *this;
    }

    GlobalPointer& operator=(std::nullptr_t) { return *this = P(); }
    void setNull() { *this = P(); }

    P get() const {
        std::lock_guard<std::mutex> lock(mutex);
        return pointer;
    }

    // The current pointer; when there is none, make() is called once to create it.
    template <class Make> P getOrCreate(Make make) {
        std::lock_guard<std::mutex> lock(mutex);
        if (isNullPointer(pointer)) {
            pointer = make();
        }
        return pointer;
    }

    bool isNull() const { return isNullPointer(get()); }

    // Allows pNls->member(); the copy lives until the end of the full expression.
    P operator->() const { return get(); }

private:
    // The library's own pointers answer isNull(); standard smart pointers convert to bool.
    template <class Q> static auto nullTest(const Q& p, int) -> decltype(p.isNull()) { return p.isNull(); }
    template <class Q> static bool nullTest(const Q& p, long) { return !static_cast<bool>(p); }
    static bool isNullPointer(const P& p) { return nullTest(p, 0); }

    mutable std::mutex mutex;
    P pointer{};
};

} // namespace vorn
