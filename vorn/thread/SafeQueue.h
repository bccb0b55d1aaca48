#pragma once

#include <cstddef>
#include <deque>

#include "vorn/core/Exception.h"
#include "vorn/thread/Mutex.h"
#include "vorn/thread/Synchronizer.h"

// A first-in first-out queue shared by producers and one consuming thread. Every operation holds the
// queue's mutex from entry to return.
template <class T, class Container = std::deque<T>> class SafeQueue {
public:
    SafeQueue() {}
    // Waits until an operation that another thread is running on the queue has returned.
    ~SafeQueue() {
        mutex.lock();
        mutex.unlock();
    }
    SafeQueue(const SafeQueue&) = delete;
    SafeQueue& operator=(const SafeQueue&) = delete;

    void push(const T& value) {
        vorn::Synchronizer lock(mutex);
        container.push_back(value);
    }

    // IndexOutOfBoundsException on an empty queue, which stays unchanged.
    void pop() {
        vorn::Synchronizer lock(mutex);
        if (container.empty()) throw vorn::IndexOutOfBoundsException(0, -1, true);
        container.pop_front();
    }

    // The oldest element, in place. The reference stays valid until that element is popped, which only
    // the consuming thread does. IndexOutOfBoundsException on an empty queue.
    T& front() {
        vorn::Synchronizer lock(mutex);
        if (container.empty()) throw vorn::IndexOutOfBoundsException(0, -1, true);
        return container.front();
    }

    std::size_t size() {
        vorn::Synchronizer lock(mutex);
        return container.size();
    }

    bool empty() {
        vorn::Synchronizer lock(mutex);
        return container.empty();
    }

private:
    Container container;
    vorn::Mutex mutex;
};
