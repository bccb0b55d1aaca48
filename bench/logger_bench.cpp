// The cost of a log call that the logger's level filters out, the case of every class logger.
#include "vorn/log/Logger.h"

#include <benchmark/benchmark.h>

namespace {

void logBelowLevel(benchmark::State& state) {
    vorn::Logger logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "Bench");
    int n = 0;
    for (auto _ : state) {
        logger.debug("value %d of %s", n, "bench");
        benchmark::ClobberMemory();
        ++n;
    }
}

BENCHMARK(logBelowLevel);

} // namespace

BENCHMARK_MAIN();
