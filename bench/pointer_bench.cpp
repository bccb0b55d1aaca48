// Cost of copying a vorn::Pointer (one interlocked increment, and the matching decrement when the
// copy goes): alone, and with eight threads copying one shared pointer so that all of them hit the
// same count.
#include "vorn/core/Pointer.h"

#include <benchmark/benchmark.h>

namespace {

const vorn::Pointer<int>& sharedPointer() {
    static const vorn::Pointer<int> shared = vorn::DynamicPointer<int>(new int(42));
    return shared;
}

void BM_PointerCopy(benchmark::State& state) {
    const vorn::Pointer<int>& source = sharedPointer();
    for (auto _ : state) {
        vorn::Pointer<int> copy(source);
        benchmark::DoNotOptimize(copy);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PointerAssign(benchmark::State& state) {
    const vorn::Pointer<int>& source = sharedPointer();
    vorn::Pointer<int> target;
    for (auto _ : state) {
        target = source;
        benchmark::DoNotOptimize(target);
        target.setNull();
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_PointerCopy)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_PointerAssign)->Threads(1)->Threads(8)->UseRealTime();

BENCHMARK_MAIN();
