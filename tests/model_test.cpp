// SPDX-License-Identifier: GPL-3.0-or-later
// The entry table, the random source, the run's drawing sequence and the
// model's preconditions.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "aggregation/fast_engine.h"
#include "aggregation/fast_grid.h"
#include "aggregation/literal_engine.h"
#include "aggregation/march_table.h"
#include "aggregation/random_source.h"
#include "aggregation/run.h"
#include "aggregation/store.h"
#include "tests/support.h"

using namespace aggregation;
using testing_support::DrawOp;
using testing_support::recordRun;

// Checks the parts a run is built from, then whole runs, by comparing them with fixed numbers or
// with each other. The entry table and the random source come first, because a run takes its
// settings from the one and its draws from the other. The run tests record the drawing calls and
// read the disc positions back by index, where index 0 is the seed and the placed discs start at
// 1. The last tests provoke failed assertions and compare the citation file with the version built
// in.
TEST(Settings, IndicesOutsideTheTableHaveNoRow)
{
    for (int entry : {-1, 4, 1000})
        EXPECT_FALSE(settingsForEntry(entry)) << entry;
}

TEST(EntryTable, EachEntryHasItsOwnRadius)
{
    // The measures find an entry's profile radii by its disc radius.
    for (int a = 0; a < kEntryCount; ++a)
        for (int b = a + 1; b < kEntryCount; ++b)
            EXPECT_NE(settingsForEntry(a)->RADIUS, settingsForEntry(b)->RADIUS) << a << ", " << b;
}

TEST(RandomSource, IsTheStandardMersenneTwister)
{
    // Random(n) scales the next output: floor(u * n / 2^32). The default seed
    // is 5489, whose first outputs are 3499211612, 581869302, 3890346734.
    RandomSource random;
    // 3499211612 / 2^32 is about 0.81472, and times 36000 that is 29330.05, cut to 29330. The next
    // output gives 0.13548 * 9000 = 1219.29, so 1219.
    EXPECT_EQ(random.Random(36000), 29330);
    EXPECT_EQ(random.Random(9000), 1219);
    EXPECT_EQ(random.Random(36000), 32608);
    // One output per draw: the 10000th draw scales the 10000th output,
    // 4123659995, which the C++ standard fixes for this generator.
    for (int i = 3; i < 9999; ++i)
        random.Random(2);
    // The three draws above and the 9996 of the loop make 9999, so this is the 10000th. The ull
    // literal keeps the product, about 1.48e14, in 64 bits before the shift; the result is 34564.
    EXPECT_EQ(random.Random(36000), static_cast<int32_t>(4123659995ull * 36000 >> 32));
}

TEST(RandomSource, ReseedingRestartsTheSequence)
{
    RandomSource a(956), b(1);
    std::array<int32_t, 4> first{};
    for (int32_t &v : first)
        v = a.Random(36000);
    // b started from another seed, so the equal draws below can only come from seed() replacing
    // its state.
    b.seed(956);
    for (int32_t v : first)
        EXPECT_EQ(b.Random(36000), v);
}

TEST(Run, IssuesClearingSeedThenOneDiscPerPlacement)
{
    for (Engine engine : {Engine::Literal, Engine::Fast}) {
        const auto r = recordRun(0, 7, engine);
        ASSERT_EQ(r.stats.count, 1000);
        // One clearing, one seed and 1000 discs. Asserted rather than expected, since the loop
        // below indexes ops up to 1001.
        ASSERT_EQ(r.ops.size(), 1002u);
        EXPECT_EQ(r.ops[0], (DrawOp{DrawOp::Clear}));
        EXPECT_EQ(r.ops[1], (DrawOp{DrawOp::Seed, 0, 0, 5}));
        for (int32_t i = 1; i <= 1000; ++i) {
            const DrawOp expected{DrawOp::Particle, r.positions[i].X, r.positions[i].Y, 5};
            // Disc i is operation i + 1, after the clearing and the seed. The coordinates must
            // equal the stored ones exactly, without any rounding on the way to the drawing.
            ASSERT_EQ(r.ops[i + 1], expected) << "disc " << i;
        }
        EXPECT_EQ(r.positions[0].X, 0.0f);
        EXPECT_EQ(r.positions[0].Y, 0.0f);
    }
}

TEST(Run, SmallerRunLeavesHigherRecordsUntouched)
{
    std::vector<TPERLE> store = newStore();
    Workspace workspace;
    testing_support::recordRunIn(store, workspace, 1, 11, Engine::Fast);
    const auto before = testing_support::snapshot(store, 5000);
    const auto r = testing_support::recordRunIn(store, workspace, 0, 12, Engine::Fast);
    ASSERT_EQ(r.stats.count, 1000);
    const auto after = testing_support::snapshot(store, 5000);
    // Shows that the second run really wrote to the shared store; otherwise the comparison below
    // could pass without proving anything.
    EXPECT_NE(std::memcmp(&before[1], &after[1], sizeof(TPOS)), 0)
        << "the second run overwrote nothing";
    // Records 1001 to 5000, compared byte for byte: entry 0 ends at record 1000, so these must
    // still hold the first run's discs.
    EXPECT_EQ(std::memcmp(&before[1001], &after[1001], 4000 * sizeof(TPOS)), 0);
}

TEST(Run, LimitStopsAfterThatManyDiscs)
{
    const auto r = recordRun(2, 5, Engine::Fast, 123);
    EXPECT_EQ(r.stats.count, 123);
    // 123 discs plus the clearing and the seed: the limit counts placed discs only.
    EXPECT_EQ(r.ops.size(), 125u);
}

TEST(Run, EntryOutsideTheTableDoesNothing)
{
    const auto r = recordRun(7, 1, Engine::Fast);
    EXPECT_EQ(r.stats.count, 0);
    EXPECT_EQ(r.stats.attempts, 0u);
    EXPECT_TRUE(r.ops.empty());
}

TEST(Run, CancelStopsBetweenPlacements)
{
    std::atomic<bool> cancel{true};
    RandomSource random(3);
    testing_support::RecordingDrawing drawing;
    RunOptions options;
    // The flag is already set when the run starts, so it must be noticed before the first
    // placement, yet after the clearing and the seed are drawn.
    options.cancel = &cancel;
    std::vector<TPERLE> store = newStore();
    Workspace workspace;
    const RunStats stats = run(options, store, workspace, random, drawing);
    EXPECT_TRUE(stats.cancelled);
    EXPECT_EQ(stats.count, 0);
    EXPECT_EQ(drawing.ops.size(), 2u); // the clearing and the seed only
}

TEST(Preconditions, AreCheckedWhereAssertionsAreOn)
{
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out of this build";
#else
    // This style runs the test binary afresh for each death test instead of only forking. The
    // dying statement runs in a child process, so the objects here keep their state for the checks
    // that follow.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RandomSource random;
    EXPECT_DEATH(random.Random(0), "n > 0");
    // Valid draws run from 0 to kAngleDraws - 1, so this is the first one past the end.
    EXPECT_DEATH(launchPoint(kAngleDraws), "angleDraw");
    EXPECT_DEATH(deflection(-1), "deflectionDraw");
    EXPECT_DEATH(FaktorTable::instance().at(FaktorTable::instance().lastStep() + 1), "m_lastStep");

    // An engine must be given a store that holds its discs.
    std::vector<TPERLE> store(3);
    FastGrid grid;
    // Three records hold the seed and two discs. Asking for three discs needs a fourth record,
    // while the engine for two discs below just fits.
    EXPECT_DEATH(FastEngine(5, 3, store, grid), "store.size");
    FastEngine fast(5, 2, store, grid);
    EXPECT_DEATH(fast.added(3), "m_store.size");
    LiteralEngine literal(5, store);
    TPOS placed{};
    EXPECT_DEATH(literal.attempt(launchFromDraws(0, 4500), 4, placed), "m_store.size");
    // A grid takes no more discs than it was started for.
    grid.start(10.02, 0, kEntryLaunchRadius);
    // Outside the death check, so this first disc must be accepted.
    grid.add(0, 0, 0);
    // The coordinate cycles through 0 to 199 while the number of discs keeps growing, so it is the
    // count that must end the loop, well before its bound.
    EXPECT_DEATH(
        {
            for (int32_t i = 1; i < 100000; ++i)
                grid.add(static_cast<float>(i % 200), 0, i);
        },
        "more discs than");
#endif
}

// CITATION.cff names the program's version, as CMake's project gives it.
TEST(Citation, NamesTheProgramsVersion)
{
    std::ifstream in(HAFTPERLEN_SOURCE_DIR "/CITATION.cff");
    ASSERT_TRUE(in) << "CITATION.cff is missing";
    std::stringstream text;
    text << in.rdbuf();
    const std::string cff = text.str();
    // The leading newline ties the match to the start of a line and the trailing one to its end.
    // Without the first, the search for "version: " below could also match inside "cff-version: ".
    EXPECT_NE(cff.find("\ncff-version: 1.2.0\n"), std::string::npos);
    EXPECT_NE(cff.find("\nversion: " HAFTPERLEN_VERSION "\n"), std::string::npos) << cff;
}
