// SPDX-License-Identifier: GPL-3.0-or-later
// Geometric facts every correct run obeys; they catch slips in the arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "aggregation/launch.h"
#include "aggregation/launch_table.h"
#include "aggregation/literal_engine.h"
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

// First contact places hard discs: each touches an earlier disc and overlaps
// none, flights and walks alike. The flight starts L from its foot, so its arithmetic in double errs
// by a few last places of L (measured up to 4 * 2^-53 L), and rounding the
// placed centre to the run's precision moves it by up to half a last place
// of each coordinate: allowed 2^-48 L + 2^-24 (|x| + |y|) in single and
// 2^-48 L + 2^-53 (|x| + |y|) in double. At L = 10^8 the first term is the
// whole of it, whatever the coordinates.
TEST(GrowthFacts, FirstContactTouchesAndNeverOverlaps)
{
    struct Case {
        LaunchRule launch;
        Precision precision;
        int32_t radius, count, launchRadius;
        Motion motion = Motion::Ballistic;
        double stick = 1.0;
    };
    std::vector<Case> cases;
    for (const LaunchRule launch : {LaunchRule::Aimed, LaunchRule::Lines})
        for (const Precision precision : {Precision::Single, Precision::Double})
            for (const int32_t radius : {1, 3})
                cases.push_back({launch, precision, radius, 3000, 300 * radius});
    // Walks that stick always or by chance.
    for (const Precision precision : {Precision::Single, Precision::Double})
        for (const int32_t radius : {1, 3})
            for (const double stick : {1.0, 0.3})
                cases.push_back({LaunchRule::Aimed, precision, radius, 3000, 300 * radius,
                                 Motion::Brownian, stick});
    // Random lines cross the cluster from any launch radius.
    for (const int32_t launchRadius : {100'000, 10'000'000, 100'000'000})
        cases.push_back({LaunchRule::Lines, Precision::Double, 1, 400, launchRadius});
    for (const Case &c : cases) {
        const bool walk = c.motion == Motion::Brownian;
        const Geometry g{c.count,     c.radius,       c.launchRadius, walk ? 0 : 4500,
                         c.precision, Contact::First, c.launch,       c.motion,
                         c.stick};
        SCOPED_TRACE(describe(g));
        const GeometryRun r = recordGeometryRun(g, 11, Engine::Fast);
        ASSERT_EQ(r.stats.count, g.count);
        const double reach = 2.0 * c.radius;
        const double place = c.precision == Precision::Single ? 0x1p-24 : 0x1p-53;
        for (size_t i = 1; i < r.positions.size(); ++i) {
            const double x = r.positions[i].X, y = r.positions[i].Y;
            const double tolerance = 0x1p-48 * g.launchRadius + place * (std::abs(x) + std::abs(y));
            double nearest = 1e300;
            for (size_t j = 0; j < i; ++j)
                nearest = std::min(nearest, std::hypot(x - r.positions[j].X, y - r.positions[j].Y));
            ASSERT_GE(nearest, reach - tolerance) << "disc " << i << " overlaps";
            ASSERT_LE(nearest, reach + tolerance) << "disc " << i << " touches none";
        }
    }
}

// The nearest rule overlaps: the same check finds overlaps there, so the
// test above does look.
TEST(GrowthFacts, NearestContactOverlaps)
{
    const Geometry g{3000, 1, 300, 4500, Precision::Double};
    const GeometryRun r = recordGeometryRun(g, 11, Engine::Fast);
    int overlaps = 0;
    for (size_t i = 1; i < r.positions.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (std::hypot(r.positions[i].X - r.positions[j].X,
                           r.positions[i].Y - r.positions[j].Y) < 2.0 * (1 - 1e-9))
                ++overlaps;
    EXPECT_GT(overlaps, 30);
}

// Random lines: the draws as stated, worked by hand. Direction k: angle
// 2 pi (k + 1/2) / 2^30; impact k: B ((k + 1/2) / 2^29 - 1); the line starts
// L before its foot.
TEST(LineLaunch, DrawsGiveTheStatedLine)
{
    struct Row {
        int32_t direction, impact;
        double angle, b;
    };
    const double turn = 2 * std::acos(-1.0), B = 250, L = 1000;
    const double step = 1.0 / (1 << 29);
    const Row rows[] = {
        {0, 0, turn * 0.5 / (1 << 30), B * (0.5 * step - 1)},
        {1 << 28, 1 << 29, turn / 4 + turn * 0.5 / (1 << 30), B * 0.5 * step},
        {(1 << 30) - 1, (1 << 30) - 1, turn - turn * 0.5 / (1 << 30), B * (1 - 0.5 * step)},
        {3 << 27, 3 << 28, turn * 3 / 8 + turn * 0.5 / (1 << 30), B * (0.5 + 0.5 * step)},
    };
    for (const Row &row : rows) {
        const Launch64 l = lineLaunch<double>({row.direction, row.impact}, B, 1000);
        const double ux = std::cos(row.angle), uy = std::sin(row.angle);
        EXPECT_NEAR(l.RICHTUNG.X, L * ux, 1e-9);
        EXPECT_NEAR(l.RICHTUNG.Y, L * uy, 1e-9);
        // The foot of the centre on the line lies L ahead of START, |b| aside.
        EXPECT_NEAR(l.START.X + L * ux, -row.b * uy, 1e-9);
        EXPECT_NEAR(l.START.Y + L * uy, row.b * ux, 1e-9);
        EXPECT_NEAR(lineDistance(l, 0.0, 0.0), std::fabs(row.b), 1e-9);
    }
}

// First contact worked by hand: a flight along x at height h touches the
// disc at the origin 2R before its foot by sqrt(4R^2 - h^2).
TEST(LineLaunch, TouchDistanceIsTheChordBeforeTheFoot)
{
    struct Row {
        double height, expected;
    };
    // Start at (-100, h), direction +x, reach 2: foot at 100.
    for (const Row row : {Row{0, 98}, Row{1.2, 100 - 1.6}, Row{-2, 100}, Row{2.0000001, 100}}) {
        const Flight f{-100, row.height, 1, 0};
        EXPECT_DOUBLE_EQ(touchDistance(f, 0, 0, 2), row.expected) << row.height;
    }
}

// Random lines over a disk that follows the cluster grow it as round and as
// large as aimed launches do (their radii of gyration within 10 %, where
// seeds differ by about 2 %); lines that missed most of the cluster, or only
// passed its centre, would grow it long arms.
TEST(GrowthFacts, RandomLinesGrowAsRoundAClusterAsAimedLaunches)
{
    const auto rg = [](const GeometryRun &r) {
        double sx = 0, sy = 0, sxx = 0;
        for (const TPOS64 &p : r.positions) {
            sx += p.X;
            sy += p.Y;
        }
        const double n = static_cast<double>(r.positions.size());
        for (const TPOS64 &p : r.positions)
            sxx += (p.X - sx / n) * (p.X - sx / n) + (p.Y - sy / n) * (p.Y - sy / n);
        return std::sqrt(sxx / n);
    };
    for (const Contact contact : {Contact::Nearest, Contact::First}) {
        Geometry g{5000, 1, 400, 4500, Precision::Single, contact, LaunchRule::Aimed};
        const double aimed = rg(recordGeometryRun(g, 21, Engine::Fast));
        g.launch = LaunchRule::Lines;
        const GeometryRun lines = recordGeometryRun(g, 21, Engine::Fast);
        ASSERT_EQ(lines.stats.count, g.count) << describe(g);
        EXPECT_NEAR(rg(lines) / aimed, 1.0, 0.1) << describe(g);
    }
}

// A run of random lines replayed from its stated rule: each attempt draws
// the direction, then the impact parameter, over a disk of the largest
// centre distance so far plus 3R; the literal engine answers it. The run
// places the same discs.
TEST(LineLaunch, ARunDrawsItsLinesAsStated)
{
    for (const Contact contact : {Contact::Nearest, Contact::First}) {
        const Geometry g{300, 2, 300, 4500, Precision::Single, contact, LaunchRule::Lines};
        SCOPED_TRACE(describe(g));
        const GeometryRun run = recordGeometryRun(g, 8, Engine::Literal);
        ASSERT_EQ(run.stats.count, g.count);

        std::vector<TPERLE> store(static_cast<size_t>(g.count) + 1, TPERLE{0, 0, false, 0});
        LiteralEngine engine(g.radius, store, g.launchRadius, contact);
        RandomSource random(8);
        double extent = 0;
        uint64_t attempts = 0;
        for (int32_t NR = 1; NR <= g.count; ++NR) {
            TPOS placed{};
            do {
                const LineDraws d = drawLine(random);
                ++attempts;
                const Launch l =
                    lineLaunch<float>(d, lineDiskRadius(extent, g.radius), g.launchRadius);
                if (engine.attempt(l, NR, placed) == Outcome::Stuck)
                    break;
            } while (true);
            store[NR].X = placed.X;
            store[NR].Y = placed.Y;
            const double x = placed.X, y = placed.Y;
            extent = std::max(extent, std::sqrt(x * x + y * y));
            ASSERT_EQ(run.positions[NR].X, static_cast<double>(placed.X)) << "disc " << NR;
            ASSERT_EQ(run.positions[NR].Y, static_cast<double>(placed.Y)) << "disc " << NR;
        }
        EXPECT_EQ(run.stats.attempts, attempts);
    }
}
