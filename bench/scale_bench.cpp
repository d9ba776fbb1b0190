// SPDX-License-Identifier: GPL-3.0-or-later
// Clusters from ten thousand to ten million discs of radius 1: seconds per
// disc, peak memory and the ratio to the launch floor, side by side.
// Each size runs in a child process of its own, so that its peak resident
// memory (the kernel's ru_maxrss of the child) is the run's alone: the
// store, the fast engine's grid and launch table, and the program itself.
//
//   scale_bench                    10^4, 10^5, 10^6 and 10^7 discs
//   scale_bench 10000 150000       the counts given
//   scale_bench --launch-radius 1000 10000 150000
//                                  every count at that launch radius
//   scale_bench --grid-launch-radius 16000 150000
//                                  grown at the entries' launch circle, with
//                                  the grid started for a larger one: its
//                                  memory follows the cluster, not the circle
//
// Each count gets the launch radius defaultLaunchRadius(count, 1, 4500) (45 degrees) unless
// one is given, and single precision where it carries the geometry (double
// from 10^7 on, or where single cannot carry it). A size the model of this
// build does not grow is listed as skipped, with the reason.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "aggregation/fast_engine.h"
#include "aggregation/geometry.h"
#include "aggregation/launch_table.h"
#include "aggregation/run.h"
#include "aggregation/store.h"
#include "bench/bench_support.h"

namespace {

using aggregation::Geometry;
using aggregation::Precision;
using bench::seconds;

constexpr uint32_t kSeed = 4;
constexpr double kMiB = 1024.0 * 1024.0;

volatile float g_sink;

// What a child reports back through its pipe.
struct Report {
    int status = 0; // 0 grown, 1 skipped
    char reason[200] = {};
    int32_t count = 0;
    uint64_t attempts = 0;
    double grow = 0, floor = 0, floorAsRun = 0; // medians, seconds
    int repetitions = 0;
};

// Repetitions for a median where a run is short; long runs once.
int repetitionsFor(int32_t count)
{
    return count <= 200000 ? 5 : 1;
}

Geometry geometryFor(int32_t count, int32_t launchRadius)
{
    Geometry g{count, 1,
               launchRadius > 0 ? launchRadius : aggregation::defaultLaunchRadius(count, 1, 4500),
               aggregation::kEntryDeflection, Precision::Single};
    if (count >= 10'000'000 || !aggregation::geometryProblem(g).empty())
        g.precision = Precision::Double;
    return g;
}

// Grows `g` once into `store`; stats.count is 0 when the model refuses it.
template <class Disc>
aggregation::RunStats growOnce(const Geometry &g, std::vector<Disc> &store,
                               aggregation::Workspace &workspace)
{
    aggregation::RandomSource random(kSeed);
    aggregation::NullDrawing drawing;
    aggregation::RunOptions options;
    options.geometry = g;
    return aggregation::run(options, std::span(store), workspace, random, drawing);
}

// The entries' launches, grown with the fast engine by hand as run() grows
// them, but with the grid started for a launch circle of `gridLaunchRadius`.
aggregation::RunStats growInLargerGrid(int32_t count, double gridLaunchRadius,
                                       std::vector<aggregation::TPERLE> &store,
                                       aggregation::FastGrid &grid, aggregation::LaunchTable &table)
{
    aggregation::RunStats stats;
    store[0] = {};
    aggregation::FastEngine engine(1, count, store, grid);
    grid.start(grid.spread, count, gridLaunchRadius);
    engine.added(0);
    aggregation::RandomSource random(kSeed);
    table.startRun();
    for (int32_t NR = 1; NR <= count; ++NR) {
        aggregation::TPOS placed{};
        for (;;) {
            ++stats.attempts;
            if (engine.attempt(table.draw(random), NR, placed) == aggregation::Outcome::Stuck)
                break;
        }
        store[NR].X = placed.X;
        store[NR].Y = placed.Y;
        engine.added(NR);
    }
    stats.count = count;
    return stats;
}

// In the child: grows the geometry, interleaved with its floors.
template <class Disc> Report measure(const Geometry &g, int32_t gridLaunchRadius)
{
    Report report;
    std::vector<Disc> store(static_cast<size_t>(g.count) + 1);
    aggregation::Workspace workspace;
    aggregation::FastGrid grid;
    aggregation::LaunchTable table, floorTable;
    std::vector<double> grow, floor, floorAsRun;
    aggregation::RunStats stats;
    for (int r = 0; r < repetitionsFor(g.count); ++r) {
        try {
            grow.push_back(seconds([&] {
                if constexpr (std::is_same_v<Disc, aggregation::TPERLE>) {
                    if (gridLaunchRadius > 0) {
                        stats = growInLargerGrid(g.count, gridLaunchRadius, store, grid, table);
                        return;
                    }
                }
                stats = growOnce(g, store, workspace);
            }));
        } catch (const std::exception &e) {
            report.status = 1;
            std::snprintf(report.reason, sizeof report.reason, "the model refuses it: %s",
                          e.what());
            return report;
        }
        if (stats.count == 0) {
            report.status = 1;
            std::snprintf(report.reason, sizeof report.reason,
                          "the model of this build does not grow this geometry");
            return report;
        }
        floor.push_back(seconds([&] { g_sink = bench::drawLaunches(g, kSeed, stats.attempts); }));
        floorAsRun.push_back(seconds([&] {
            g_sink =
                bench::drawLaunchesAsFastRun(g, floorTable, stats.count, kSeed, stats.attempts);
        }));
    }
    report.count = stats.count;
    report.attempts = stats.attempts;
    report.grow = bench::median(grow);
    report.floor = bench::median(floor);
    report.floorAsRun = bench::median(floorAsRun);
    report.repetitions = static_cast<int>(grow.size());
    return report;
}

// Runs one size in a child; its report and peak resident memory in bytes.
bool inChild(const Geometry &g, int32_t gridLaunchRadius, Report &report, double &peak)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        ::close(fds[0]);
        const Report r = g.precision == Precision::Double
                             ? measure<aggregation::TPERLE64>(g, 0)
                             : measure<aggregation::TPERLE>(g, gridLaunchRadius);
        const ssize_t written = ::write(fds[1], &r, sizeof r);
        ::_exit(written == static_cast<ssize_t>(sizeof r) ? 0 : 1);
    }
    ::close(fds[1]);
    const ssize_t got = ::read(fds[0], &report, sizeof report);
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    peak = static_cast<double>(usage.ru_maxrss) * 1024.0;
    return got == static_cast<ssize_t>(sizeof report) && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The memory a run of `g` may take: 64 bytes a disc and 64 MiB in single,
// 1 GiB for ten million discs in double.
double memoryLimit(const Geometry &g)
{
    if (g.precision == Precision::Single)
        return 64.0 * g.count + 64 * kMiB;
    return g.count <= 10'000'000 ? 1024 * kMiB : 0;
}

} // namespace

int main(int argc, char **argv)
{
    int32_t launchRadius = 0, gridLaunchRadius = 0;
    std::vector<int32_t> counts;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--launch-radius" || a == "--grid-launch-radius") && i + 1 < argc) {
            (a == "--launch-radius" ? launchRadius : gridLaunchRadius) = std::atoi(argv[++i]);
        } else if (std::atol(argv[i]) > 0 && std::atol(argv[i]) < 2'000'000'000) {
            counts.push_back(static_cast<int32_t>(std::atol(argv[i])));
        } else {
            std::fprintf(stderr, "usage: scale_bench [--launch-radius L | --grid-launch-radius L] "
                                 "[COUNT...]\n");
            return 2;
        }
    }
    if (gridLaunchRadius > 0)
        launchRadius = aggregation::kEntryLaunchRadius; // grown at the entries' circle
    if (counts.empty())
        counts = {10'000, 100'000, 1'000'000, 10'000'000};

    std::printf("radius 1, deflection 45, seed %u; medians of up to %d runs (1 from 10^6 discs), "
                "each size in a child process\n",
                kSeed, repetitionsFor(1));
    if (gridLaunchRadius > 0)
        std::printf("grid started for a launch circle of %d px (grown at %d)\n", gridLaunchRadius,
                    launchRadius);
    std::printf("\n%10s %6s %6s %10s %9s %9s %10s %8s %8s %9s %9s %8s  %s\n", "discs", "L", "prec",
                "attempts", "t/N us", "floor/N", "asrun/N", "t/floor", "t/asrun", "peak MiB",
                "limit MiB", "B/disc", "");
    int failures = 0;
    for (const int32_t count : counts) {
        const Geometry g = geometryFor(count, launchRadius);
        const std::string problem = aggregation::geometryProblem(g);
        const char *precision = aggregation::nameOf(g.precision).data();
        if (!problem.empty()) {
            std::printf("%10d %6d %6s  skipped: %s\n", count, g.launchRadius, precision,
                        problem.c_str());
            continue;
        }
        Report r;
        double peak = 0;
        if (!inChild(g, gridLaunchRadius, r, peak)) {
            std::printf("%10d %6d %6s  FAILED: the child did not report\n", count, g.launchRadius,
                        precision);
            ++failures;
            continue;
        }
        if (r.status != 0) {
            std::printf("%10d %6d %6s  skipped: %s\n", count, g.launchRadius, precision, r.reason);
            continue;
        }
        const double limit = memoryLimit(g);
        const double n = r.count;
        std::printf("%10d %6d %6s %10llu %9.3f %9.3f %10.3f %8.2f %8.2f %9.1f %9.0f %8.1f  %s\n",
                    r.count, g.launchRadius, precision, static_cast<unsigned long long>(r.attempts),
                    1e6 * r.grow / n, 1e6 * r.floor / n, 1e6 * r.floorAsRun / n, r.grow / r.floor,
                    r.grow / r.floorAsRun, peak / kMiB, limit / kMiB, peak / n,
                    limit > 0 && peak > limit ? "OVER THE LIMIT" : "");
    }
    return failures ? 1 : 0;
}
