#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <utility>

#include "vorn/core/Pointer.h"
#include "vorn/core/Runnable.h"

namespace vorn {
namespace test {

// Safety net for waits that must end; long enough for a loaded machine and the sanitizer build.
constexpr std::chrono::seconds safetyNet{30};
constexpr uint32_t safetyNetMs = 30000;

class FunctionRunnable : public Runnable {
public:
    explicit FunctionRunnable(std::function<void()> work) : body(std::move(work)) {}
    void run() override { body(); }

private:
    std::function<void()> body;
};

inline Pointer<Runnable> runnable(std::function<void()> body) {
    return DynamicPointer<Runnable>(new FunctionRunnable(std::move(body)));
}

// A one-shot signal between test threads that does not depend on the classes under test.
class Latch {
public:
    Latch() : future(promise.get_future().share()) {}
    void open() { promise.set_value(); }
    bool await() const { return future.wait_for(safetyNet) == std::future_status::ready; }
    bool isOpen() const { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

private:
    std::promise<void> promise;
    std::shared_future<void> future;
};

inline double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace test
} // namespace vorn
