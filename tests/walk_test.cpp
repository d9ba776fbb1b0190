// SPDX-License-Identifier: GPL-3.0-or-later
// The random walk (motion brownian): its directions against the C library
// and pinned bits, the exact laws of a jump's exit point and of the return
// from far away, a step's first contact, the walks' geometric facts, the
// index against a pass over every disc, the run's bounds and pinned runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "aggregation/directions.h"
#include "aggregation/state_hash.h"
#include "aggregation/walk.h"
#include "aggregation/walk_fast.h"
#include "aggregation/walk_index.h"
#include "aggregation/walk_literal.h"
#include "aggregation/walk_run.h"
#include "tests/support.h"

using namespace aggregation;
using namespace testing_support;

namespace {

constexpr long double kPiLong = 3.14159265358979323846264338327950288L;

// The Kolmogorov-Smirnov distance of a sample from a continuous law.
double ksDistance(std::vector<double> sample, const std::function<double(double)> &cdf)
{
    std::sort(sample.begin(), sample.end());
    const double n = static_cast<double>(sample.size());
    double most = 0;
    for (size_t i = 0; i < sample.size(); ++i) {
        const double f = cdf(sample[i]);
        most = std::max({most, f - static_cast<double>(i) / n, static_cast<double>(i + 1) / n - f});
    }
    return most;
}

// The distance a sample of n exceeds with probability 0.001 under its law.
double ksCritical(size_t n)
{
    return 1.949 / std::sqrt(static_cast<double>(n));
}

// The law of where a Brownian walker r from the centre first meets the
// circle of radius a < r: the angle from the walker's direction, as a
// cumulative distribution over (-pi, pi].
double returnAngleCdf(double phi, double p)
{
    return 0.5 + std::atan((1.0 + p) / (1.0 - p) * std::tan(phi / 2.0)) / std::acos(-1.0);
}

// A walk's fingerprint: its discs' own bits, then the walkers' counts.
uint64_t hashOf(const WalkRecord &r, Precision precision)
{
    Fnv1a hash;
    for (const TPOS64 &p : r.positions) {
        if (precision == Precision::Single) {
            hash.add(static_cast<float>(p.X));
            hash.add(static_cast<float>(p.Y));
        } else {
            hash.add(p.X);
            hash.add(p.Y);
        }
    }
    hash.add(r.stats.counts.jumps, 8);
    hash.add(r.stats.counts.steps, 8);
    hash.add(r.stats.counts.returns, 8);
    hash.add(r.stats.counts.bounces, 8);
    return hash.value();
}

WalkParams walkParams(int32_t count, int32_t radius, Precision precision, double stick = 1.0)
{
    return {count, radius, walkLargestLaunchRadius(precision, radius), precision, stick};
}

} // namespace

// --- Directions ------------------------------------------------------------

TEST(WalkDirections, AgreeWithTheTrueCosineAndSineToTheLastPlace)
{
    // Against long double (near exact), every 331st draw and the ends of
    // the octants, where the table and the mirror meet.
    std::vector<int32_t> draws = {
        0, 1, (1 << 27) - 1, 1 << 27, (1 << 28) - 1, 1 << 28, kDirectionDraws - 1};
    for (int32_t k = 0; k < kDirectionDraws; k += 331)
        draws.push_back(k);
    double worst = 0;
    for (const int32_t k : draws) {
        const long double angle = 2 * kPiLong * (k + 0.5L) / kDirectionDraws;
        const Direction z = direction(k);
        worst = std::max({worst, static_cast<double>(std::fabs(z.c - std::cos(angle))),
                          static_cast<double>(std::fabs(z.s - std::sin(angle)))});
    }
    EXPECT_LE(worst, 0x1p-52) << "more than a last place of 1 from the true value";
}

TEST(WalkDirections, AgreeWithTheCLibraryWithinTwoLastPlaces)
{
    // In the first quadrant the C library's angle is as close as ours.
    double worst = 0;
    for (int32_t k = 0; k < (1 << 28); k += 97) {
        const double angle = 2 * kPi * (k + 0.5) / kDirectionDraws;
        const Direction z = direction(k);
        worst =
            std::max({worst, std::fabs(z.c - std::cos(angle)), std::fabs(z.s - std::sin(angle))});
    }
    EXPECT_LE(worst, 0x1p-51);
}

TEST(WalkDirections, HaveTheirPinnedBits)
{
    // Any runtime that grows the same walks computes exactly these.
    struct Row {
        int32_t k;
        uint64_t c, s;
    };
    const Row rows[] = {
        {0, 0x3ff0000000000000ull, 0x3e2921fb54442d18ull},
        {1, 0x3ff0000000000000ull, 0x3e42d97c7f3321d2ull},
        {134217727, 0x3fe6a09e679b93ffull, 0x3fe6a09e6562e39bull},
        {134217728, 0x3fe6a09e6562e39bull, 0x3fe6a09e679b93ffull},
        {268435455, 0x3e2921fb54442d18ull, 0x3ff0000000000000ull},
        {268435456, 0xbe2921fb54442d18ull, 0x3ff0000000000000ull},
        {123456789, 0x3fe801a7cb48e2b4ull, 0x3fe5289efa6048efull},
        {536870912, 0xbff0000000000000ull, 0xbe2921fb54442d18ull},
        {805318713, 0x3f12f01106ba1792ull, 0xbfeffffffe995c7bull},
        {1073741823, 0x3ff0000000000000ull, 0xbe2921fb54442d18ull},
    };
    for (const Row &row : rows) {
        const Direction z = direction(row.k);
        EXPECT_EQ(std::bit_cast<uint64_t>(z.c), row.c) << row.k;
        EXPECT_EQ(std::bit_cast<uint64_t>(z.s), row.s) << row.k;
    }
    // The whole table, through the same hash as the runs'.
    Fnv1a hash;
    for (int m = 0; m < kDirectionTableSize; ++m) {
        hash.add(kDirectionTable.c[static_cast<size_t>(m)]);
        hash.add(kDirectionTable.s[static_cast<size_t>(m)]);
    }
    EXPECT_EQ(hash.value(), 0x60696fef3cd2d84eull);
}

TEST(WalkDirections, TableComputedWhenBuiltIsTheOneComputedWhenRun)
{
    // The compiler's arithmetic for the constant table against the
    // machine's: the same operations must give the same bits.
    volatile double scale = kPi / 1024.0;
    for (int m = 0; m < kDirectionTableSize; ++m) {
        const double angle = static_cast<double>(m) * scale;
        EXPECT_EQ(std::bit_cast<uint64_t>(cosineSeries(angle)),
                  std::bit_cast<uint64_t>(kDirectionTable.c[static_cast<size_t>(m)]))
            << m;
        EXPECT_EQ(std::bit_cast<uint64_t>(sineSeries(angle)),
                  std::bit_cast<uint64_t>(kDirectionTable.s[static_cast<size_t>(m)]))
            << m;
    }
}

TEST(WalkDirections, QuarterTurnsAndTheMirrorAreExact)
{
    std::mt19937 pick(7);
    for (int i = 0; i < 20000; ++i) {
        const auto k = static_cast<int32_t>(pick() % (1u << 28));
        const Direction z = direction(k);
        const Direction q1 = direction(k + (1 << 28)), q2 = direction(k + (2 << 28)),
                        q3 = direction(k + (3 << 28));
        ASSERT_EQ(q1.c, -z.s);
        ASSERT_EQ(q1.s, z.c);
        ASSERT_EQ(q2.c, -z.c);
        ASSERT_EQ(q3.s, -z.c);
        // Angle pi/2 - angle: draw 2^28 - 1 - k, cosine and sine swapped.
        const Direction mirror = direction((1 << 28) - 1 - k);
        ASSERT_EQ(mirror.c, z.s);
        ASSERT_EQ(mirror.s, z.c);
        ASSERT_NEAR(z.c * z.c + z.s * z.s, 1.0, 5e-16);
    }
}

// --- The exact laws of the shortcuts ---------------------------------------

TEST(WalkLaws, AJumpLeavesItsCircleUniformly)
{
    // Exit points of jumps from one point, drawn as a walk draws them: at
    // the jump's distance, their angle uniform over the circle.
    RandomSource random(20261218u);
    const WalkPoint w{123.25, -45.5};
    const double free = 17.75;
    std::vector<double> angles;
    for (int i = 0; i < 40000; ++i) {
        const WalkPoint p = jumpFrom(w, free, direction(random.Random(kDirectionDraws)));
        ASSERT_NEAR(std::hypot(p.x - w.x, p.y - w.y), free, 1e-12);
        angles.push_back(std::atan2(p.y - w.y, p.x - w.x));
    }
    const double pi = std::acos(-1.0);
    EXPECT_LE(ksDistance(angles, [&](double a) { return (a + pi) / (2 * pi); }),
              ksCritical(angles.size()));
}

TEST(WalkLaws, TheReturnMeetsTheCircleAsABrownianWalkerWould)
{
    // Walkers at r from the centre, brought back to the circle of radius a:
    // on it, at angles from their own direction distributed by the exterior
    // Poisson kernel, (r^2 - a^2) / (r^2 + a^2 - 2 a r cos phi) / (2 pi).
    // The last row's law is the wrong one (p off by a tenth): the test tells
    // them apart.
    struct Row {
        double a, r, lawP;
        bool fits;
    };
    const Row rows[] = {
        {100.0, 101.0, 100.0 / 101.0, true},        {100.0, 150.0, 100.0 / 150.0, true},
        {37.5, 600.0, 37.5 / 600.0, true},          {5000.0, 5003.0, 5000.0 / 5003.0, true},
        {100.0, 150.0, 0.1 + 100.0 / 150.0, false},
    };
    RandomSource random(20261219u);
    for (const Row &row : rows) {
        SCOPED_TRACE("a " + std::to_string(row.a) + ", r " + std::to_string(row.r));
        const double theta = 2.2; // the walker's own direction
        const WalkPoint w{row.r * std::cos(theta), row.r * std::sin(theta)};
        const double r = std::sqrt(w.x * w.x + w.y * w.y);
        const double ex = w.x / r, ey = w.y / r;
        std::vector<double> phis;
        for (int i = 0; i < 40000; ++i) {
            const WalkPoint p = returnFrom(w, r, row.a, direction(random.Random(kDirectionDraws)));
            ASSERT_NEAR(std::hypot(p.x, p.y), row.a, 1e-11 * row.a);
            phis.push_back(std::atan2(ex * p.y - ey * p.x, ex * p.x + ey * p.y));
        }
        const double d =
            ksDistance(phis, [&](double phi) { return returnAngleCdf(phi, row.lawP); });
        if (row.fits) {
            EXPECT_LE(d, ksCritical(phis.size()));
        } else {
            EXPECT_GT(d, ksCritical(phis.size()));
        }
    }
}

TEST(WalkLaws, AWalkerMeetsALoneDiscOffTheCentreEvenlyAllRound)
{
    // Walkers launched evenly on a circle about the centre meet a disc that
    // lies off the centre as Brownian walkers from afar do (the mean of the
    // hitting law over a circle enclosing the disc is its value at infinity):
    // evenly round the disc. Walkers that wander off return to the launch
    // circle; were they killed and launched again, or brought back with
    // another law, those launched near the disc would weigh more.
    for (const Precision precision : {Precision::Single, Precision::Double}) {
        SCOPED_TRACE(std::string(nameOf(precision)));
        const int32_t R = 2;
        const double offset = 12.0;
        std::vector<TPERLE64> store64(2);
        std::vector<TPERLE> store32(2);
        store64[0] = {offset, 0, false, 0};
        store32[0] = {static_cast<float>(offset), 0, false, 0};
        const WalkParams params = walkParams(1, R, precision);
        RandomSource random(20261220u);
        WalkCounts counts;
        std::vector<double> angles;
        const double a = launchCircle(offset, R);
        for (int i = 0; i < 20000; ++i) {
            double x, y;
            if (precision == Precision::Double) {
                const TPOS64 p =
                    BasicWalkLiteral<double>(params, store64).walk(1, a, random, counts);
                x = p.X, y = p.Y;
            } else {
                const TPOS p = BasicWalkLiteral<float>(params, store32).walk(1, a, random, counts);
                x = p.X, y = p.Y;
            }
            angles.push_back(std::atan2(y, x - offset));
        }
        EXPECT_GT(counts.returns, 10000u) << "the walkers must wander off and return";
        const double pi = std::acos(-1.0);
        EXPECT_LE(ksDistance(angles, [&](double t) { return (t + pi) / (2 * pi); }),
                  ksCritical(angles.size()));
    }
}

// --- A step's first contact ------------------------------------------------

TEST(WalkStep, TouchesTheFirstDiscAlongTheStepAtContact)
{
    // A step of 0.5 to the right from the origin, discs of reach 2.
    struct Row {
        const char *what;
        double px, py;
        bool touches;
        double t;
    };
    const Row rows[] = {
        {"head on, touching at the step's end", 2.5, 0, true, 0.5},
        {"head on, just out of reach", 2.5 + 1e-9, 0, false, 0},
        {"off the line: contact at 2 - sqrt(4 - 1)", 2.0, 1.0, true, 2.0 - std::sqrt(3.0)},
        {"passing by beyond reach", 0.25, 2.0 + 1e-9, false, 0},
        {"grazed: reach exactly across", 0.25, 2.0, true, 0.25},
        {"behind and out of reach", -2.1, 0, false, 0},
        {"behind, the walker already within reach", -1.9, 0, true, 0},
        {"ahead, the walker already within reach", 1.5, 0, true, 0},
    };
    const Flight f{0, 0, 1, 0};
    for (const Row &row : rows) {
        double t = -1;
        EXPECT_EQ(stepTouches(f, 0.5, row.px, row.py, 2.0, t), row.touches) << row.what;
        if (row.touches) {
            EXPECT_NEAR(t, row.t, 1e-15) << row.what;
        }
    }
}

TEST(WalkStep, ANonStickingTouchLeavesTheWalkerWhereItsStepBegan)
{
    // At stick = 1 no draw is made for a touch; below, one per touch, and a
    // touch that does not stick draws the next step from the same point:
    // the literal walk with every fourth touch sticking counts three
    // bounces a touch on average.
    const WalkRecord always =
        recordWalk(walkParams(400, 3, Precision::Double), 11, Engine::Literal);
    EXPECT_EQ(always.stats.counts.bounces, 0u);
    const WalkRecord seldom =
        recordWalk(walkParams(400, 3, Precision::Double, 0.25), 11, Engine::Literal);
    const double perDisc = static_cast<double>(seldom.stats.counts.bounces) / 400.0;
    EXPECT_NEAR(perDisc, 3.0, 0.5);
    EXPECT_TRUE(sticks(0, 1e-9));
    EXPECT_FALSE(sticks(kStickDraws / 4, 0.25));
    EXPECT_TRUE(sticks(kStickDraws / 4 - 1, 0.25));
    EXPECT_TRUE(sticks(kStickDraws - 1, 1.0));
}

// --- What every walk grows -------------------------------------------------

TEST(WalkFacts, DiscsDoNotOverlapAndEachTouchesAnEarlierOne)
{
    struct Row {
        int32_t radius;
        Precision precision;
        double stick;
        Engine engine;
    };
    const Row rows[] = {
        {1, Precision::Single, 1.0, Engine::Fast},    {3, Precision::Single, 0.2, Engine::Fast},
        {1, Precision::Double, 1.0, Engine::Fast},    {5, Precision::Double, 0.5, Engine::Fast},
        {2, Precision::Single, 1.0, Engine::Literal}, {2, Precision::Double, 0.3, Engine::Literal},
    };
    for (const Row &row : rows) {
        const int32_t count = row.engine == Engine::Fast ? 6000 : 800;
        SCOPED_TRACE("radius " + std::to_string(row.radius) + ", " +
                     std::string(nameOf(row.precision)) + ", stick " +
                     std::to_string(row.stick) + ", " + std::string(nameOf(row.engine)));
        const WalkParams p = walkParams(count, row.radius, row.precision, row.stick);
        const WalkRecord r = recordWalk(p, 20261221u, row.engine);
        ASSERT_EQ(r.stats.count, count);
        // Rounding a centre to a float moves it by at most R / 512 on each
        // axis (walkLargestLaunchRadius); in double, by a last place.
        const double reach = 2.0 * row.radius;
        const double tolerance = row.precision == Precision::Single ? reach / 256.0 : 1e-9 * reach;
        WalkIndex<double> earlier(row.radius);
        for (size_t i = 0; i < r.positions.size(); ++i) {
            if (i > 0) {
                const WalkPoint c{r.positions[i].X, r.positions[i].Y};
                WalkIndex<double>::Hint hint;
                const double nearest =
                    std::sqrt(earlier.nearestSquared(c, c.x * c.x + c.y * c.y, hint));
                ASSERT_GE(nearest, reach - tolerance) << "disc " << i << " overlaps an earlier one";
                ASSERT_LE(nearest, reach + tolerance) << "disc " << i << " touches no earlier one";
            }
            earlier.add(r.positions[i].X, r.positions[i].Y, static_cast<int32_t>(i));
        }
    }
}

TEST(WalkFacts, TheFirstDiscTouchesTheSeedFromAnyAngle)
{
    const double pi = std::acos(-1.0);
    std::vector<double> angles;
    for (uint32_t seed = 1; seed <= 3000; ++seed) {
        const WalkRecord r = recordWalk(walkParams(1, 4, Precision::Double), seed, Engine::Fast);
        ASSERT_NEAR(std::hypot(r.positions[1].X, r.positions[1].Y), 8.0, 1e-12) << seed;
        angles.push_back(std::atan2(r.positions[1].Y, r.positions[1].X));
    }
    EXPECT_LE(ksDistance(angles, [&](double t) { return (t + pi) / (2 * pi); }),
              ksCritical(angles.size()));
}

// --- The run of motion brownian -------------------------------------------

// A run whose geometry's motion is brownian is the walk of its values, in
// either engine and precision, sticking always or by chance; its attempts
// are the touches, and geometries no walk can have place nothing.
TEST(WalkRun, ARunOfMotionBrownianIsTheWalk)
{
    for (const Precision precision : {Precision::Single, Precision::Double})
        for (const double stick : {1.0, 0.25})
            for (const Engine engine : {Engine::Fast, Engine::Literal}) {
                const WalkParams params{400, 2, 3000, precision, stick};
                SCOPED_TRACE(describe(params) + ", " + std::string(nameOf(engine)));
                const WalkRecord walk = recordWalk(params, 11, engine);
                const Geometry g{
                    params.count,   params.radius,     params.launchRadius, 0,    precision,
                    Contact::First, LaunchRule::Aimed, Motion::Brownian,    stick};
                const GeometryRun run = recordGeometryRun(g, 11, engine);
                ASSERT_EQ(run.positions.size(), walk.positions.size());
                for (size_t i = 0; i < walk.positions.size(); ++i) {
                    ASSERT_EQ(std::bit_cast<uint64_t>(run.positions[i].X),
                              std::bit_cast<uint64_t>(walk.positions[i].X))
                        << i;
                    ASSERT_EQ(std::bit_cast<uint64_t>(run.positions[i].Y),
                              std::bit_cast<uint64_t>(walk.positions[i].Y))
                        << i;
                }
                EXPECT_EQ(run.stats.count, params.count);
                EXPECT_EQ(run.stats.walk, walk.stats.counts);
                EXPECT_EQ(run.stats.attempts,
                          static_cast<uint64_t>(params.count) + walk.stats.counts.bounces);
                EXPECT_EQ(run.stats.unreachable, 0u);
                EXPECT_EQ(stick<1.0, walk.stats.counts.bounces> 0);
            }
    // What a walk has no use for is refused, not ignored.
    struct Row {
        void (*change)(Geometry &);
        const char *says;
    };
    const Row rows[] = {
        {[](Geometry &) {}, ""},
        {[](Geometry &g) { g.contact = Contact::Nearest; }, "sticks at first contact"},
        {[](Geometry &g) { g.launch = LaunchRule::Lines; }, "starts on a circle"},
        {[](Geometry &g) { g.deflection = 4500; }, "has no deflection"},
        {[](Geometry &g) { g.stick = 0.0; }, "sticking probability"},
        {[](Geometry &g) { g.stick = std::nan(""); }, "sticking probability"},
        {[](Geometry &g) { g.launchRadius = 300000; },
         "single precision carries walks of radius 5"},
        {[](Geometry &g) { g.motion = Motion::Ballistic; }, "deflection must be more than 0"},
        {[](Geometry &g) { g.motion = Motion::Ballistic, g.deflection = 4500, g.stick = 0.5; },
         "other than 1 needs brownian motion"},
    };
    for (const Row &row : rows) {
        Geometry g{
            100, 5, 2000, 0, Precision::Single, Contact::First, LaunchRule::Aimed, Motion::Brownian,
            1.0};
        row.change(g);
        SCOPED_TRACE(describe(g));
        const std::string problem = geometryProblem(g);
        if (std::string(row.says).empty()) {
            EXPECT_EQ(problem, "");
            continue;
        }
        EXPECT_NE(problem.find(row.says), std::string::npos) << problem;
        EXPECT_EQ(recordGeometryRun(g, 1, Engine::Fast).stats.count, 0);
    }
}

// --- The index -------------------------------------------------------------

template <class Real> void expectIndexAgreesWithEveryDisc(int32_t radius, uint32_t seed)
{
    using Disc = DiscOf<Real>;
    const int32_t count = 5000;
    std::vector<Disc> store(count + 1);
    WalkRunOptions options;
    options.params = walkParams(
        count, radius, std::is_same_v<Real, float> ? Precision::Single : Precision::Double);
    RandomSource random(seed);
    NullDrawing drawing;
    ASSERT_EQ(walkRun(options, std::span<Disc>(store), random, drawing).count, count);
    WalkIndex<Real> index(radius);
    for (int32_t i = 0; i <= count; ++i)
        index.add(store[static_cast<size_t>(i)].X, store[static_cast<size_t>(i)].Y, i);
    EXPECT_EQ(index.validate(std::span<const Disc>(store)), "");
    EXPECT_EQ(index.overflowCount(), 0u);

    double extent = 0;
    for (const Disc &d : store)
        extent = std::max(extent, std::hypot(static_cast<double>(d.X), static_cast<double>(d.Y)));
    // Points in and about the cluster, on cell edges and beyond the grid.
    std::mt19937 pick(seed);
    std::uniform_real_distribution<double> across(-2.2 * extent, 2.2 * extent);
    std::vector<WalkPoint> points;
    for (int i = 0; i < 3000; ++i)
        points.push_back({across(pick), across(pick)});
    for (int i = 0; i < 300; ++i) {
        const Disc &d = store[pick() % store.size()];
        points.push_back({static_cast<double>(d.X) + 2.5 * radius, static_cast<double>(d.Y)});
        points.push_back({1.375 * radius * std::round(d.X / (1.375 * radius)),
                          88.0 * radius * std::round(d.Y / (88.0 * radius))});
    }
    for (const WalkPoint &w : points) {
        double least = std::numeric_limits<double>::infinity();
        std::vector<int32_t> within;
        const double radiusNear = 2.5 * radius;
        for (int32_t i = 0; i <= count; ++i) {
            const double dx = w.x - static_cast<double>(store[static_cast<size_t>(i)].X);
            const double dy = w.y - static_cast<double>(store[static_cast<size_t>(i)].Y);
            least = std::min(least, dx * dx + dy * dy);
            if (dx * dx + dy * dy <= radiusNear * radiusNear)
                within.push_back(i);
        }
        typename WalkIndex<Real>::Hint hint;
        ASSERT_EQ(std::bit_cast<uint64_t>(index.nearestSquared(w, w.x * w.x + w.y * w.y, hint)),
                  std::bit_cast<uint64_t>(least))
            << w.x << ", " << w.y;
        std::vector<int32_t> found;
        index.near(w, radiusNear,
                   [&](const typename WalkIndex<Real>::Entry &e) { found.push_back(e.index); });
        for (const int32_t i : within)
            ASSERT_NE(std::find(found.begin(), found.end(), i), found.end())
                << "disc " << i << " near " << w.x << ", " << w.y << " not listed";
    }
}

TEST(WalkIndex, FindsTheNearestCentreAsAPassOverEveryDisc)
{
    expectIndexAgreesWithEveryDisc<float>(1, 5);
    expectIndexAgreesWithEveryDisc<double>(3, 6);
}

TEST(WalkIndex, ValidateFindsAStrayBit)
{
    // The check compares against the discs: a disc it was not told of is
    // one the index lists beyond them.
    std::vector<TPERLE64> discs = {{0, 0, false, 0}, {2, 0, false, 0}, {40, -3, false, 0}};
    WalkIndex<double> index(1);
    for (int32_t i = 0; i < 3; ++i)
        index.add(discs[static_cast<size_t>(i)].X, discs[static_cast<size_t>(i)].Y, i);
    EXPECT_EQ(index.validate(discs), "");
    EXPECT_NE(index.validate(std::span<const TPERLE64>(discs).first(2)), "");
}

// --- The rule's bounds and the run -----------------------------------------

TEST(WalkRule, RefusesWhatCannotBeGrown)
{
    struct Row {
        WalkParams params;
        const char *says; // part of the line, or "" for none
    };
    const Row rows[] = {
        {{1000, 1, 5000, Precision::Single, 1.0}, ""},
        {{1000, 1, 65535, Precision::Single, 1e-6}, ""},
        {{0, 1, 5000, Precision::Single, 1.0}, "count"},
        {{1000, 0, 5000, Precision::Single, 1.0}, "radius"},
        {{1000, 2, 7, Precision::Single, 1.0}, "launch radius"},
        {{1000, 1, 65536, Precision::Single, 1.0}, "single precision carries"},
        {{1000, 1, 65536, Precision::Double, 1.0}, ""},
        {{1000, 1, 5000, Precision::Double, 0.0}, "sticking probability"},
        {{1000, 1, 5000, Precision::Double, 1.5}, "sticking probability"},
        {{1000, 1, 5000, Precision::Double, std::nan("")}, "sticking probability"},
    };
    for (const Row &row : rows) {
        const std::string problem = walkProblem(row.params);
        if (std::string(row.says).empty())
            EXPECT_EQ(problem, "");
        else
            EXPECT_NE(problem.find(row.says), std::string::npos) << problem;
    }
    // A float's last place at the largest launch radius single carries is
    // R / 256 at most, and past it more.
    for (const int32_t R : {1, 3, 1000}) {
        const int32_t L = walkLargestLaunchRadius(Precision::Single, R);
        const float at = static_cast<float>(L);
        EXPECT_LE(std::nextafter(at, 2 * at) - at, R / 256.0) << R;
        if (L < kMostLaunchRadius) {
            const float past = static_cast<float>(L + 1);
            EXPECT_GT(std::nextafter(past, 2 * past) - past, R / 256.0) << R;
        }
    }
}

TEST(WalkRun, StopsAtTheLaunchRadiusAtItsLimitAndWhenCancelled)
{
    // A launch radius of 10 R: the run ends at the disc that comes within 2R of it.
    const WalkRecord small = recordWalk({5000, 2, 20, Precision::Single, 1.0}, 3, Engine::Fast);
    EXPECT_TRUE(small.stats.reachedLaunchCircle);
    EXPECT_LT(small.stats.count, 5000);
    const TPOS64 last = small.positions.back();
    EXPECT_GE(std::hypot(last.X, last.Y), 20.0 - 4.0 - 1e-3);

    const WalkRecord limited =
        recordWalk(walkParams(300, 1, Precision::Single), 3, Engine::Fast, 120);
    EXPECT_EQ(limited.stats.count, 120);
    EXPECT_FALSE(limited.stats.reachedLaunchCircle);

    std::atomic<bool> cancel{false};
    WalkRunOptions options;
    options.params = walkParams(300, 1, Precision::Double);
    options.cancel = &cancel;
    options.placed = [&](int32_t NR) { cancel = NR == 50; };
    std::vector<TPERLE64> store(301);
    RandomSource random(3);
    NullDrawing drawing;
    const WalkRunStats stats = walkRun(options, store, random, drawing);
    EXPECT_TRUE(stats.cancelled);
    EXPECT_EQ(stats.count, 50);
}

TEST(WalkRun, PlacesNothingItCannotGrow)
{
    RandomSource random(1);
    NullDrawing drawing;
    WalkRunOptions options;
    options.params = walkParams(10, 1, Precision::Double);
    std::vector<TPERLE> singles(11);
    EXPECT_EQ(walkRun(options, singles, random, drawing).count, 0) << "a double walk into singles";
    std::vector<TPERLE64> tooSmall(10);
    EXPECT_EQ(walkRun(options, tooSmall, random, drawing).count, 0) << "a store too small";
    options.params.stick = 0;
    std::vector<TPERLE64> store(11);
    EXPECT_EQ(walkRun(options, store, random, drawing).count, 0) << "a problem with the rule";
}

TEST(WalkRun, PinnedRunsGrowTheirClusterInBothEngines)
{
    // The walk as this program grows it, in every runtime: a change to any
    // rule, draw or operation changes these.
    struct Row {
        WalkParams params;
        uint32_t seed;
        uint64_t hash;
    };
    const Row rows[] = {
        {walkParams(500, 2, Precision::Single), 20261222u, 0xb8ff9fcb5e048708ull},
        {walkParams(500, 2, Precision::Double), 20261222u, 0xa3373bf0c3907803ull},
        {walkParams(300, 1, Precision::Double, 0.35), 7u, 0x2170231a3739ba66ull},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(nameOf(row.params.precision)) + ", stick " +
                     std::to_string(row.params.stick));
        const Precision precision = row.params.precision;
        EXPECT_EQ(hashOf(recordWalk(row.params, row.seed, Engine::Fast), precision), row.hash);
        EXPECT_EQ(hashOf(recordWalk(row.params, row.seed, Engine::Literal), precision), row.hash);
    }
}
