// SPDX-License-Identifier: GPL-3.0-or-later
// The fast engine against the step-by-step one, launch by launch, on
// hand-placed discs that real runs never grow: discs at and beyond the edge
// of the fast engine's grid and at its sides, ties in distance, a disc
// exactly at reach, and reached discs too far from the launch point to be a
// partner. The grid's invariants are checked once the discs are placed.
#include <gtest/gtest.h>

#include <algorithm>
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

// The grid's geometry for discs of `radius`, as the fast engine sets it up:
// the half span of each size it grows through, the last the largest.
struct GridGeometry {
    double spread;
    std::vector<double> halfSpans; // the grid spans [-h, h) on both axes
};
GridGeometry gridFor(int32_t radius)
{
    FastGrid grid;
    std::vector<TPERLE> store(1);
    const FastEngine engine(radius, 0, store, grid);
    GridGeometry g{grid.spread, {}};
    const int32_t step = FastGrid::kCellsPerBlock;
    for (int32_t h = FastGrid::kFirstHalfBlocks * step;;
         h = std::min(2 * h, grid.largestHalfCells())) {
        g.halfSpans.push_back(h * grid.cell);
        if (h == grid.largestHalfCells())
            break;
    }
    return g;
}

// Discs whose reach just stays inside each side of a grid of half span h or
// just crosses it, on both axes and at the corners.
void aroundSides(double h, double spread, std::vector<TPOS> &discs)
{
    for (const double offset : {-0.5, -0.01, 0.01, 0.5}) {
        const auto low = static_cast<float>(-h + spread + offset);
        const auto high = static_cast<float>(h - spread + offset);
        const float across = static_cast<float>(offset * 20); // off the axis a little
        for (const TPOS p :
             {TPOS{low, across}, TPOS{high, across}, TPOS{across, low}, TPOS{across, high},
              TPOS{low, low}, TPOS{high, high}, TPOS{low, high}, TPOS{high, low}})
            discs.push_back(p);
    }
}

// About the largest grid's sides, where the grid's edge test decides between
// listing a disc in its cells and keeping it outside.
Fixture gridSides()
{
    const GridGeometry g = gridFor(5);
    Fixture f{"grid sides", 5, {}, 200};
    aroundSides(g.halfSpans.back(), g.spread, f.discs);
    return f;
}

// About the sides of every size the grid grows through, smallest first, so
// that the grid grows at each and the lists are carried along.
Fixture growthSides(int32_t radius)
{
    const GridGeometry g = gridFor(radius);
    Fixture f{"growth sides, radius " + std::to_string(radius), radius, {}, 300};
    for (const double h : g.halfSpans)
        aroundSides(h, g.spread, f.discs);
    return f;
}

std::vector<Fixture> fixtures()
{
    std::vector<Fixture> out;
    // Discs about the largest grid's edge and past it, where they are kept
    // apart from the grid; all outside the launch circle.
    const double h = gridFor(5).halfSpans.back();
    Fixture edge{"grid edge", 5, {}, 150};
    for (double r : {h - 15, h - 5, h - 0.01, h, h + 0.01, h + 5, h + 50, h + 300})
        for (int k = 0; k < 8; ++k) {
            const double a = k * 0.785398 + r / 1000.0;
            edge.discs.push_back(
                {static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a))});
        }
    out.push_back(edge);
    out.push_back(gridSides());
    out.push_back(growthSides(1));
    out.push_back(growthSides(5));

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

TEST(EngineFixtures, InDoubleADiscWhoseListedFloatsLiePastReachIsStillReached)
{
    // In double precision the grid lists a disc's centre rounded to floats;
    // the fast engine must not rule a disc out by those floats where its own
    // centre lies within reach. Discs just inside reach of slanted flight
    // lines, kept where rounding to floats moves them just past it: both
    // engines must take the same turn for each.
    constexpr int32_t L = 3000;
    const LaunchShape shape{L, kEntryDeflection};
    int kept = 0;
    for (const int32_t angle : {1234, 9876, 20000, 31111}) {
        for (const int32_t turn : {1000, 4400, 7777}) {
            const Launch64 l = launchFromDraws<double>(angle, turn, shape);
            const double length = std::hypot(l.RICHTUNG.X, l.RICHTUNG.Y);
            for (double along = 1000; along < 4000 && kept < 40; along += 37.1) {
                const double inside = 2.0 - 1e-9;
                const double x =
                    l.START.X + along * l.RICHTUNG.X / length + inside * l.NORMALNULL.X;
                const double y =
                    l.START.Y + along * l.RICHTUNG.Y / length + inside * l.NORMALNULL.Y;
                const auto fx = static_cast<double>(static_cast<float>(x));
                const auto fy = static_cast<double>(static_cast<float>(y));
                if (lineDistance(l, x, y) > 2.0 || lineDistance(l, fx, fy) <= 2.0)
                    continue;
                ++kept;
                SCOPED_TRACE("disc at (" + std::to_string(x) + ", " + std::to_string(y) + ")");
                std::vector<TPERLE64> store(2);
                store[1].X = x;
                store[1].Y = y;
                FastGrid grid;
                FastEngine64 fast(1, 1, store, grid, L);
                fast.added(1);
                LiteralEngine64 literal(1, store, L);
                TPOS64 a{}, b{};
                const Outcome expected = literal.attempt(l, 2, a);
                ASSERT_NE(describe(expected), describe(Outcome::Miss));
                ASSERT_EQ(describe(fast.attempt(l, 2, b)), describe(expected));
                if (expected != Outcome::Stuck)
                    continue;
                EXPECT_EQ(std::bit_cast<uint64_t>(b.X), std::bit_cast<uint64_t>(a.X));
                EXPECT_EQ(std::bit_cast<uint64_t>(b.Y), std::bit_cast<uint64_t>(a.Y));
            }
        }
    }
    EXPECT_GE(kept, 10) << "too few discs whose floats lie past reach: the test tests little";
}

namespace {

// A run grown by the fast engine in `Real`, its grid recounted after each of
// the first discs, then at every power of two and at the end.
template <class Real> void growAndValidate(int32_t count, int32_t radius, LaunchShape shape)
{
    std::vector<DiscOf<Real>> store(static_cast<size_t>(count) + 1);
    FastGrid grid;
    BasicFastEngine<Real> engine(radius, count, store, grid, shape.launchRadius);
    ASSERT_EQ(grid.validate(std::span<const DiscOf<Real>>(store).first(1)), "");
    RandomSource random(20261216u + static_cast<uint32_t>(count));
    for (int32_t NR = 1; NR <= count; ++NR) {
        PosOf<Real> placed{};
        while (engine.attempt(drawLaunch<Real>(random, shape), NR, placed) != Outcome::Stuck) {
        }
        store[NR].X = placed.X;
        store[NR].Y = placed.Y;
        engine.added(NR);
        if (NR <= 150 || std::has_single_bit(static_cast<uint32_t>(NR)) || NR == count) {
            ASSERT_EQ(grid.validate(
                          std::span<const DiscOf<Real>>(store).first(static_cast<size_t>(NR) + 1)),
                      "")
                << "after disc " << NR;
        }
    }
}

} // namespace

// Each entry's run in single and in double precision, and a double run from
// a launch circle twenty times as far, whose grid grows far more often.
TEST(FastGrid, KeepsItsInvariantsAsARunGrows)
{
    for (int entry = 0; entry < kEntryCount; ++entry) {
        SCOPED_TRACE("entry " + std::to_string(entry));
        const Settings settings = *settingsForEntry(entry);
        growAndValidate<float>(settings.ANZ, settings.RADIUS, {});
        growAndValidate<double>(settings.ANZ, settings.RADIUS, {});
    }
    SCOPED_TRACE("3000 discs of radius 2 from 20000");
    growAndValidate<double>(3000, 2, {20000, kEntryDeflection});
}

TEST(FastGrid, GrowsExactlyWhenADiscsSquareWouldLeaveIt)
{
    // At each size, a disc whose square just stays inside each side or
    // corner leaves the grid as it is; one just past it grows the grid to
    // the next size, or at the largest is kept outside.
    for (const int32_t radius : {1, 5}) {
        const GridGeometry g = gridFor(radius);
        for (size_t k = 0; k < g.halfSpans.size(); ++k) {
            const double h = g.halfSpans[k];
            const bool largest = k + 1 == g.halfSpans.size();
            for (const double offset : {-0.01, 0.01}) {
                const auto low = static_cast<float>(-h + g.spread + offset);
                const auto high = static_cast<float>(h - g.spread + offset);
                for (const TPOS p : {TPOS{low, 0}, TPOS{high, 0}, TPOS{0, low}, TPOS{0, high},
                                     TPOS{low, low}, TPOS{high, high}}) {
                    SCOPED_TRACE("radius " + std::to_string(radius) + ", size " +
                                 std::to_string(k) + ", disc at (" + std::to_string(p.X) + ", " +
                                 std::to_string(p.Y) + ")");
                    // The seed, a disc that takes the grid to size k, the probe.
                    std::vector<TPERLE> store(3);
                    FastGrid grid;
                    FastEngine engine(radius, 2, store, grid);
                    store[1].X = static_cast<float>(k == 0 ? 0.0 : g.halfSpans[k - 1]);
                    engine.added(1);
                    ASSERT_EQ(grid.halfSpan, h);
                    const bool crosses = offset > 0 && (p.X == high || p.Y == high);
                    const bool crossesLow = offset < 0 && (p.X == low || p.Y == low);
                    store[2].X = p.X;
                    store[2].Y = p.Y;
                    engine.added(2);
                    ASSERT_EQ(grid.validate(store), "");
                    const bool leaves = crosses || crossesLow;
                    EXPECT_EQ(grid.halfSpan, leaves && !largest ? g.halfSpans[k + 1] : h);
                    EXPECT_EQ(grid.outside.size(), leaves && largest ? 1u : 0u);
                }
            }
        }
    }
}

TEST(FastGrid, KeepsItsInvariantsAsItGrows)
{
    // Radius 1 runs grow the grid from its first size several times. The
    // second run reuses the grid's memory and moves the lists in place.
    std::vector<TPERLE> store(60001);
    FastGrid grid;
    for (const uint32_t seed : {7u, 8u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const int32_t count = static_cast<int32_t>(store.size()) - 1;
        FastEngine engine(1, count, store, grid);
        RandomSource random(seed);
        int32_t growths = 0;
        for (int32_t NR = 1; NR <= count; ++NR) {
            TPOS placed{};
            while (engine.attempt(drawLaunch(random), NR, placed) != Outcome::Stuck) {
            }
            store[NR].X = placed.X;
            store[NR].Y = placed.Y;
            engine.added(NR);
            if (grid.growths() != growths) {
                growths = grid.growths();
                ASSERT_EQ(grid.validate(std::span(store).first(static_cast<size_t>(NR) + 1)), "")
                    << "after growth " << growths << " at disc " << NR;
            }
        }
        EXPECT_GE(growths, 3);
        ASSERT_EQ(grid.validate(store), "");
    }
}

TEST(FastGrid, HoldsMemoryForTheClusterNotTheLaunchCircle)
{
    // A cluster of 5000 discs of radius 1 listed in grids for launch circles
    // of 1000 and of 16000: the same cells, about the cluster's size.
    std::vector<TPERLE> store(5001);
    {
        FastGrid grid;
        FastEngine engine(1, 5000, store, grid);
        RandomSource random(11);
        for (int32_t NR = 1; NR <= 5000; ++NR) {
            TPOS placed{};
            while (engine.attempt(drawLaunch(random), NR, placed) != Outcome::Stuck) {
            }
            store[NR].X = placed.X;
            store[NR].Y = placed.Y;
            engine.added(NR);
        }
    }
    FastGrid near, far;
    near.start(2.02, 5000, 1000);
    far.start(2.02, 5000, 16000);
    for (int32_t i = 0; i <= 5000; ++i) {
        near.add(store[i].X, store[i].Y, i);
        far.add(store[i].X, store[i].Y, i);
    }
    EXPECT_EQ(far.cellCapacity(), near.cellCapacity());
    EXPECT_EQ(far.chunkCapacity(), near.chunkCapacity());
    // Grown by doubling from one block, to less than twice what the
    // cluster's squares need.
    const double needed = far.extent + far.spread + far.cell;
    EXPECT_LE(far.halfSpan, std::max(2 * needed, FastGrid::kFirstHalfBlocks *
                                                     FastGrid::kCellsPerBlock * far.cell));
    const auto side = static_cast<size_t>(std::lround(2 * far.halfSpan / far.cell));
    EXPECT_EQ(far.cellCapacity(), side * side);
    // The launch circle's grid would be a hundred times larger and more.
    const auto largest = static_cast<size_t>(2 * far.largestHalfCells());
    EXPECT_GT(largest * largest, 100 * far.cellCapacity());
    // A disc is listed in at most four cells, each entry in at most a chunk of its own.
    EXPECT_EQ(far.chunkCapacity(), 4u * 5001 + 1);
    EXPECT_EQ(far.validate(store), "");
}

TEST(FastGrid, MovesItsListsInPlaceWhenItKeepsItsMemory)
{
    // A grid that kept the memory of a larger run grows within it, moving
    // its lists to higher cells. Each size is filled with discs, so that a
    // list moved onto one not yet moved would show; the last step to the
    // largest size is less than a doubling.
    for (const int32_t radius : {1, 5}) {
        const GridGeometry g = gridFor(radius);
        FastGrid grid;
        for (size_t k = 0; k + 1 < g.halfSpans.size(); ++k) {
            SCOPED_TRACE("radius " + std::to_string(radius) + ", from size " + std::to_string(k));
            const double h = g.halfSpans[k], pitch = h / 40;
            std::vector<TPERLE> store(1);
            for (double y = -h + g.spread + 0.5; y < h - g.spread; y += pitch)
                for (double x = -h + g.spread + 0.5; x < h - g.spread; x += pitch)
                    store.push_back({static_cast<float>(x), static_cast<float>(y), false, 0});
            store.push_back({static_cast<float>(h), 0, false, 0}); // past the size's edge
            const auto count = static_cast<int32_t>(store.size()) - 1;
            grid.start(g.spread, count, 1000);
            if (k == 0) // first the memory of the largest size
                grid.add(static_cast<float>(g.halfSpans.back() - g.spread - 1), 0, 0);
            grid.start(g.spread, count, 1000);
            const size_t kept = grid.cellCapacity();
            for (int32_t i = 0; i < count; ++i)
                grid.add(store[i].X, store[i].Y, i);
            ASSERT_EQ(grid.halfSpan, h);
            grid.add(store.back().X, store.back().Y, count);
            ASSERT_EQ(grid.halfSpan, g.halfSpans[k + 1]);
            EXPECT_EQ(grid.cellCapacity(), kept);
            ASSERT_EQ(grid.validate(store), "");
        }
    }
}
