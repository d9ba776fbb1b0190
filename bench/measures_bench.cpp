// SPDX-License-Identifier: GPL-3.0-or-later
// The cost of all measures of one 80000-disc aggregate against its growth:
// medians over interleaved repetitions, each repetition growing a fresh seed
// and then measuring it.
#include <cstdio>
#include <vector>

#include "analysis/measures.h"
#include "bench/bench_support.h"

int main()
{
    const int repetitions = 21;
    const int entry = 3;
    std::vector<double> growth, measures, ratios;
    volatile double sink = 0;
    bench::Runner runner;
    for (int i = 0; i < repetitions; ++i) {
        const uint32_t seed = 100 + static_cast<uint32_t>(i);
        aggregation::RunStats stats;
        growth.push_back(
            bench::seconds([&] { stats = runner.grow(entry, seed, aggregation::Engine::Fast); }));
        const auto discs = runner.discs(stats);
        measures.push_back(
            bench::seconds([&] { sink = analysis::analyse(discs, stats.radius).measures.rg; }));
        ratios.push_back(measures.back() / growth.back());
    }
    std::printf("entry %d (80000 discs), medians of %d interleaved repetitions\n", entry,
                repetitions);
    std::printf("growth ms  measures ms  measures/growth\n");
    std::printf("%9.2f  %11.3f  %14.2f %%\n", 1e3 * bench::median(growth),
                1e3 * bench::median(measures), 100 * bench::median(ratios));
}
