// The one entry point of ups_bench; each subsystem adds its own *_bench.cpp.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
