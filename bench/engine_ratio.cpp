// SPDX-License-Identifier: GPL-3.0-or-later
// Side-by-side timing of the fast engine against its launch floor, and of the
// two engines against each other: medians over interleaved repetitions.
// Two floors: every launch computed in full, and launches drawn as a fast run
// draws them (through its lookup table on the long entries).
// It doubles as a determinism check: every run's state hash must equal the
// reference run's, and every repetition's the first one's.
// With --agreement it also grows the full runs of every entry with both
// engines and checks that they agree bit for bit.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "aggregation/state_hash.h"
#include "aggregation/store.h"
#include "bench/bench_support.h"
#include "testing/golden_runs.h"

namespace {

using bench::seconds;

volatile float g_sink;

uint64_t hashOfLastRun(const bench::Runner &runner, const aggregation::RunStats &stats)
{
    return aggregation::stateHash(runner.discs(stats), stats);
}

// The state hash of a reference run, from its file and its listed counts.
uint64_t referenceHash(const golden::ReferenceRun &r)
{
    const std::vector<aggregation::TPOS> positions = golden::readCsv(HAFTPERLEN_GOLDEN_DIR, r.file);
    std::vector<aggregation::TPERLE> discs(positions.size());
    for (size_t i = 0; i < positions.size(); ++i) {
        discs[i].X = positions[i].X;
        discs[i].Y = positions[i].Y;
    }
    aggregation::RunStats stats;
    stats.count = r.count;
    stats.attempts = r.attempts;
    stats.unreachable = r.unreachable;
    return aggregation::stateHash(discs, stats);
}

} // namespace

int main(int argc, char **argv)
{
    const bool agreement = argc > 1 && std::strcmp(argv[1], "--agreement") == 0;
    const int repetitions = 15;
    const uint32_t seed = 4;
    bench::Runner runner;
    int failures = 0;

    for (const golden::ReferenceRun &r : golden::referenceRuns(HAFTPERLEN_GOLDEN_DIR)) {
        const aggregation::RunStats stats = runner.grow(r.entry, r.seed, aggregation::Engine::Fast);
        const uint64_t hash = hashOfLastRun(runner, stats), expected = referenceHash(r);
        const bool same = hash == expected;
        failures += !same;
        std::printf("reference %-20s state hash %016llx  %s\n", r.file.c_str(),
                    static_cast<unsigned long long>(hash), same ? "ok" : "DIFFERS");
    }

    std::printf(
        "\nentry  attempts   floor ms   as run ms   fast ms   fast/floor  fast/as run   state hash"
        "        (medians of %d, interleaved)\n",
        repetitions);
    for (int entry = 0; entry < aggregation::kEntryCount; ++entry) {
        std::vector<double> floor, tabulated, fast;
        aggregation::LaunchTable table;
        const aggregation::RunStats stats = runner.grow(entry, seed, aggregation::Engine::Fast);
        const uint64_t attempts = stats.attempts;
        const uint64_t hash = hashOfLastRun(runner, stats);
        bool repeatable = true;
        for (int r = 0; r < repetitions; ++r) {
            aggregation::RunStats again;
            fast.push_back(
                seconds([&] { again = runner.grow(entry, seed, aggregation::Engine::Fast); }));
            repeatable = repeatable && hashOfLastRun(runner, again) == hash;
            floor.push_back(seconds([&] { g_sink = bench::drawLaunches(seed, attempts); }));
            tabulated.push_back(seconds([&] {
                g_sink = bench::drawLaunchesAsFastRun(table, stats.count, seed, attempts);
            }));
        }
        failures += !repeatable;
        std::printf("%5d  %8llu  %9.2f  %10.2f  %8.2f  %10.2f  %11.2f   %016llx%s\n", entry,
                    static_cast<unsigned long long>(attempts), 1e3 * bench::median(floor),
                    1e3 * bench::median(tabulated), 1e3 * bench::median(fast),
                    bench::median(fast) / bench::median(floor),
                    bench::median(fast) / bench::median(tabulated),
                    static_cast<unsigned long long>(hash), repeatable ? "" : "  NOT REPEATABLE");
    }

    if (agreement) {
        std::printf("\nentry  literal s   fast ms   literal/fast   agree   (one literal run, fast "
                    "median of %d)\n",
                    repetitions);
        for (int entry = 0; entry < aggregation::kEntryCount; ++entry) {
            aggregation::RunStats literal, fast;
            const double tl =
                seconds([&] { literal = runner.grow(entry, seed, aggregation::Engine::Literal); });
            const uint64_t literalHash = hashOfLastRun(runner, literal);
            // One literal run takes long enough; the fast one is timed as above.
            std::vector<double> fastTimes;
            for (int r = 0; r < repetitions; ++r)
                fastTimes.push_back(
                    seconds([&] { fast = runner.grow(entry, seed, aggregation::Engine::Fast); }));
            const double tf = bench::median(fastTimes);
            // The hash covers every disc's bits and both counts.
            const bool same = hashOfLastRun(runner, fast) == literalHash;
            failures += !same;
            std::printf("%5d  %9.2f  %8.2f  %12.0f   %s\n", entry, tl, 1e3 * tf, tl / tf,
                        same ? "yes" : "NO");
        }
    }
    return failures ? 1 : 0;
}
