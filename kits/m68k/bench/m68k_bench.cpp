#include <benchmark/benchmark.h>
#include "m68k.h"
static void bm(benchmark::State& s) { interp_init(); for (auto _ : s) benchmark::DoNotOptimize(interp_execute(1000)); }
BENCHMARK(bm);
BENCHMARK_MAIN();
