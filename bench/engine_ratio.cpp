// Side-by-side timing of the fast engine against its launch floor, and of the
// two engines against each other: medians over interleaved repetitions.
// Two floors: every launch computed in full, and launches drawn as a fast run
// draws them (through its lookup table on the long entries).
// With --agreement it also grows the full runs of every entry with both
// engines and checks that they agree bit for bit.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "store.h"

namespace {

using bench::seconds;

volatile float g_sink;

struct Snapshot {
    aggregation::RunStats stats;
    std::vector<aggregation::TPOS> positions;
};

Snapshot grow(int entry, uint32_t seed, aggregation::Engine engine)
{
    Snapshot s;
    s.stats = bench::growModelOnly(entry, seed, engine);
    for (int32_t i = 0; i <= s.stats.count; ++i)
        s.positions.push_back({aggregation::PERLEN[i].X, aggregation::PERLEN[i].Y});
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    const bool agreement = argc > 1 && std::strcmp(argv[1], "--agreement") == 0;
    const int repetitions = 15;
    const uint32_t seed = 4;

    std::printf(
        "entry  attempts   floor ms   as run ms   fast ms   fast/floor  fast/as run   (medians of "
        "%d, interleaved)\n",
        repetitions);
    for (int entry = 0; entry < aggregation::kEntryCount; ++entry) {
        std::vector<double> floor, tabulated, fast;
        aggregation::LaunchTable table;
        const aggregation::RunStats stats =
            bench::growModelOnly(entry, seed, aggregation::Engine::Fast);
        const uint64_t attempts = stats.attempts;
        for (int r = 0; r < repetitions; ++r) {
            fast.push_back(
                seconds([&] { bench::growModelOnly(entry, seed, aggregation::Engine::Fast); }));
            floor.push_back(seconds([&] { g_sink = bench::drawLaunches(seed, attempts); }));
            tabulated.push_back(seconds([&] {
                g_sink = bench::drawLaunchesAsFastRun(table, stats.count, seed, attempts);
            }));
        }
        std::printf("%5d  %8llu  %9.2f  %10.2f  %8.2f  %10.2f  %11.2f\n", entry,
                    static_cast<unsigned long long>(attempts), 1e3 * bench::median(floor),
                    1e3 * bench::median(tabulated), 1e3 * bench::median(fast),
                    bench::median(fast) / bench::median(floor),
                    bench::median(fast) / bench::median(tabulated));
    }

    if (!agreement)
        return 0;
    std::printf(
        "\nentry  literal s   fast ms   literal/fast   agree   (one literal run, fast median "
        "of %d)\n",
        repetitions);
    int failures = 0;
    for (int entry = 0; entry < aggregation::kEntryCount; ++entry) {
        Snapshot literal, fast;
        const double tl =
            seconds([&] { literal = grow(entry, seed, aggregation::Engine::Literal); });
        // One literal run takes long enough; the fast one is timed as above.
        fast = grow(entry, seed, aggregation::Engine::Fast);
        std::vector<double> fastTimes;
        for (int r = 0; r < repetitions; ++r)
            fastTimes.push_back(
                seconds([&] { bench::growModelOnly(entry, seed, aggregation::Engine::Fast); }));
        const double tf = bench::median(fastTimes);
        const bool same = literal.stats.attempts == fast.stats.attempts &&
                          literal.stats.unreachable == fast.stats.unreachable &&
                          literal.positions.size() == fast.positions.size() &&
                          std::memcmp(literal.positions.data(), fast.positions.data(),
                                      literal.positions.size() * sizeof(aggregation::TPOS)) == 0;
        failures += !same;
        std::printf("%5d  %9.2f  %8.2f  %12.0f   %s\n", entry, tl, 1e3 * tf, tl / tf,
                    same ? "yes" : "NO");
    }
    return failures ? 1 : 0;
}
