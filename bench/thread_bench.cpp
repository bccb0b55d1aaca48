// Timing of the thread primitives: how far a precise sleep overshoots its time (the timer thread's
// delays depend on it) and how long a thread waiting on an Event needs to wake after notify.
// Each reports median, 99th percentile and maximum in microseconds.
#include "vorn/thread/Event.h"
#include "vorn/thread/Thread.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class FunctionRunnable : public vorn::Runnable {
public:
    template <class F> explicit FunctionRunnable(F function) : body(function) {}
    void run() override { body(); }

private:
    std::function<void()> body;
};

void reportPercentiles(benchmark::State& state, std::vector<double>& samples) {
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    auto at = [&](double fraction) {
        return samples[std::min(samples.size() - 1, static_cast<std::size_t>(fraction * samples.size()))];
    };
    state.counters["median_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = samples.back();
}

double microseconds(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// Overshoot of sleep(ms, true) beyond ms.
void preciseSleepOvershoot(benchmark::State& state) {
    const uint32_t ms = static_cast<uint32_t>(state.range(0));
    std::vector<double> overshoot;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        vorn::Thread::sleep(ms, true);
        overshoot.push_back(microseconds(Clock::now() - start) - ms * 1000.0);
    }
    reportPercentiles(state, overshoot);
}
BENCHMARK(preciseSleepOvershoot)->Arg(1)->Iterations(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(preciseSleepOvershoot)->Arg(5)->Iterations(600)->Unit(benchmark::kMillisecond);

// From notify on this thread to the return of wait on a thread blocked in it.
void eventNotifyToWake(benchmark::State& state) {
    vorn::Event ping;
    vorn::Event pong;
    std::atomic<bool> stop{false};
    std::atomic<Clock::rep> wokenAt{0};
    vorn::Thread waiter(vorn::DynamicPointer<vorn::Runnable>(new FunctionRunnable([&] {
                            for (;;) {
                                ping.wait();
                                wokenAt = Clock::now().time_since_epoch().count();
                                if (stop) return;
                                pong.notify();
                            }
                        })),
                        vorn::Pointer<vorn::ThreadGroup>());
    waiter.start();
    std::vector<double> latency;
    for (auto _ : state) {
        // Let the waiter block in its wait first, so that the notify has to wake it.
        state.PauseTiming();
        vorn::Thread::sleep(1);
        state.ResumeTiming();
        Clock::time_point notifiedAt = Clock::now();
        ping.notify();
        pong.wait();
        latency.push_back(microseconds(Clock::duration(wokenAt.load()) - notifiedAt.time_since_epoch()));
    }
    stop = true;
    ping.notify();
    waiter.join();
    reportPercentiles(state, latency);
}
BENCHMARK(eventNotifyToWake)->Iterations(1000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
