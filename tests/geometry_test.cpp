// SPDX-License-Identifier: GPL-3.0-or-later
// Runs of any geometry: the launch's dependence on the launch radius and the
// deflection, the march's step and end in both precisions, the geometries
// refused, and the guard against an aggregate that reaches the launch circle.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <span>
#include <stdexcept>
#include <vector>

#include "aggregation/launch.h"
#include "aggregation/launch_table.h"
#include "aggregation/march_table.h"
#include "aggregation/trig.h"
#include "aggregation/trig_arguments.h"
#include "tests/support.h"

using namespace aggregation;
using namespace testing_support;

TEST(MarchStep, IsTheEntriesStepAtTheirLaunchRadius)
{
    EXPECT_EQ(std::bit_cast<uint32_t>(marchStep<float>(kEntryLaunchRadius)),
              std::bit_cast<uint32_t>(STEP));
    // About 0.003 px along a flight direction of length L, whatever L.
    for (const int32_t L : {3, 100, 1000, 12582})
        EXPECT_NEAR(marchStep<double>(L) * L, 0.003, 1e-15) << L;
}

TEST(Deflection, DrawsTwiceItsHundredthsAndTurnsFromMinusToPlus)
{
    for (const int32_t deflection : {1, 17, 4500, 9000}) {
        SCOPED_TRACE(deflection);
        // Each attempt takes two outputs of the generator: the angle scaled
        // to 36000 values, the deflection to 2 * deflection values.
        RandomSource random(20261216u);
        std::mt19937 outputs(20261216u);
        for (int i = 0; i < 1000; ++i) {
            const Draws d = drawAttempt(random, deflection);
            ASSERT_EQ(d.angle, static_cast<int32_t>(uint64_t{outputs()} * 36000 >> 32));
            ASSERT_EQ(d.deflection,
                      static_cast<int32_t>(uint64_t{outputs()} * uint64_t(2 * deflection) >> 32));
        }
        // The first draw turns by -DEG, the last by DEG less a hundredth.
        const double degrees = std::acos(-1.0) / 180.0;
        const Turn first = aggregation::deflection(0, deflection);
        const Turn last = aggregation::deflection(2 * deflection - 1, deflection);
        EXPECT_NEAR(std::atan2(first.sb, first.cb), -deflection / 100.0 * degrees, 1e-6);
        EXPECT_NEAR(std::atan2(last.sb, last.cb), (deflection - 1) / 100.0 * degrees, 1e-6);
    }
}

TEST(LaunchPoint, LiesOnTheLaunchCircle)
{
    for (const int32_t L : {3, 777, 12582, 5000000})
        for (const int32_t angle : {0, 4500, 12345, 35999}) {
            const TPOS64 p = launchPoint<double>(angle, L);
            EXPECT_NEAR(std::hypot(p.X, p.Y), L, 1e-9 * L) << L << "/" << angle;
            const TPOS q = launchPoint<float>(angle, L);
            EXPECT_NEAR(std::hypot(double(q.X), double(q.Y)), L, 1e-6 * L) << L << "/" << angle;
        }
}

namespace {

// The running sum of `step` up to where the march ends, against the table.
template <class Real> void expectTableFollowsTheSum(int32_t L)
{
    SCOPED_TRACE(std::to_string(L) + (std::is_same_v<Real, float> ? " single" : " double"));
    const Real step = marchStep<Real>(L);
    const BasicFaktorTable<Real> table(step);
    Real f = 0;
    int64_t k = 0;
    for (;;) {
        ASSERT_EQ(table.at(k), f) << "step " << k;
        const Real next = f + step;
        if (next == f || next > marchEnd<Real>())
            break;
        f = next;
        ++k;
    }
    EXPECT_EQ(table.lastStep(), k);
    // Every contact lies below FAKTOR 3, well before the march ends.
    EXPECT_GT(f, 3.99);
    for (int64_t j = 1; j <= k; j += k / 997 + 1) {
        const double value = table.at(j);
        ASSERT_EQ(table.firstAtLeast(value), j);
        ASSERT_EQ(table.firstAtLeast(std::nextafter(value, 0.0)), j);
        ASSERT_EQ(table.firstAtLeast(std::nextafter(value, 1e9)), j + 1);
    }
}

} // namespace

// The angles whose native sine and cosine the page carries: every angle a
// launch point, a deflection or the default launch radius takes, in both
// precisions, is among them; and the model's values there are the C
// library's, each function called on its own, so native runs take the values
// they always took.
TEST(Trig, TheArgumentsHoldEveryAngleTheModelTakesAndItsValuesAreTheLibrarys)
{
    const std::vector<double> angles = trigArguments();
    ASSERT_TRUE(std::is_sorted(angles.begin(), angles.end()));
    ASSERT_EQ(std::adjacent_find(angles.begin(), angles.end()), angles.end());
    auto listed = [&](double angle) {
        return std::binary_search(angles.begin(), angles.end(), angle);
    };
    for (int32_t a = 0; a < kAngleDraws; ++a) {
        ASSERT_TRUE(listed(launchAngle<float>(a))) << a;
        ASSERT_TRUE(listed(launchAngle<double>(a))) << a;
    }
    for (const int32_t deflection : {1, 17, 1250, 4500, 7777, 9000})
        for (int32_t d = 0; d < deflectionDraws(deflection); ++d) {
            ASSERT_TRUE(listed(turnAngle<float>(d, deflection))) << deflection << " " << d;
            ASSERT_TRUE(listed(turnAngle<double>(d, deflection))) << deflection << " " << d;
        }
    for (int32_t hundredths = 1; hundredths <= kMostDeflection; ++hundredths)
        ASSERT_TRUE(listed(hundredthsInRadians(hundredths))) << hundredths;
    for (const double angle : angles) {
        volatile double x = angle; // one call each, not one combined
        const double s = std::sin(x);
        const double c = std::cos(x);
        const SinCos v = sinCos(angle);
        ASSERT_EQ(std::bit_cast<uint64_t>(v.s), std::bit_cast<uint64_t>(s)) << std::hexfloat << angle;
        ASSERT_EQ(std::bit_cast<uint64_t>(v.c), std::bit_cast<uint64_t>(c)) << std::hexfloat << angle;
    }
}

TEST(MarchParameter, TableGivesTheRunningSumForEveryLaunchRadius)
{
    // Single: the march ends where the step stops counting, beyond 8 for
    // every radius single carries; double: past 4.
    for (const int32_t L : {3, 777, largestLaunchRadius(Precision::Single)})
        expectTableFollowsTheSum<float>(L);
    for (const int32_t L : {3, 1000, 2999})
        expectTableFollowsTheSum<double>(L);
}

TEST(LaunchTable, GivesEveryLaunchOfAGeometryAsComputedInFull)
{
    LaunchTable table;
    LaunchTable64 table64;
    for (const LaunchShape shape : {LaunchShape{777, 1}, LaunchShape{3, 9000}, LaunchShape{}}) {
        table.startRun(shape);
        table64.startRun(shape);
        for (int32_t a = 0; a < kAngleDraws; ++a) {
            const int32_t d = (a * 7) % deflectionDraws(shape.deflection);
            const Launch l = table.launch(a, d), full = launchFromDraws(a, d, shape);
            ASSERT_EQ(std::memcmp(&l, &full, sizeof l), 0) << a << ", " << d;
            const Launch64 l64 = table64.launch(a, d),
                           full64 = launchFromDraws<double>(a, d, shape);
            ASSERT_EQ(std::memcmp(&l64, &full64, sizeof l64), 0) << a << ", " << d;
        }
    }
}

TEST(Geometry, ProblemsAreRefusedInOneLine)
{
    const int32_t largest = largestLaunchRadius(Precision::Single);
    ASSERT_EQ(largest, 12582);
    struct Case {
        Geometry geometry;
        const char *problem; // a part of the line; "" for none
    };
    const Precision S = Precision::Single, D = Precision::Double;
    const Case cases[] = {
        {{1000, 5, 1000, 4500, S}, ""},
        {{1, 1, 3, 1, S}, ""},
        {{1, 1, 3, 9000, D}, ""},
        {{0, 1, 1000, 4500, S}, "count"},
        {{100'000'001, 1, 1000, 4500, S}, "count"},
        {{100'000'000, 1, 1000, 4500, S}, ""},
        {{10, 0, 1000, 4500, S}, "radius"},
        {{10, 1, 1000, 0, S}, "deflection"},
        {{10, 1, 1000, 9001, S}, "deflection"},
        {{10, 5, 19, 4500, S}, "at least 4 * radius for more than one disc (20)"},
        {{10, 5, 20, 4500, S}, ""},
        {{1, 5, 10, 4500, S}, "at least 2 * radius + 1 (11)"},
        {{1, 5, 11, 4500, S}, ""},
        {{10, 1, largest, 4500, S}, ""},
        {{10, 1, largest + 1, 4500, S},
         "single precision carries launch radii up to 12582 px; "
         "use --precision double"},
        {{10, 1, largest + 1, 4500, D}, ""},
        {{10, 1, 100'000'000, 4500, D}, ""},
        {{10, 1, 100'000'001, 4500, D}, "launch radius must be at most"},
        {{10, 1'000'000'000, 2'000'000'001, 4500, D}, "launch radius must be at most"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(describe(c.geometry));
        const std::string problem = geometryProblem(c.geometry);
        if (*c.problem == 0) {
            EXPECT_EQ(problem, "");
            continue;
        }
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
    }
}

// The value at fault, for the callers that name their option: the smallest
// launch radius at both of its edges, and 4R past what single precision
// carries.
TEST(Geometry, AFaultNamesTheValue)
{
    using Field = GeometryFault::Field;
    const Precision S = Precision::Single, D = Precision::Double;
    const struct {
        Geometry geometry;
        Field field;
    } cases[] = {
        {{2, 5, 19, 4500, S}, Field::LaunchRadius},
        {{2, 5, 20, 4500, S}, Field::None},
        {{2, 1, 3, 4500, D}, Field::LaunchRadius},
        {{2, 1, 4, 4500, D}, Field::None},
        {{1, 5, 10, 4500, S}, Field::LaunchRadius},
        {{1, 5, 11, 4500, S}, Field::None},
        {{2, 3145, 12579, 4500, S}, Field::LaunchRadius},
        {{2, 3145, 12580, 4500, S}, Field::None},
        {{2, 3146, 12584, 4500, S}, Field::Precision},
        {{2, 3146, 12584, 4500, D}, Field::None},
        {{0, 5, 1000, 4500, S}, Field::Count},
        {{2, 0, 1000, 4500, S}, Field::Radius},
        {{2, 5, 1000, 9001, S}, Field::Deflection},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(describe(c.geometry));
        const GeometryFault fault = geometryFault(c.geometry);
        EXPECT_EQ(fault.field, c.field) << fault.text;
        EXPECT_EQ(fault.text.empty(), c.field == Field::None) << fault.text;
        EXPECT_EQ(geometryProblem(c.geometry).empty(), c.field == Field::None);
    }
}

// At 4R a second disc is placed: the first stops within a hair inside 2R of
// the seed, where a launch circle of 4R - 1 would already end the run.
TEST(Geometry, AtTheSmallestLaunchRadiusASecondDiscIsPlaced)
{
    for (const Precision precision : {Precision::Single, Precision::Double})
        for (const int32_t radius : {1, 5}) {
            const Geometry g{2, radius, 4 * radius, 4500, precision};
            int placed = 0;
            for (uint32_t seed = 1; seed <= 20; ++seed) {
                const GeometryRun r = recordGeometryRun(g, seed, Engine::Fast);
                EXPECT_EQ(r.stats.geometry, g);
                placed += r.stats.count == 2 && !r.stats.reachedLaunchCircle;
                // The first disc, beyond 2R - 1: within reach of a circle of 4R - 1.
                ASSERT_GE(r.positions.size(), 2u);
                const double first = std::hypot(r.positions[1].X, r.positions[1].Y);
                EXPECT_GT(first, 2.0 * radius - 1) << seed;
                EXPECT_LE(first, 2.0 * radius + 1e-3) << seed;
            }
            EXPECT_GT(placed, 0) << describe(g);
        }
}

TEST(Geometry, DefaultLaunchRadius)
{
    // At 45 degrees and more the deflection changes nothing: the entries'
    // circle for their counts and radii, otherwise 5 R sqrt(N) rounded up.
    for (const int32_t deflection : {4500, 6000, 9000}) {
        for (int entry = 0; entry < kEntryCount; ++entry) {
            const Geometry g = *entryGeometry(entry);
            EXPECT_EQ(defaultLaunchRadius(g.count, g.radius, deflection), kEntryLaunchRadius);
        }
        for (const int32_t count : {1, 1000, 12345, 1'000'000, 100'000'000})
            for (const int32_t radius : {1, 3, 8, 1000}) {
                const int32_t L = defaultLaunchRadius(count, radius, deflection);
                EXPECT_EQ(L % 100, 0) << count << "/" << radius;
                EXPECT_GE(L, 5.0 * radius * std::sqrt(count)) << count << "/" << radius;
                EXPECT_LT(L - 100, 5.0 * radius * std::sqrt(count)) << count << "/" << radius;
                EXPECT_GE(L, 2 * radius + 1) << count << "/" << radius;
            }
    }
    // Past the largest launch radius there is no default, and a geometry
    // given it is refused.
    EXPECT_EQ(defaultLaunchRadius(100'000'000, 2000, 4500), kMostLaunchRadius);
    for (const int32_t radius : {2001, 1'000'000, INT32_MAX}) {
        EXPECT_EQ(defaultLaunchRadius(100'000'000, radius, 4500), kMostLaunchRadius + 1) << radius;
        EXPECT_NE(
            geometryProblem({100'000'000, radius, defaultLaunchRadius(100'000'000, radius, 4500),
                             4500, Precision::Double}),
            "")
            << radius;
    }
    // So too where a small deflection carries it past, and for a deflection
    // no run can have.
    EXPECT_EQ(defaultLaunchRadius(100'000'000, 1, 1), kMostLaunchRadius + 1);
    for (const int32_t deflection : {0, -4500, 9001})
        EXPECT_EQ(defaultLaunchRadius(1000, 1, deflection), kMostLaunchRadius + 1) << deflection;
    // A million discs of radius 1 in single precision.
    EXPECT_EQ(geometryProblem({1'000'000, 1, defaultLaunchRadius(1'000'000, 1, 4500), 4500}), "");
}

// A flight line deflected by d passes the centre at L sin d, so at a small
// deflection a launch circle that ignored it would aim every line at the
// middle of the cluster. Below 45 degrees the default keeps L sin D at the
// 45-degree default's reach, which is at least the expected extent.
TEST(Geometry, DefaultLaunchRadiusKeepsTheFlightLinesOverTheCluster)
{
    const double sin45 = std::sin(45 * std::numbers::pi / 180);
    const struct {
        int32_t count, radius;
    } sizes[] = {{1, 1},     {20, 5},    {1000, 5},      {5000, 3},      {5000, 1},
                 {20000, 2}, {80000, 1}, {1'000'000, 1}, {10'000'000, 2}};
    for (const auto &[count, radius] : sizes)
        for (const int32_t deflection : {1, 10, 100, 250, 500, 1000, 2250, 4499}) {
            SCOPED_TRACE(std::to_string(count) + "/" + std::to_string(radius) + " at " +
                         std::to_string(deflection));
            const int32_t L = defaultLaunchRadius(count, radius, deflection);
            if (L > kMostLaunchRadius)
                continue; // no default: the caller is asked for one
            const int32_t at45 = defaultLaunchRadius(count, radius, 4500);
            const double reach = L * std::sin(deflection / 100.0 * std::numbers::pi / 180);
            EXPECT_EQ(L % 100, 0);
            // The reach at 45 degrees, up to the last places of the sines;
            // no more than a hundred pixels of L beyond it.
            EXPECT_GE(reach, at45 * sin45 * (1 - 1e-12));
            EXPECT_LT((L - 100) * std::sin(deflection / 100.0 * std::numbers::pi / 180),
                      at45 * sin45);
            EXPECT_GE(reach, expectedExtent(count, radius) * (1 - 1e-12));
        }
    // The README's ensembles: 5000 discs of radius 1.
    const struct {
        int32_t deflection, launchRadius;
    } worked[] = {{500, 3300}, {1000, 1700}, {4500, 400}, {9000, 400}};
    for (const auto &[deflection, launchRadius] : worked) {
        EXPECT_EQ(defaultLaunchRadius(5000, 1, deflection), launchRadius) << deflection;
        // Random lines use no deflection: the default at 45 degrees.
        EXPECT_EQ(defaultLaunchRadius(5000, 1, deflection, LaunchRule::Lines), 400) << deflection;
    }
}

// The extent the rule stands on is a bound a run keeps: grown at 3 degrees
// with the default launch circle, every disc lies within reach of the lines
// (its centre within L sin D - 2R of the centre).
TEST(Geometry, ARunAtASmallDeflectionGrowsWithinTheFlightLinesReach)
{
    for (const int32_t deflection : {300, 1500}) {
        Geometry g{2000, 2, 0, deflection, Precision::Single};
        g.launchRadius = defaultLaunchRadius(g.count, g.radius, g.deflection);
        SCOPED_TRACE(describe(g));
        ASSERT_EQ(geometryProblem(g), "");
        const double reach = g.launchRadius * std::sin(deflection / 100.0 * std::numbers::pi / 180);
        for (const uint32_t seed : {1u, 2u}) {
            const GeometryRun r = recordGeometryRun(g, seed, Engine::Fast);
            ASSERT_EQ(r.stats.count, g.count) << seed;
            double farthest = 0;
            for (const TPOS64 &p : r.positions)
                farthest = std::max(farthest, std::hypot(p.X, p.Y));
            EXPECT_LE(farthest, expectedExtent(g.count, g.radius)) << seed;
            EXPECT_LE(farthest + 2 * g.radius, reach) << seed;
        }
    }
}

TEST(Run, RefusesAGeometryWithAProblemOrInTheOtherPrecision)
{
    const Geometry refused[] = {
        {100, 1, 2, 4500, Precision::Single},
        {100, 1, 20000, 4500, Precision::Single},
        {100, 1, 100, 0, Precision::Double},
    };
    for (const Geometry &g : refused) {
        SCOPED_TRACE(describe(g));
        ASSERT_NE(geometryProblem(g), "");
        for (const Engine engine : {Engine::Fast, Engine::Literal}) {
            // Stop at the first run grown: a refused geometry may take long.
            const GeometryRun r = recordGeometryRun(g, 1, engine);
            ASSERT_EQ(r.stats.attempts, 0u);
            ASSERT_EQ(r.stats.count, 0);
            ASSERT_TRUE(r.ops.empty());
        }
    }
    // A store of the other precision.
    RunOptions options;
    options.geometry = Geometry{100, 1, 100, 4500, Precision::Double};
    std::vector<TPERLE> single(101);
    Workspace workspace;
    RandomSource random(1);
    RecordingDrawing drawing;
    EXPECT_EQ(run(options, single, workspace, random, drawing).attempts, 0u);
    options.geometry->precision = Precision::Single;
    std::vector<TPERLE64> wide(101);
    EXPECT_EQ(run(options, wide, workspace, random, drawing).attempts, 0u);
    EXPECT_TRUE(drawing.ops.empty());
}

// Grows `g` as a Growth placing `slices` discs at a time, in turn, to its end.
GeometryRun growInSlices(const Geometry &g, uint32_t seed, Engine engine,
                         std::span<const int32_t> slices)
{
    RandomSource random(seed);
    RecordingDrawing drawing;
    RunOptions options;
    options.geometry = g;
    options.engine = engine;
    Workspace workspace;
    GeometryRun r;
    auto grow = [&](auto &store) {
        Growth growth(options, store, workspace, random, drawing);
        for (size_t i = 0; !growth.done(); ++i) {
            const int32_t before = growth.stats().count;
            const int32_t placed = growth.placeUpTo(slices[i % slices.size()]);
            EXPECT_EQ(growth.stats().count, before + placed);
            EXPECT_LE(placed, slices[i % slices.size()]);
        }
        EXPECT_EQ(growth.placeUpTo(10), 0) << "a run done places nothing more";
        r.stats = growth.stats();
        for (int32_t i = 0; i <= r.stats.count; ++i)
            r.positions.push_back({store[i].X, store[i].Y});
    };
    if (g.precision == Precision::Double) {
        std::vector<TPERLE64> store(static_cast<size_t>(g.count) + 1);
        grow(store);
    } else {
        std::vector<TPERLE> store(static_cast<size_t>(g.count) + 1);
        grow(store);
    }
    r.ops = std::move(drawing.ops);
    return r;
}

TEST(Growth, InSlicesOfAnySizeGrowsTheRunBitForBit)
{
    // Both engines, both precisions, both contact and launch rules, a run
    // that ends at the launch circle and one long enough for the launch
    // table: placed one disc at a time, in uneven slices, or all at once.
    const int32_t ones[] = {1}, uneven[] = {3, 1, 17, 250}, all[] = {1 << 30};
    const std::span<const int32_t> slicings[] = {ones, uneven, all};
    std::vector<Geometry> geometries;
    for (const Precision precision : {Precision::Single, Precision::Double})
        for (const Contact contact : {Contact::Nearest, Contact::First})
            for (const LaunchRule launch : {LaunchRule::Aimed, LaunchRule::Lines})
                geometries.push_back(Geometry{300, 3, 1000, 3000, precision, contact, launch});
    geometries.push_back(Geometry{1000, 1, 40, 1, Precision::Single}); // reaches the circle
    geometries.push_back(*entryGeometry(2));
    // Walks: sticking always and by chance, and one that reaches its circle.
    for (const double stick : {1.0, 0.3})
        geometries.push_back(Geometry{300, 3, 5000, 0, Precision::Double, Contact::First,
                                      LaunchRule::Aimed, Motion::Brownian, stick});
    geometries.push_back(Geometry{1000, 1, 40, 0, Precision::Single, Contact::First,
                                  LaunchRule::Aimed, Motion::Brownian, 1.0});
    for (const Geometry &g : geometries)
        for (const Engine engine : {Engine::Fast, Engine::Literal}) {
            if (engine == Engine::Literal && g.count > 1000)
                continue; // the reference steps every launch
            SCOPED_TRACE(describe(g) + ", " + std::string(nameOf(engine)));
            const GeometryRun whole = recordGeometryRun(g, 5, engine);
            for (const std::span<const int32_t> slices : slicings)
                EXPECT_TRUE(sameRun(growInSlices(g, 5, engine, slices), whole));
        }
}

TEST(Growth, AHoldStopsBetweenDiscsAndTheRunGoesOnTheSame)
{
    // Held at the start of a slice and part way through one (from the
    // drawing, as another thread would set it): nothing more is placed
    // until it is clear, and the run is the whole run's.
    const Geometry g = *entryGeometry(0);
    const GeometryRun whole = recordGeometryRun(g, 9, Engine::Fast);
    std::atomic<bool> hold{false};
    struct Holding final : Drawing {
        std::atomic<bool> &hold;
        int32_t at;
        RecordingDrawing inner;
        explicit Holding(std::atomic<bool> &h, int32_t n) : hold(h), at(n) {}
        void clear() override { inner.clear(); }
        void seedDisc(int32_t r) override { inner.seedDisc(r); }
        void particleDisc(float x, float y, int32_t r) override
        {
            inner.particleDisc(x, y, r);
            if (static_cast<int32_t>(inner.ops.size()) - 2 == at)
                hold = true;
        }
    } drawing(hold, 300);
    RandomSource random(9);
    RunOptions options;
    options.geometry = g;
    options.hold = &hold;
    Workspace workspace;
    std::vector<TPERLE> store(1001);
    Growth growth(options, store, workspace, random, drawing);
    EXPECT_EQ(growth.placeUpTo(1000), 300);
    EXPECT_FALSE(growth.done());
    EXPECT_EQ(growth.placeUpTo(1000), 0);
    EXPECT_EQ(growth.stats().count, 300);
    hold = false;
    EXPECT_EQ(growth.placeUpTo(1000), 700);
    EXPECT_TRUE(growth.done());
    GeometryRun held{growth.stats(), {}, drawing.inner.ops};
    for (int32_t i = 0; i <= held.stats.count; ++i)
        held.positions.push_back({store[i].X, store[i].Y});
    EXPECT_TRUE(sameRun(held, whole));
}

TEST(Growth, ARunRefusedIsDoneAtOnceAndCancelStopsBetweenDiscs)
{
    Workspace workspace;
    RandomSource random(3);
    RecordingDrawing drawing;
    RunOptions options;
    options.entry = 7; // no such entry
    std::vector<TPERLE> store(2000);
    {
        Growth refused(options, store, workspace, random, drawing);
        EXPECT_TRUE(refused.done());
        EXPECT_EQ(refused.target(), 0);
        EXPECT_EQ(refused.placeUpTo(5), 0);
        EXPECT_TRUE(drawing.ops.empty());
    }
    std::atomic<bool> cancel{false};
    options.entry = 0;
    options.cancel = &cancel;
    Growth growth(options, store, workspace, random, drawing);
    EXPECT_EQ(growth.target(), 1000);
    EXPECT_EQ(growth.placeUpTo(10), 10);
    // The workspace serves this run until the Growth is gone.
    EXPECT_THROW(workspace.release(), std::logic_error);
    cancel = true;
    EXPECT_EQ(growth.placeUpTo(10), 0);
    EXPECT_TRUE(growth.done());
    EXPECT_TRUE(growth.stats().cancelled);
    EXPECT_EQ(growth.stats().count, 10);
}

TEST(Run, EndsWhereTheAggregateReachesTheLaunchCircle)
{
    // Circles so small that the aggregate soon grows to them: the run ends at
    // the first disc within 2 * RADIUS of the circle, all before it inside.
    for (const Precision precision : {Precision::Single, Precision::Double})
        for (const Geometry g :
             {Geometry{1000, 1, 4, 4500, precision}, Geometry{1000, 2, 30, 9000, precision},
              Geometry{5000, 1, 40, 1, precision}}) {
            SCOPED_TRACE(describe(g));
            const GeometryRun r = recordGeometryRun(g, 7, Engine::Fast);
            ASSERT_TRUE(r.stats.reachedLaunchCircle);
            ASSERT_LT(r.stats.count, g.count);
            ASSERT_EQ(r.positions.size(), static_cast<size_t>(r.stats.count) + 1);
            const double inner = g.launchRadius - 2.0 * g.radius;
            for (int32_t i = 0; i < r.stats.count; ++i)
                EXPECT_LT(std::hypot(r.positions[i].X, r.positions[i].Y), inner) << "disc " << i;
            EXPECT_GE(std::hypot(r.positions.back().X, r.positions.back().Y), inner - 1e-9);
            EXPECT_TRUE(sameRun(recordGeometryRun(g, 7, Engine::Literal), r));
        }
    // The entries' aggregates stay far inside their circle.
    for (int entry = 0; entry < kEntryCount; ++entry)
        EXPECT_FALSE(recordRun(entry, 11, Engine::Fast).stats.reachedLaunchCircle) << entry;
}

TEST(Run, DoublePrecisionGrowsTheSameAggregateAsSingleAtFirst)
{
    // The same draws: the first discs of a run in double lie within rounding
    // of those in single, and every disc touches an earlier one.
    const Geometry single{2000, 2, 700, 3000, Precision::Single};
    Geometry wide = single;
    wide.precision = Precision::Double;
    const GeometryRun a = recordGeometryRun(single, 3, Engine::Fast);
    const GeometryRun b = recordGeometryRun(wide, 3, Engine::Fast);
    ASSERT_EQ(b.stats.count, 2000);
    EXPECT_NEAR(b.positions[1].X, a.positions[1].X, 0.01);
    EXPECT_NEAR(b.positions[1].Y, a.positions[1].Y, 0.01);
    // Each disc touches some earlier one as the march measures it (others it
    // may overlap: the march tests the partner only).
    for (size_t i = 1; i < b.positions.size(); ++i) {
        bool touches = false;
        for (size_t j = 0; j < i && !touches; ++j) {
            const double d = std::hypot(b.positions[i].X - b.positions[j].X,
                                        b.positions[i].Y - b.positions[j].Y);
            touches = d <= 4.0 && d >= 4.0 - 0.0031;
        }
        ASSERT_TRUE(touches) << "disc " << i;
    }
}
