// SPDX-License-Identifier: GPL-3.0-or-later
// Google Benchmark timings of whole runs, model only (no drawing, no output).
// Run with --benchmark_repetitions=N --benchmark_report_aggregates_only=true
// to get medians.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

namespace {

constexpr uint32_t kSeed = 4;
// The step-by-step engine takes minutes on the two large entries: a fixed prefix there.
constexpr int32_t kLiteralPrefix = 2000;

bench::Runner &runner()
{
    static bench::Runner r;
    return r;
}

int32_t literalLimit(int entry)
{
    return entry >= 2 ? kLiteralPrefix : 0;
}

// Times whole runs of the entry in range(0), optionally only a prefix.
void timeRuns(benchmark::State &state, aggregation::Engine engine, bool prefix)
{
    const int entry = static_cast<int>(state.range(0));
    const int32_t limit = prefix ? literalLimit(entry) : 0;
    for (auto _ : state) {
        const auto stats = runner().grow(entry, kSeed, engine, limit);
        benchmark::DoNotOptimize(stats.attempts);
        state.counters["discs"] = stats.count;
        state.counters["attempts"] = static_cast<double>(stats.attempts);
    }
}

void BM_LiteralRun(benchmark::State &state)
{
    timeRuns(state, aggregation::Engine::Literal, true);
}

void BM_FastRun(benchmark::State &state)
{
    timeRuns(state, aggregation::Engine::Fast, false);
}

// The same prefix as the literal benchmark, for a like-for-like ratio.
void BM_FastRunPrefix(benchmark::State &state)
{
    timeRuns(state, aggregation::Engine::Fast, true);
}

void BM_LaunchFloor(benchmark::State &state)
{
    const int entry = static_cast<int>(state.range(0));
    const uint64_t attempts = runner().grow(entry, kSeed, aggregation::Engine::Fast).attempts;
    for (auto _ : state)
        benchmark::DoNotOptimize(bench::drawLaunches(kSeed, attempts));
    state.counters["attempts"] = static_cast<double>(attempts);
}

// The floor as the fast engine meets it: on the long entries, trigonometry
// looked up after each value's first draw in the run.
void BM_LaunchFloorAsFastRun(benchmark::State &state)
{
    const int entry = static_cast<int>(state.range(0));
    const aggregation::RunStats stats = runner().grow(entry, kSeed, aggregation::Engine::Fast);
    const uint64_t attempts = stats.attempts;
    aggregation::LaunchTable table;
    for (auto _ : state)
        benchmark::DoNotOptimize(bench::drawLaunchesAsFastRun(table, stats.count, kSeed, attempts));
    state.counters["attempts"] = static_cast<double>(attempts);
}

} // namespace

BENCHMARK(BM_LiteralRun)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FastRunPrefix)->DenseRange(2, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastRun)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaunchFloor)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaunchFloorAsFastRun)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
