// The store, the settings table, the random source and the run's drawing sequence.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "aggregation/random_source.h"
#include "aggregation/run.h"
#include "aggregation/store.h"
#include "tests/support.h"

using namespace aggregation;
using testing_support::DrawOp;
using testing_support::recordRun;

TEST(Settings, EachEntryYieldsItsRow)
{
    struct Row {
        int entry;
        int32_t count, radius;
    };
    for (const Row row : {Row{0, 1000, 5}, Row{1, 5000, 3}, Row{2, 20000, 2}, Row{3, 80000, 1}}) {
        const auto settings = settingsForEntry(row.entry);
        ASSERT_TRUE(settings) << row.entry;
        EXPECT_EQ(settings->ANZ, row.count) << row.entry;
        EXPECT_EQ(settings->RADIUS, row.radius) << row.entry;
    }
}

TEST(Settings, IndicesOutsideTheTableHaveNoRow)
{
    for (int entry : {-1, 4, 1000})
        EXPECT_FALSE(settingsForEntry(entry)) << entry;
}

TEST(Store, HoldsTheLargestCountPlusTheSeed)
{
    EXPECT_EQ(std::size(PERLEN), 80001u);
    EXPECT_EQ(MAX, settingsForEntry(kEntryCount - 1)->ANZ);
}

TEST(RandomSource, IsTheStandardMersenneTwister)
{
    // The 10000th output of the default-seeded generator, as the standard fixes it.
    std::mt19937 reference;
    reference.discard(9999);
    EXPECT_EQ(reference(), 4123659995u);

    // Random(n) scales the next output: floor(u * n / 2^32). The default seed
    // is 5489, whose first outputs are 3499211612, 581869302, 3890346734.
    RandomSource random;
    EXPECT_EQ(random.Random(36000), 29330);
    EXPECT_EQ(random.Random(9000), 1219);
    EXPECT_EQ(random.Random(36000), 32608);
}

TEST(RandomSource, ReseedingRestartsTheSequence)
{
    RandomSource a(956), b(1);
    std::array<int32_t, 4> first{};
    for (int32_t &v : first)
        v = a.Random(36000);
    b.seed(956);
    for (int32_t v : first)
        EXPECT_EQ(b.Random(36000), v);
}

TEST(Run, IssuesClearingSeedThenOneDiscPerPlacement)
{
    for (Engine engine : {Engine::Literal, Engine::Fast}) {
        const auto r = recordRun(0, 7, engine);
        ASSERT_EQ(r.stats.count, 1000);
        ASSERT_EQ(r.ops.size(), 1002u);
        EXPECT_EQ(r.ops[0], (DrawOp{DrawOp::Clear}));
        EXPECT_EQ(r.ops[1], (DrawOp{DrawOp::Seed, 0, 0, 5}));
        for (int32_t i = 1; i <= 1000; ++i) {
            const DrawOp expected{DrawOp::Particle, r.positions[i].X, r.positions[i].Y, 5};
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
    EXPECT_NE(std::memcmp(&before[1], &after[1], sizeof(TPOS)), 0)
        << "the second run overwrote nothing";
    EXPECT_EQ(std::memcmp(&before[1001], &after[1001], 4000 * sizeof(TPOS)), 0);
}

TEST(Run, LimitStopsAfterThatManyDiscs)
{
    const auto r = recordRun(2, 5, Engine::Fast, 123);
    EXPECT_EQ(r.stats.count, 123);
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
    options.cancel = &cancel;
    std::vector<TPERLE> store = newStore();
    Workspace workspace;
    const RunStats stats = run(options, store, workspace, random, drawing);
    EXPECT_TRUE(stats.cancelled);
    EXPECT_EQ(stats.count, 0);
    EXPECT_EQ(drawing.ops.size(), 2u); // the clearing and the seed only
}
