// SPDX-License-Identifier: GPL-3.0-or-later
// The fast engine against the step-by-step one, launch by launch, on
// hand-placed discs that real runs never grow: discs at and beyond the edge
// of the fast engine's grid and at its sides, ties in distance, a disc
// exactly at reach, and reached discs too far from the launch point to be a
// partner. The grid's invariants are checked once the discs are placed.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "aggregation/fast_engine.h"
#include "aggregation/literal_engine.h"
#include "aggregation/random_source.h"
#include "aggregation/store.h"

using namespace aggregation;

namespace {

struct Fixture {
    std::string name;
    int32_t radius;
    std::vector<TPOS> discs; // after the seed at the origin
    int randomLaunches;      // besides the launches aimed at the discs
};

// The point `distance` from the launch point along its flight line.
TPOS along(const Launch &l, double distance)
{
    const double length = std::hypot(double(l.RICHTUNG.X), double(l.RICHTUNG.Y));
    return {static_cast<float>(l.START.X + distance * l.RICHTUNG.X / length),
            static_cast<float>(l.START.Y + distance * l.RICHTUNG.Y / length)};
}

// From (1000, 0) straight at the centre: the flight line is the x axis and
// its distance from a centre (x, y) is exactly |y|.
const Launch kAxis = launchFromDraws(0, 4500);
// From (1000, 0), turned by 0.86 degrees: passes 15 px from the seed.
const Launch kSlant = launchFromDraws(0, 4414);

// The grid's geometry for discs of `radius`, as the fast engine sets it up.
struct GridGeometry {
    double spread, lo, hi; // the grid spans [lo, hi) on both axes
};
GridGeometry gridFor(int32_t radius)
{
    FastGrid grid;
    std::vector<TPERLE> store(1);
    const FastEngine engine(radius, 0, store, grid);
    return {grid.spread, -grid.halfSpan, -grid.halfSpan + grid.cells * grid.cell};
}

// Discs whose reach just stays inside each side of the grid or just crosses
// it, on both axes and at the corners: where the grid's edge test decides
// between listing a disc in its cells and keeping it outside.
Fixture gridSides()
{
    const GridGeometry g = gridFor(5);
    Fixture f{"grid sides", 5, {}, 200};
    for (const double offset : {-0.5, -0.01, 0.01, 0.5}) {
        const auto low = static_cast<float>(g.lo + g.spread + offset);
        const auto high = static_cast<float>(g.hi - g.spread + offset);
        const float across = static_cast<float>(offset * 20); // off the axis a little
        for (const TPOS p :
             {TPOS{low, across}, TPOS{high, across}, TPOS{across, low}, TPOS{across, high},
              TPOS{low, low}, TPOS{high, high}, TPOS{low, high}, TPOS{high, low}})
            f.discs.push_back(p);
    }
    return f;
}

std::vector<Fixture> fixtures()
{
    std::vector<Fixture> out;
    // Discs about the grid's edge (1100 from the centre) and past it, where
    // they are kept apart from the grid; all outside the launch circle.
    Fixture edge{"grid edge", 5, {}, 150};
    for (double r : {1085.0, 1095.0, 1099.99, 1100.0, 1100.01, 1105.0, 1150.0, 1400.0})
        for (int k = 0; k < 8; ++k) {
            const double a = k * 0.785398 + r / 1000.0;
            edge.discs.push_back(
                {static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a))});
        }
    out.push_back(edge);
    out.push_back(gridSides());

    // Equal distances from the launch point: the lower index must win, in
    // either order of placement.
    out.push_back({"ties", 5, {{500, -3}, {500, 3}, {300, 7}, {300, -7}}, 200});
    // Exactly at reach from the axis launch's line: counts as reached.
    out.push_back({"at reach", 5, {{500, 10}, {200, -10}, {650, 10.0001f}}, 200});
    // Reached, but 2000 or more from the slant launch's point: no partner.
    // The second lies past the grid's edge as well.
    out.push_back({"far", 5, {along(kSlant, 2000.5), along(kSlant, 2150.0)}, 100});
    // The same near the seed at the smallest radius, for the rounding margins.
    out.push_back({"radius 1", 1, {{2.0f, 0.0f}, {0.0f, 2.0f}, {-1.4142135f, 1.4142135f}}, 400});
    return out;
}

// Both engines over the seed and the given discs.
struct Engines {
    Engines(int32_t radius, const std::vector<TPOS> &discs)
        : store(discs.size() + 1), NR(static_cast<int32_t>(store.size())),
          fast(radius, NR - 1, store, grid), literal(radius, store)
    {
        for (int32_t i = 1; i < NR; ++i) {
            store[i].X = discs[i - 1].X;
            store[i].Y = discs[i - 1].Y;
            fast.added(i);
        }
    }
    std::vector<TPERLE> store;
    int32_t NR;
    FastGrid grid;
    FastEngine fast;
    LiteralEngine literal;
};

std::string describe(Outcome o)
{
    return o == Outcome::Miss ? "miss" : o == Outcome::Unreachable ? "unreachable" : "stuck";
}

} // namespace

TEST(EngineFixtures, FastAttemptsEqualTheStepByStepOnes)
{
    RandomSource random(20261216);
    for (const Fixture &f : fixtures()) {
        SCOPED_TRACE(f.name);
        Engines e(f.radius, f.discs);
        ASSERT_EQ(e.grid.validate(e.store), "");

        // Straight at the centre along both axes, from all four sides, and slanted.
        std::vector<Launch> launches = {kAxis, kSlant, launchFromDraws(9000, 4500),
                                        launchFromDraws(18000, 4500), launchFromDraws(27000, 4500)};
        for (int i = 0; i < f.randomLaunches; ++i)
            launches.push_back(drawLaunch(random));
        int stuck = 0;
        for (const Launch &l : launches) {
            TPOS a{}, b{};
            const Outcome expected = e.literal.attempt(l, e.NR, a);
            const Outcome got = e.fast.attempt(l, e.NR, b);
            ASSERT_EQ(describe(got), describe(expected))
                << "launch from (" << l.START.X << ", " << l.START.Y << ")";
            if (expected == Outcome::Stuck) {
                ++stuck;
                ASSERT_EQ(std::bit_cast<uint32_t>(b.X), std::bit_cast<uint32_t>(a.X));
                ASSERT_EQ(std::bit_cast<uint32_t>(b.Y), std::bit_cast<uint32_t>(a.Y));
            }
        }
        EXPECT_GT(stuck, 0) << "no launch stuck: the fixture tests nothing";
    }
}

TEST(EngineFixtures, EdgeCasesTakeTheDefinedTurn)
{
    // The turns the fixtures are built for, so that they keep testing them.
    struct Case {
        std::string name;
        std::vector<TPOS> discs;
        Launch launch;
        Outcome outcome;
        int32_t partner; // for a disc that sticks
    };
    // (500, -1) and (500, 1) are equally far from the slant launch's point,
    // and both within reach of its line, at different distances.
    const std::vector<Case> cases = {
        {"tie goes to the lower index", {{500, -1}, {500, 1}}, kSlant, Outcome::Stuck, 1},
        {"tie, placed the other way", {{500, 1}, {500, -1}}, kSlant, Outcome::Stuck, 1},
        {"exactly at reach is reached", {{500, 10}}, kAxis, Outcome::Stuck, 1},
        {"just past reach is not", {{500, 10.0001f}}, kAxis, Outcome::Stuck, 0},
        {"2000 away is no partner", {along(kSlant, 2000.5)}, kSlant, Outcome::Unreachable, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Engines e(5, c.discs);
        TPOS a{}, b{};
        ASSERT_EQ(describe(e.literal.attempt(c.launch, e.NR, a)), describe(c.outcome));
        ASSERT_EQ(describe(e.fast.attempt(c.launch, e.NR, b)), describe(c.outcome));
        if (c.outcome != Outcome::Stuck)
            continue;
        EXPECT_EQ(std::bit_cast<uint64_t>(b), std::bit_cast<uint64_t>(a));
        const float d = partnerDistance(a, e.store[c.partner]);
        EXPECT_LE(d, 10.0f);
        EXPECT_GE(d, 10.0f - 0.0031f);
    }
}

TEST(FastGrid, KeepsItsInvariantsAsARunGrows)
{
    // Each entry's run as the fast engine grows it, the grid recounted after
    // each of the first discs, then at every power of two and at the end.
    for (int entry = 0; entry < kEntryCount; ++entry) {
        SCOPED_TRACE("entry " + std::to_string(entry));
        const Settings settings = *settingsForEntry(entry);
        std::vector<TPERLE> store(static_cast<size_t>(settings.ANZ) + 1);
        FastGrid grid;
        FastEngine engine(settings.RADIUS, settings.ANZ, store, grid);
        ASSERT_EQ(grid.validate(std::span(store).first(1)), "");
        RandomSource random(20261216u + static_cast<uint32_t>(entry));
        for (int32_t NR = 1; NR <= settings.ANZ; ++NR) {
            TPOS placed{};
            while (engine.attempt(drawLaunch(random), NR, placed) != Outcome::Stuck) {
            }
            store[NR].X = placed.X;
            store[NR].Y = placed.Y;
            engine.added(NR);
            if (NR <= 150 || std::has_single_bit(static_cast<uint32_t>(NR)) || NR == settings.ANZ) {
                ASSERT_EQ(grid.validate(std::span(store).first(static_cast<size_t>(NR) + 1)), "")
                    << "after disc " << NR;
            }
        }
    }
}
