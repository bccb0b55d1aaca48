#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// A one-shot gate: wait() returns once open() was called. The time-outs are only a safety net.
class Latch {
public:
    void open() {
        std::lock_guard<std::mutex> lock(mutex);
        opened = true;
        condition.notify_all();
    }

    // false when the latch did not open in time.
    bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> lock(mutex);
        return condition.wait_for(lock, timeout, [this] { return opened; });
    }

    bool isOpen() {
        std::lock_guard<std::mutex> lock(mutex);
        return opened;
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool opened = false;
};
