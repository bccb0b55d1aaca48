#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <utility>

#include "vorn/thread/Mutex.h"
#include "vorn/thread/Synchronizer.h"

// A set of unique values shared by several threads. Every operation holds the set's recursive mutex
// from entry to return. An owner that walks the elements holds the mutex itself for the whole walk.
template <class T, class Compare = std::less<T>, class Alloc = std::allocator<T>> class SafeSet {
public:
    typedef std::set<T, Compare, Alloc> Set;

    SafeSet() {}
    // Waits until an operation that another thread is running on the set has returned.
    ~SafeSet() {
        mutex.lock();
        mutex.unlock();
    }
    SafeSet(const SafeSet&) = delete;
    SafeSet& operator=(const SafeSet&) = delete;

    // Adds a copy unless an equal value is present; the bool tells whether it was added, the iterator
    // designates the element equal to the value.
    std::pair<typename Set::iterator, bool> insert(const T& value) {
        vorn::Synchronizer lock(mutex);
        return set.insert(value);
    }

    std::size_t erase(const T& value) {
        vorn::Synchronizer lock(mutex);
        return set.erase(value);
    }

    std::size_t size() {
        vorn::Synchronizer lock(mutex);
        return set.size();
    }

    void clear() {
        vorn::Synchronizer lock(mutex);
        set.clear();
    }

    bool empty() {
        vorn::Synchronizer lock(mutex);
        return set.empty();
    }

    // For walking the elements; take no lock themselves.
    vorn::Mutex& getMutex() { return mutex; }
    const Set& getSet() const { return set; }

private:
    Set set;
    vorn::Mutex mutex;
};
