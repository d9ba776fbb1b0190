// SPDX-License-Identifier: GPL-3.0-or-later
// The cost of all measures of one aggregate against its growth: medians over
// interleaved repetitions, each repetition growing a fresh seed and then
// measuring it. Then the measures, one by one, of a cluster of a million
// discs: grown (radius 1, the default launch radius) where the model grows
// that geometry, otherwise a compact stand-in, which costs the pair counts
// more than any grown cluster of as many discs (the densest packing).
// Usage: measures_bench [REPETITIONS]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

#include "aggregation/geometry.h"
#include "analysis/measures.h"
#include "bench/bench_support.h"

namespace {

// `count` discs of radius 1 on a square lattice of spacing 2, nearest the
// seed first, with a small twist so that no two distances tie.
std::vector<aggregation::TPERLE> compactCluster(int32_t count)
{
    std::vector<aggregation::TPERLE> out;
    const int half = static_cast<int>(std::sqrt(count / 3.14159) + 2);
    for (int i = -half; i <= half; ++i)
        for (int j = -half; j <= half; ++j)
            out.push_back(
                {static_cast<float>(2.0 * i + 1e-3 * j), static_cast<float>(2.0 * j), false, 0.0f});
    std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) {
        return a.X * a.X + a.Y * a.Y < b.X * b.X + b.Y * b.Y;
    });
    out.resize(static_cast<size_t>(count) + 1);
    return out;
}

// CPU time of one call: on a machine shared with other work, wall time
// counts the waits for a core too.
template <class F> double cpuSeconds(F &&f)
{
    timespec t0, t1;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
    f();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
    return static_cast<double>(t1.tv_sec - t0.tv_sec) +
           1e-9 * static_cast<double>(t1.tv_nsec - t0.tv_nsec);
}

template <class F> double medianCpuSeconds(int repetitions, F &&f)
{
    std::vector<double> t;
    for (int i = 0; i < repetitions; ++i)
        t.push_back(cpuSeconds(f));
    return bench::median(t);
}

volatile double sink = 0;

// Each measure of `discs` alone, and all together; against the growth's CPU
// time where there is one.
void parts(std::span<const aggregation::TPERLE> discs, int32_t radius, double grown,
           int repetitions)
{
    const auto growthCurve = analysis::growth(discs);
    const struct {
        const char *name;
        std::function<void()> work;
    } parts[] = {
        {"all (analyse)", [&] { sink = analysis::analyse(discs, radius).measures.rg; }},
        {"max_distance, rg",
         [&] { sink = analysis::maxDistance(discs) + analysis::radiusOfGyration(discs); }},
        {"growth (Rg(n))", [&] { sink = analysis::growth(discs).x.back(); }},
        {"local slopes N(r), Rg(n)",
         [&] {
             sink = static_cast<double>(analysis::localSlopeMassRadius(discs, radius).size() +
                                        analysis::localSlopeGrowth(growthCurve).size());
         }},
        {"active zone", [&] { sink = static_cast<double>(analysis::activeZone(discs).size()); }},
        {"overlaps",
         [&] { sink = static_cast<double>(analysis::countOverlaps(discs, radius).overlaps); }},
        {"correlation",
         [&] { sink = static_cast<double>(analysis::correlation(discs, radius).size()); }},
        {"active width", [&] { sink = static_cast<double>(analysis::activeWidth(discs).size()); }},
        {"gyration", [&] { sink = analysis::gyration(discs).lambda1; }},
        {"box counting",
         [&] { sink = static_cast<double>(analysis::boxCounts(discs, radius).y.size()); }},
        {"lacunarity",
         [&] { sink = static_cast<double>(analysis::lacunarity(discs, radius).size()); }},
    };
    for (const auto &part : parts) {
        const double t = medianCpuSeconds(repetitions, part.work);
        if (grown > 0.0)
            std::printf("%-26s %8.4f s  %6.2f %% of the growth\n", part.name, t, 100 * t / grown);
        else
            std::printf("%-26s %8.4f s\n", part.name, t);
    }
}

} // namespace

int main(int argc, char **argv)
{
    const int repetitions = argc > 1 ? std::atoi(argv[1]) : 11;
    const int entry = 3;
    std::vector<double> growth, measures, ratios;
    bench::Runner runner;
    for (int i = 0; i < repetitions; ++i) {
        const uint32_t seed = 100 + static_cast<uint32_t>(i);
        aggregation::RunStats stats;
        growth.push_back(
            cpuSeconds([&] { stats = runner.grow(entry, seed, aggregation::Engine::Fast); }));
        const auto discs = runner.discs(stats);
        measures.push_back(
            cpuSeconds([&] { sink = analysis::analyse(discs, stats.radius).measures.rg; }));
        ratios.push_back(measures.back() / growth.back());
    }
    std::printf("entry %d (80000 discs), CPU time, medians of %d interleaved repetitions\n", entry,
                repetitions);
    std::printf("growth ms  measures ms  measures/growth\n");
    std::printf("%9.2f  %11.3f  %14.2f %%\n", 1e3 * bench::median(growth),
                1e3 * bench::median(measures), 100 * bench::median(ratios));
    {
        const aggregation::RunStats stats = runner.grow(entry, 100, aggregation::Engine::Fast);
        parts(runner.discs(stats), stats.radius, bench::median(growth), repetitions);
    }
    std::printf("\n");

    // A million discs: grown if the model grows the geometry.
    const int32_t million = 1000000;
    aggregation::Geometry g{million, 1, aggregation::defaultLaunchRadius(million, 1, 4500), 4500,
                            aggregation::Precision::Single};
    std::vector<aggregation::TPERLE> cluster(static_cast<size_t>(million) + 1);
    double grown = 0.0;
    if (aggregation::geometryProblem(g).empty()) {
        aggregation::RunOptions options;
        options.geometry = g;
        aggregation::RandomSource random(1);
        aggregation::NullDrawing drawing;
        aggregation::Workspace workspace;
        aggregation::RunStats stats;
        grown = cpuSeconds(
            [&] { stats = aggregation::run(options, cluster, workspace, random, drawing); });
        if (stats.count != million)
            grown = 0.0;
    }
    if (grown == 0.0)
        cluster = compactCluster(million);
    std::printf("%d discs of radius 1, %s; CPU time, medians of %d\n", million,
                grown > 0.0 ? "grown" : "compact stand-in (the model does not grow it yet)",
                repetitions);
    if (grown > 0.0)
        std::printf("growth                     %8.3f s\n", grown);
    parts(cluster, 1, grown, repetitions);
    (void)sink;
}
