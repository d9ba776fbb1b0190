// SPDX-License-Identifier: GPL-3.0-or-later
// Random-walk growth (motion brownian) timed: the fast engine's seconds for
// N discs of radius 1 in double precision, its cost per disc as the cluster
// grows, the index's memory, and the walker's floor (the cost of its draws
// alone: as many directions as it drew, turned into cosine and sine). Given
// the path of another walker's binary (built from its own sources with its
// own script, used as `BINARY N FILE SEED`), it times that too, side by
// side: medians over interleaved repetitions.
//
//   walk_bench [--peer BINARY] [--repeats K] N...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "aggregation/directions.h"
#include "aggregation/drawing.h"
#include "aggregation/random_source.h"
#include "aggregation/walk_run.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Walk {
    double seconds = 0;
    aggregation::WalkRunStats stats;
    std::vector<double> marks; // seconds at 10^k discs
};

Walk walk(int32_t n, uint32_t seed)
{
    aggregation::WalkRunOptions options;
    options.params = {n, 1, aggregation::kMostLaunchRadius, aggregation::Precision::Double, 1.0};
    std::vector<aggregation::TPERLE64> store(static_cast<size_t>(n) + 1);
    aggregation::RandomSource random(seed);
    aggregation::NullDrawing drawing;
    Walk w;
    const Clock::time_point start = Clock::now();
    int32_t next = 1000;
    options.placed = [&](int32_t placed) {
        if (placed == next) {
            w.marks.push_back(since(start));
            next *= 10;
        }
    };
    w.stats = aggregation::walkRun(options, store, random, drawing);
    w.seconds = since(start);
    return w;
}

// The draws alone: one direction for every launch, return, jump and step.
double floorOf(const aggregation::WalkCounts &c, int32_t n, uint32_t seed)
{
    aggregation::RandomSource random(seed);
    const uint64_t draws = static_cast<uint64_t>(n) + c.returns + c.jumps + c.steps;
    volatile double sink = 0;
    const Clock::time_point start = Clock::now();
    double sum = 0;
    for (uint64_t i = 0; i < draws; ++i) {
        const aggregation::Direction d =
            aggregation::direction(random.Random(aggregation::kDirectionDraws));
        sum += d.c + d.s;
    }
    sink = sum;
    (void)sink;
    return since(start);
}

double peer(const std::string &binary, int32_t n, uint32_t seed)
{
    const std::string out =
        (std::filesystem::temp_directory_path() / "walk_bench_peer.bin").string();
    const std::string command =
        binary + " " + std::to_string(n) + " " + out + " " + std::to_string(seed) + " >/dev/null";
    const Clock::time_point start = Clock::now();
    const int status = std::system(command.c_str());
    const double s = since(start);
    std::filesystem::remove(out);
    return status == 0 ? s : -1;
}

} // namespace

int main(int argc, char **argv)
{
    std::string peerBinary;
    int repeats = 3;
    std::vector<int32_t> counts;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--peer" && i + 1 < argc)
            peerBinary = argv[++i];
        else if (a == "--repeats" && i + 1 < argc)
            repeats = std::max(1, std::atoi(argv[++i]));
        else
            counts.push_back(std::atoi(a.c_str()));
    }
    if (counts.empty())
        counts = {100000};
    if (!peerBinary.empty() && !std::filesystem::exists(peerBinary)) {
        std::printf("no peer at %s: its column is skipped\n", peerBinary.c_str());
        peerBinary.clear();
    }
    std::printf("%9s %10s %10s %10s %8s %12s %10s  (medians of %d, interleaved; radius 1, "
                "double)\n",
                "N", "walk s", "floor s", "peer s", "walk/fl", "walk/peer", "index MB", repeats);
    for (const int32_t n : counts) {
        std::vector<double> ours, floors, theirs;
        Walk last;
        for (int r = 0; r < repeats; ++r) {
            const uint32_t seed = 1 + static_cast<uint32_t>(r);
            last = walk(n, seed);
            ours.push_back(last.seconds);
            floors.push_back(floorOf(last.stats.counts, n, seed));
            if (!peerBinary.empty())
                theirs.push_back(peer(peerBinary, n, seed));
        }
        const double o = median(ours), f = median(floors);
        const double t = theirs.empty() ? -1 : median(theirs);
        std::printf("%9d %10.3f %10.3f %10.3f %8.2f %12.2f %10.1f\n", n, o, f, t, o / f,
                    t > 0 ? o / t : 0.0, static_cast<double>(last.stats.indexBytes) / 1e6);
        // The cost per disc between decades of the last repetition.
        double before = 0;
        int32_t discs = 1000, from = 0;
        for (const double mark : last.marks) {
            std::printf("          discs %d..%d: %.2f us a disc\n", from, discs,
                        1e6 * (mark - before) / (discs - from));
            before = mark;
            from = discs;
            discs *= 10;
        }
    }
    return 0;
}
