// SPDX-License-Identifier: GPL-3.0-or-later
// The spread of max_distance over many seeds of each entry, against the outer
// radius of the entry's density profile, which should lie at or below half
// the smallest max_distance seen. Usage: max_distance_survey [SEEDS [FIRST]]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "aggregation/entries.h"
#include "analysis/measures.h"
#include "bench/bench_support.h"

int main(int argc, char **argv)
{
    const int seeds = argc > 1 ? std::atoi(argv[1]) : 300;
    const uint32_t first = argc > 2 ? static_cast<uint32_t>(std::atoll(argv[2])) : 1;
    if (seeds < 1) {
        std::fprintf(stderr, "max_distance_survey: SEEDS must be at least 1\n");
        return 2;
    }
    std::printf("seeds %u..%u, fast engine\n", first, first + static_cast<uint32_t>(seeds) - 1);
    std::printf("entry radius      min       1%%   median      max   min/2   outer\n");
    bench::Runner runner;
    for (int entry = 0; entry < aggregation::kEntryCount; ++entry) {
        std::vector<double> d;
        int32_t radius = 0;
        for (int i = 0; i < seeds; ++i) {
            const auto stats =
                runner.grow(entry, first + static_cast<uint32_t>(i), aggregation::Engine::Fast);
            radius = stats.radius;
            d.push_back(analysis::maxDistance(runner.discs(stats)));
        }
        std::sort(d.begin(), d.end());
        const auto quantile = [&](double q) { return d[static_cast<size_t>(q * (d.size() - 1))]; };
        const auto outer = analysis::profileOuterRadius(
            aggregation::kEntries[static_cast<size_t>(entry)].settings.ANZ, radius);
        std::printf("%5d %6d %8.1f %8.1f %8.1f %8.1f %7.1f %7.1f%s\n", entry, radius, d.front(),
                    quantile(0.01), quantile(0.5), d.back(), d.front() / 2, outer.value_or(0),
                    outer && *outer <= d.front() / 2 ? "" : "  <- beyond half the smallest");
    }
}
