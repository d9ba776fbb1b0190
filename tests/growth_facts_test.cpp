// SPDX-License-Identifier: GPL-3.0-or-later
// Geometric facts every correct run obeys; they catch slips in the arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "aggregation/launch.h"
#include "aggregation/launch_table.h"
#include "aggregation/march_table.h"
#include "tests/support.h"

using namespace aggregation;
using namespace testing_support;

TEST(GrowthFacts, EveryDiscTouchesAnEarlierOneAsTheMarchMeasures)
{
    struct Row {
        int entry;
        int32_t limit;
    };
    for (const Row row : {Row{0, 0}, Row{1, 0}, Row{2, 6000}, Row{3, 6000}}) {
        const RecordedRun r = recordRun(row.entry, 20261215u + row.entry, Engine::Fast, row.limit);
        const float reach = static_cast<float>(2 * r.stats.radius);
        for (size_t i = 1; i < r.positions.size(); ++i) {
            bool touches = false;
            for (size_t j = 0; j < i && !touches; ++j) {
                const TPERLE other{r.positions[j].X, r.positions[j].Y, false, 0};
                const float d = partnerDistance(r.positions[i], other);
                touches = d <= reach && d >= reach - 0.0031f;
            }
            ASSERT_TRUE(touches) << "entry " << row.entry << ", disc " << i;
        }
    }
}

TEST(GrowthFacts, FirstDiscSticksToTheSeed)
{
    for (int entry = 0; entry < kEntryCount; ++entry) {
        for (uint32_t seed : {1u, 2u, 99u, 4000000000u}) {
            const RecordedRun r = recordRun(entry, seed, Engine::Fast, 1);
            const float reach = static_cast<float>(2 * r.stats.radius);
            const float d = partnerDistance(r.positions[1], TPERLE{0, 0, false, 0});
            EXPECT_LE(d, reach) << entry << "/" << seed;
            EXPECT_GE(d, reach - 0.0031f) << entry << "/" << seed;
        }
    }
}

TEST(GrowthFacts, SameNumberOfDeflectionsReachTheSeedFromEveryAngle)
{
    // A line from the launch circle aimed at the centre and turned by b
    // passes WEITE * |sin b| from it: exactly, the deflections that reach
    // the seed are those with WEITE * |sin b| <= 2 * RADIUS.
    int expected[kEntryCount] = {};
    for (int32_t deflection = 0; deflection < kDeflectionDraws; ++deflection) {
        const double degrees = deflection / 100.0 - 45.0;
        const double passes = WEITE * std::fabs(std::sin(degrees * std::acos(-1.0) / 180.0));
        for (int entry = 0; entry < kEntryCount; ++entry)
            expected[entry] += passes <= 2.0 * settingsForEntry(entry)->RADIUS;
    }
    // The launch arithmetic in single precision must agree from every angle.
    for (int32_t angle = 0; angle < kAngleDraws; angle += 89) {
        int reaching[kEntryCount] = {};
        for (int32_t deflection = 0; deflection < kDeflectionDraws; ++deflection) {
            const float d = lineDistance(launchFromDraws(angle, deflection), 0.0f, 0.0f);
            for (int entry = 0; entry < kEntryCount; ++entry)
                reaching[entry] += d <= static_cast<float>(2 * settingsForEntry(entry)->RADIUS);
        }
        for (int entry = 0; entry < kEntryCount; ++entry)
            ASSERT_EQ(reaching[entry], expected[entry])
                << "angle draw " << angle << ", entry " << entry;
    }
}

TEST(MarchParameter, TableGivesTheRunningSumAtEveryStep)
{
    const FaktorTable &table = FaktorTable::instance();
    float f = 0.0f;
    int64_t k = 0;
    for (;;) {
        ASSERT_EQ(table.at(k), f) << "step " << k;
        const float next = f + STEP;
        if (next == f)
            break;
        f = next;
        ++k;
    }
    EXPECT_EQ(table.lastStep(), k);
    EXPECT_EQ(f, 64.0f); // where STEP falls below half a unit in the last place
}

TEST(MarchParameter, FirstAtLeastFindsTheFirstSuchStep)
{
    const FaktorTable &table = FaktorTable::instance();
    // The values rise strictly, so a value itself is first reached at its own
    // step, and anything just above it one step later. Steps near every power
    // of two, where the increment changes, and a stride through the rest.
    std::vector<int64_t> steps;
    for (int64_t k = 1; k <= table.lastStep(); k += 9973)
        steps.push_back(k);
    for (int e = -20; e <= 6; ++e) {
        const int64_t k = table.firstAtLeast(std::ldexp(1.0, e));
        for (int64_t j = std::max<int64_t>(1, k - 3); j <= std::min(table.lastStep(), k + 3); ++j)
            steps.push_back(j);
    }
    for (const int64_t k : steps) {
        const double value = table.at(k);
        ASSERT_EQ(table.firstAtLeast(value), k) << "step " << k;
        ASSERT_EQ(table.firstAtLeast(std::nextafter(value, 0.0)), k) << "step " << k;
        ASSERT_EQ(table.firstAtLeast(std::nextafter(value, 100.0)), k + 1) << "step " << k;
    }
    // Before the first step, and past the last value.
    for (const double t : {-1.0, 0.0, 1e-9})
        EXPECT_EQ(table.firstAtLeast(t), 1) << t;
    EXPECT_EQ(table.firstAtLeast(64.5), table.lastStep() + 1);
}

namespace {

bool sameBits(const Launch &a, const Launch &b)
{
    return std::memcmp(&a, &b, sizeof(Launch)) == 0;
}

} // namespace

TEST(LaunchTable, GivesEveryLaunchExactlyAsComputedInFull)
{
    // Every angle and every deflection, first computed and then looked up,
    // each time paired with a different partner value; then a second run on
    // the same table.
    LaunchTable table;
    for (int run = 0; run < 2; ++run) {
        for (const int32_t pairing : {7, 13}) {
            for (int32_t a = 0; a < kAngleDraws; ++a) {
                const int32_t d = (a * pairing + run) % kDeflectionDraws;
                ASSERT_TRUE(sameBits(table.launch(a, d), launchFromDraws(a, d)))
                    << "run " << run << ", angle draw " << a << ", deflection draw " << d;
            }
        }
        table.startRun();
    }
}

TEST(LaunchTable, DrawsTheSameSequenceAsTheFullComputation)
{
    LaunchTable table;
    RandomSource tabulated(20261215u), full(20261215u);
    for (int i = 0; i < 200000; ++i)
        ASSERT_TRUE(sameBits(table.draw(tabulated), drawLaunch(full))) << "launch " << i;
    EXPECT_EQ(tabulated.Random(1 << 30), full.Random(1 << 30));
}
