// SPDX-License-Identifier: GPL-3.0-or-later
// The fast engine against the step-by-step one: positions, attempts,
// unreachable launches and drawing operations, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <random>

#include "tests/support.h"

using namespace aggregation;
using namespace testing_support;

namespace {

void expectSameRun(int entry, uint32_t seed, int32_t limit)
{
    SCOPED_TRACE("entry " + std::to_string(entry) + ", seed " + std::to_string(seed) + ", limit " +
                 std::to_string(limit));
    const RecordedRun literal = recordRun(entry, seed, Engine::Literal, limit);
    const RecordedRun fast = recordRun(entry, seed, Engine::Fast, limit);
    EXPECT_EQ(fast.stats.count, literal.stats.count);
    EXPECT_EQ(fast.stats.attempts, literal.stats.attempts);
    EXPECT_EQ(fast.stats.unreachable, literal.stats.unreachable);
    EXPECT_TRUE(samePositions(fast.positions, literal.positions));
    EXPECT_TRUE(fast.ops == literal.ops) << "drawing operations differ";
}

// Prefix lengths keep the step-by-step engine to a few seconds per run.
int32_t prefixFor(int entry)
{
    return entry <= 1 ? 0 : 4000;
}

int seedsPerEntry()
{
    const char *text = std::getenv("HAFTPERLEN_DIFF_SEEDS");
    return text ? std::max(1, std::atoi(text)) : 3;
}

// Fresh seeds each time, from a base that is printed and can be given back
// in HAFTPERLEN_DIFF_BASE_SEED to replay a failure.
uint32_t baseSeed()
{
    if (const char *text = std::getenv("HAFTPERLEN_DIFF_BASE_SEED"))
        return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
    return std::random_device{}();
}

} // namespace

TEST(Differential, FreshSeedsAtEveryEntry)
{
    const uint32_t base = baseSeed();
    std::cout << "HAFTPERLEN_DIFF_BASE_SEED=" << base << " replays these runs\n";
    RecordProperty("base_seed", std::to_string(base));
    std::mt19937 fresh(base);
    for (int entry = 0; entry < kEntryCount; ++entry) {
        // The large entries cost the step-by-step engine most: fewer seeds there.
        const int seeds = entry == 0 ? 3 * seedsPerEntry() : seedsPerEntry();
        for (int i = 0; i < seeds; ++i)
            expectSameRun(entry, fresh(), prefixFor(entry));
    }
}

// Seeds whose runs contain launches that reach a disc but can never stick,
// found by scanning with the fast engine.
TEST(Differential, RunsWithUnreachableLaunches)
{
    struct Row {
        int entry;
        uint32_t seed;
        int32_t limit;
    };
    const Row rows[] = {
        {0, 956, 0},    {0, 1021, 0},   {1, 214, 2000}, {1, 222, 2000},
        {2, 147, 3000}, {2, 210, 3000}, {3, 65, 3000},  {3, 383, 3000},
    };
    for (const Row &row : rows) {
        const RecordedRun fast = recordRun(row.entry, row.seed, Engine::Fast, row.limit);
        EXPECT_GE(fast.stats.unreachable, 1u) << row.entry << "/" << row.seed;
        expectSameRun(row.entry, row.seed, row.limit);
    }
}

namespace {

// A geometry drawn at random: radius 1..8, launch radius from 4R (the
// smallest that grows more than one disc) up to a few thousand (even in the
// logarithm, so small circles come up often), any deflection, and a count
// that keeps the step-by-step engine's marches (about L / 0.003 steps a
// disc) to a fraction of a second.
Geometry randomGeometry(std::mt19937 &random, Precision precision, int32_t deflection)
{
    Geometry g;
    g.precision = precision;
    g.radius = std::uniform_int_distribution<int32_t>(1, 8)(random);
    const double low = std::log(4.0 * g.radius), high = std::log(4000.0);
    g.launchRadius = static_cast<int32_t>(
        std::lround(std::exp(std::uniform_real_distribution<double>(low, high)(random))));
    g.deflection = deflection;
    const int32_t most = std::clamp(200000 / g.launchRadius, 50, 2000);
    g.count = std::uniform_int_distribution<int32_t>(50, most)(random);
    return g;
}

// A random geometry's run of `seed`, alike in both engines.
void expectEnginesAgree(const Geometry &g, uint32_t seed)
{
    SCOPED_TRACE(describe(g) + ", seed " + std::to_string(seed));
    ASSERT_EQ(geometryProblem(g), "");
    const GeometryRun literal = recordGeometryRun(g, seed, Engine::Literal);
    const GeometryRun fast = recordGeometryRun(g, seed, Engine::Fast);
    ASSERT_GE(literal.stats.count, 1);
    EXPECT_TRUE(sameRun(fast, literal));
}

} // namespace

TEST(Differential, RandomGeometriesInBothPrecisions)
{
    const uint32_t base = baseSeed();
    std::cout << "HAFTPERLEN_DIFF_BASE_SEED=" << base << " replays these runs\n";
    RecordProperty("base_seed", std::to_string(base));
    std::mt19937 fresh(base);
    for (const Precision precision : {Precision::Single, Precision::Double}) {
        // The narrowest and the widest deflections, then any.
        std::vector<int32_t> deflections = {1, 9000};
        for (int i = 0; i < 2 * seedsPerEntry(); ++i)
            deflections.push_back(std::uniform_int_distribution<int32_t>(1, 9000)(fresh));
        for (const int32_t deflection : deflections) {
            const Geometry g = randomGeometry(fresh, precision, deflection);
            const uint32_t seed = fresh();
            expectEnginesAgree(g, seed);
        }
    }
}

// Small launch circles, which the aggregate soon reaches.
TEST(Differential, SmallLaunchCircles)
{
    for (const Precision precision : {Precision::Single, Precision::Double})
        for (const int32_t radius : {1, 3, 8})
            for (const int32_t launchRadius : {4 * radius, 6 * radius, 20 * radius}) {
                const int32_t deflection = launchRadius % 2 ? 9000 : 1;
                const Geometry g{300, radius, launchRadius, deflection, precision};
                SCOPED_TRACE(describe(g));
                EXPECT_TRUE(sameRun(recordGeometryRun(g, 5, Engine::Fast),
                                    recordGeometryRun(g, 5, Engine::Literal)));
            }
}

// The other models (first contact, random lines, both), as the random
// geometries above: every disc alike in both engines, in both precisions.
TEST(Differential, EveryModelInBothPrecisions)
{
    struct Row {
        Contact contact;
        LaunchRule launch;
    };
    const Row rows[] = {
        {Contact::First, LaunchRule::Aimed},
        {Contact::Nearest, LaunchRule::Lines},
        {Contact::First, LaunchRule::Lines},
    };
    const uint32_t base = baseSeed();
    std::cout << "HAFTPERLEN_DIFF_BASE_SEED=" << base << " replays these runs\n";
    RecordProperty("base_seed", std::to_string(base));
    std::mt19937 fresh(base);
    for (const Row &row : rows)
        for (const Precision precision : {Precision::Single, Precision::Double})
            for (int i = 0; i < 2 * seedsPerEntry(); ++i) {
                const int32_t deflection = std::uniform_int_distribution<int32_t>(1, 9000)(fresh);
                Geometry g = randomGeometry(fresh, precision, deflection);
                g.contact = row.contact;
                g.launch = row.launch;
                // First contact needs no march: longer runs cost the literal engine little.
                if (row.contact == Contact::First)
                    g.count = std::min(4 * g.count, 4000);
                const uint32_t seed = fresh();
                expectEnginesAgree(g, seed);
            }
}

// The entries' geometry under each other model: long runs through the grid
// as it grows, with the launch table's path of the default model absent.
TEST(Differential, EntryGeometryUnderEveryModel)
{
    for (const Contact contact : {Contact::Nearest, Contact::First})
        for (const LaunchRule launch : {LaunchRule::Aimed, LaunchRule::Lines}) {
            if (contact == Contact::Nearest && launch == LaunchRule::Aimed)
                continue; // FreshSeedsAtEveryEntry
            Geometry g = *entryGeometry(1);
            g.contact = contact;
            g.launch = launch;
            SCOPED_TRACE(describe(g));
            EXPECT_TRUE(sameRun(recordGeometryRun(g, 17, Engine::Fast, 3000),
                                recordGeometryRun(g, 17, Engine::Literal, 3000)));
        }
}

// Walks (motion brownian): random radii and counts, sticking probabilities
// from one down to a tenth, in both precisions; every disc and every count of
// the walkers' jumps, steps, returns and bounces alike in both engines.
TEST(Differential, WalksInBothPrecisions)
{
    const uint32_t base = baseSeed();
    std::cout << "HAFTPERLEN_DIFF_BASE_SEED=" << base << " replays these runs\n";
    RecordProperty("base_seed", std::to_string(base));
    std::mt19937 fresh(base);
    for (const Precision precision : {Precision::Single, Precision::Double})
        for (int i = 0; i < 2 * seedsPerEntry(); ++i) {
            WalkParams p;
            p.precision = precision;
            p.radius = std::uniform_int_distribution<int32_t>(1, 8)(fresh);
            p.count = std::uniform_int_distribution<int32_t>(200, 1500)(fresh);
            p.launchRadius = walkLargestLaunchRadius(precision, p.radius);
            p.stick = i % 2 ? 1.0 : std::uniform_real_distribution<double>(0.1, 1.0)(fresh);
            const uint32_t seed = fresh();
            SCOPED_TRACE(describe(p) + ", seed " + std::to_string(seed));
            ASSERT_EQ(walkProblem(p), "");
            const WalkRecord literal = recordWalk(p, seed, Engine::Literal);
            EXPECT_EQ(literal.stats.count, p.count);
            EXPECT_TRUE(sameWalk(recordWalk(p, seed, Engine::Fast), literal));
        }
}

// Walks that reach a small launch radius, and the largest launch radius
// single precision carries, where the grid of the fast engine has grown.
TEST(Differential, WalksToTheirLaunchRadius)
{
    struct Row {
        WalkParams params;
        uint32_t seed;
    };
    const Row rows[] = {
        {{2000, 3, 40, Precision::Single, 1.0}, 3},
        {{2000, 1, 25, Precision::Double, 0.5}, 4},
        {{10000, 1, walkLargestLaunchRadius(Precision::Single, 1), Precision::Single, 1.0}, 5},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(describe(row.params));
        EXPECT_TRUE(sameWalk(recordWalk(row.params, row.seed, Engine::Fast),
                             recordWalk(row.params, row.seed, Engine::Literal)));
    }
}
