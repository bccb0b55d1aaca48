#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// The moments something arrived, noted by the thread that saw it and awaited by the one that caused it.
class Arrivals {
public:
    typedef std::chrono::steady_clock Clock;

    // what names the arrival in the error of await.
    explicit Arrivals(std::string what) : name(std::move(what)) {}

    void note() {
        const Clock::time_point now = Clock::now();
        {
            std::lock_guard<std::mutex> lock(mutex);
            times.push_back(now);
        }
        changed.notify_all();
    }

    // The moment of the count-th arrival (from 1); std::runtime_error when it does not come in 10 s
    // (only a safety net: a lost arrival ends the run instead of hanging it).
    Clock::time_point await(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(10), [&] { return times.size() >= count; }))
            throw std::runtime_error(name + " did not arrive");
        return times[count - 1];
    }

private:
    const std::string name;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Clock::time_point> times;
};
