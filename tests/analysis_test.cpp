// SPDX-License-Identifier: GPL-3.0-or-later
// Measures, fits and ensemble statistics, on fixtures with known answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "aggregation/run.h"
#include "analysis/extrapolation.h"
#include "analysis/fit.h"
#include "analysis/measures.h"
#include "analysis/statistics.h"
#include "records/summary.h"
#include "tests/support.h"

namespace {

using aggregation::TPERLE;
using namespace analysis;

TPERLE disc(double x, double y)
{
    return {static_cast<float>(x), static_cast<float>(y), false, 0.0f};
}

// `count` discs evenly on a circle of `radius` about (cx, cy).
std::vector<TPERLE> ring(int count, double radius, double cx = 0, double cy = 0)
{
    std::vector<TPERLE> out;
    for (int i = 0; i < count; ++i) {
        const double a = 2 * std::numbers::pi * i / count;
        out.push_back(disc(cx + radius * std::cos(a), cy + radius * std::sin(a)));
    }
    return out;
}

// The seed, then `count` touching discs of radius `r` in a straight line.
std::vector<TPERLE> chain(int count, int32_t r)
{
    std::vector<TPERLE> out{disc(0, 0)};
    for (int i = 1; i <= count; ++i)
        out.push_back(disc(2.0 * r * i, 0));
    return out;
}

// A filled square patch of touching discs of radius `r`, `side` on a side,
// about the seed, placed nearest first, as a compact cluster grows.
std::vector<TPERLE> squarePatch(int side, int32_t r)
{
    std::vector<TPERLE> out;
    const int h = side / 2;
    for (int i = -h; i <= h; ++i)
        for (int j = -h; j <= h; ++j)
            out.push_back(disc(2.0 * r * i, 2.0 * r * j));
    std::stable_sort(out.begin(), out.end(), [](const TPERLE &a, const TPERLE &b) {
        return a.X * a.X + a.Y * a.Y < b.X * b.X + b.Y * b.Y;
    });
    return out;
}

TEST(RadiusOfGyration, KnownShapes)
{
    struct Case {
        const char *name;
        std::vector<TPERLE> discs;
        double rg;
    } cases[] = {
        {"ring about the origin", ring(360, 100), 100},
        {"ring away from the origin", ring(360, 100, 250, -70), 100},
        {"two discs", {disc(-3, 4), disc(3, -4)}, 5},
        {"one disc", {disc(7, 7)}, 0},
        {"none", {}, 0},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(radiusOfGyration(c.discs), c.rg, 1e-4) << c.name;
}

TEST(MaxDistance, LargestCentreDistanceFromTheSeed)
{
    const std::vector<TPERLE> discs{disc(0, 0), disc(3, 4), disc(-6, 8), disc(1, 1)};
    EXPECT_EQ(maxDistance(discs), 10.0);
    EXPECT_EQ(maxDistance(std::vector<TPERLE>{disc(0, 0)}), 0.0);
}

TEST(CountWithin, CountsCentresAtExactlyTheRadius)
{
    // Distances 0, 3, 4, 5 (3-4-5 triangles are exact in float and double).
    const std::vector<TPERLE> discs{disc(0, 0), disc(3, 0), disc(0, -4), disc(3, 4)};
    const std::vector<double> radii{2.9, 3, 4.5, 5, 6};
    EXPECT_EQ(countWithin(discs, radii), (std::vector<double>{1, 2, 3, 4, 4}));
    const std::vector<double> profile = densityProfile(discs, 2, radii);
    for (size_t k = 0; k < radii.size(); ++k)
        EXPECT_DOUBLE_EQ(profile[k], countWithin(discs, radii)[k] * 4 / (radii[k] * radii[k]));
}

TEST(LogSpacedRadii, EndpointsAndEvenRatios)
{
    const std::vector<double> r = logSpacedRadii(4, 260);
    ASSERT_EQ(r.size(), 16u);
    EXPECT_EQ(r.front(), 4.0);
    EXPECT_EQ(r.back(), 260.0);
    for (size_t k = 1; k < r.size(); ++k)
        EXPECT_NEAR(r[k] / r[k - 1], std::pow(65.0, 1.0 / 15), 1e-12);
    EXPECT_TRUE(logSpacedRadii(4, 4).empty());
    EXPECT_TRUE(logSpacedRadii(4, 3).empty());
    EXPECT_TRUE(logSpacedRadii(0, 3).empty());
}

TEST(GrowthSizes, PowersOfTwoFrom32ThenTheCount)
{
    struct Case {
        int64_t discs;
        std::vector<int64_t> sizes;
    } cases[] = {
        {1, {}},
        {31, {}},
        {32, {32}},
        {33, {32, 33}},
        {64, {32, 64}},
        {65, {32, 64, 65}},
        {80001, {32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536, 80001}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(growthSizes(c.discs), c.sizes) << c.discs << " discs";
}

// Dimensions of shapes whose dimension is known. A chain's N(r) = 1 + r / 2R
// (the seed's +1 and whole discs only) bends ln N at the smallest radii, so
// its mass-radius slope comes out near 0.96: hence 0.05 there, 0.03 elsewhere.
TEST(Dimensions, KnownShapes)
{
    struct Case {
        const char *name;
        std::vector<TPERLE> discs;
        int32_t radius;
        double d;
        double tolerance;
    } cases[] = {
        {"straight chain", chain(4000, 1), 1, 1.0, 0.05},
        {"straight chain of wide discs", chain(2000, 3), 3, 1.0, 0.05},
        {"filled square patch", squarePatch(201, 1), 1, 2.0, 0.03},
        {"filled square patch of wide discs", squarePatch(101, 5), 5, 2.0, 0.03},
    };
    for (const Case &c : cases) {
        const Measures m = analyse(c.discs, c.radius).measures;
        ASSERT_TRUE(m.dMassRadius && m.dGrowth) << c.name;
        EXPECT_NEAR(*m.dMassRadius, c.d, c.tolerance) << c.name;
        EXPECT_NEAR(*m.dGrowth, c.d, c.tolerance) << c.name;
        EXPECT_LT(*m.dMassRadiusFitSe, 0.05) << c.name;
        EXPECT_LT(*m.dGrowthFitSe, 0.05) << c.name;
    }
}

// Too little to fit: no value, never NaN.
TEST(Dimensions, NoFitWithoutEnoughData)
{
    struct Case {
        const char *name;
        std::vector<TPERLE> discs;
        bool massRadius;
        bool growth;
    } cases[] = {
        {"seed alone", chain(0, 1), false, false},
        {"2 growth sizes (32, 64)", chain(63, 1), true, false},
        {"3 growth sizes (32, 64, 65)", chain(64, 1), true, true},
        {"max_distance / 2 at 4 radii", chain(4, 1), false, false},
        {"max_distance / 2 just past 4 radii, N(r) constant", chain(5, 1), false, false},
        {"max_distance / 2 at 12 radii", chain(12, 1), true, false},
        // Radii 4..10; N(r) does not move across them (a few discs, as
        // `--limit 8` grows): a zero slope would read as D = 0 ± 0.
        {"N(r) constant", {disc(0, 0), disc(2, 0), disc(20, 0)}, false, false},
        {"N(r) takes 2 values", {disc(0, 0), disc(2, 0), disc(7, 0), disc(20, 0)}, false, false},
        {"N(r) takes 3 values",
         {disc(0, 0), disc(2, 0), disc(7, 0), disc(9, 0), disc(20, 0)},
         true,
         false},
    };
    for (const Case &c : cases) {
        const Measures m = analyse(c.discs, 1).measures;
        EXPECT_EQ(m.dMassRadius.has_value(), c.massRadius) << c.name;
        EXPECT_EQ(m.dMassRadiusFitSe.has_value(), c.massRadius) << c.name;
        EXPECT_EQ(m.dGrowth.has_value(), c.growth) << c.name;
        EXPECT_EQ(m.dGrowthFitSe.has_value(), c.growth) << c.name;
        for (const auto &v : {m.dMassRadius, m.dMassRadiusFitSe, m.dGrowth, m.dGrowthFitSe})
            EXPECT_TRUE(!v || std::isfinite(*v)) << c.name;
    }
}

// The mass-radius fit spans 4 radii to half the farthest centre's distance,
// wherever the newest disc lies: here the last disc sits beside the seed.
TEST(Dimensions, MassRadiusRangeEndsAtHalfTheFarthestDisc)
{
    std::vector<TPERLE> discs = chain(60, 1);
    discs.push_back(disc(0, 2));
    const Analysis a = analyse(discs, 1);
    ASSERT_FALSE(a.massRadius.x.empty());
    EXPECT_EQ(a.massRadius.x.front(), 4.0);
    EXPECT_EQ(a.massRadius.x.back(), 60.0); // max_distance 120 / 2
    EXPECT_EQ(a.massRadius.y, countWithin(discs, a.massRadius.x));
}

// Real runs, cut short by a limit or grown whole: each curve is built from
// the run's own discs over its documented range, and a whole run's
// dimensions lie where this model's aggregates put them (1.78..1.99 over
// seeds and entries), between a line and a filled plane.
TEST(Dimensions, RealRuns)
{
    struct Case {
        int entry;
        int32_t limit;
        bool massRadius;
        bool growth;
        uint32_t seed = 11;
    } cases[] = {
        {0, 1, false, false},     // two discs
        {0, 63, true, false},     // 64 discs: sizes 32 and 64 only
        {0, 64, true, true},      // 65 discs: 32, 64 and 65
        {3, 8, false, false, 37}, // N(r) the same at every radius: no D, not 0 ± 0
        {0, 0, true, true},       {3, 0, true, true},
    };
    std::vector<TPERLE> store = aggregation::newStore();
    aggregation::Workspace workspace;
    for (const Case &c : cases) {
        aggregation::RandomSource random(c.seed);
        aggregation::NullDrawing drawing;
        aggregation::RunOptions options;
        options.entry = c.entry;
        options.limit = c.limit;
        const auto stats = aggregation::run(options, store, workspace, random, drawing);
        const auto discs = std::span<const TPERLE>(store).first(stats.count + 1);
        const Analysis a = analyse(discs, stats.radius);
        const Measures &m = a.measures;
        const std::string name =
            "entry " + std::to_string(c.entry) + " limit " + std::to_string(c.limit);
        EXPECT_EQ(m.dMassRadius.has_value(), c.massRadius) << name;
        EXPECT_EQ(m.dGrowth.has_value(), c.growth) << name;
        // A profile where its count's outer radius lies beyond 4 * RADIUS.
        EXPECT_EQ(m.densityProfile.has_value(), stats.count > 19) << name;
        EXPECT_EQ(m.rg, radiusOfGyration(discs)) << name;
        EXPECT_GT(m.rg, 0) << name;
        if (c.massRadius) {
            EXPECT_EQ(a.massRadius.x.front(), 4.0 * stats.radius) << name;
            EXPECT_EQ(a.massRadius.x.back(), maxDistance(discs) / 2) << name;
            EXPECT_EQ(a.massRadius.y, countWithin(discs, a.massRadius.x)) << name;
        }
        if (c.growth) {
            EXPECT_EQ(a.growth.y.back(), static_cast<double>(discs.size())) << name;
            EXPECT_EQ(a.growth.x.back(), m.rg) << name;
        }
        if (c.limit == 0) {
            EXPECT_GT(*m.dMassRadius, 1.7) << name;
            EXPECT_LT(*m.dMassRadius, 2.0) << name;
            EXPECT_GT(*m.dGrowth, 1.7) << name;
            EXPECT_LT(*m.dGrowth, 2.05) << name;
            EXPECT_GT(*m.dMassRadiusFitSe, 0) << name;
            EXPECT_LT(*m.dMassRadiusFitSe, 0.1) << name;
            EXPECT_GT(*m.dGrowthFitSe, 0) << name;
            EXPECT_LT(*m.dGrowthFitSe, 0.1) << name;
        }
    }
}

// The radii follow the geometry: the entries keep the outer radii they
// always had, other geometries get theirs from count and radius, and a
// cluster too small for 16 radii beyond 4 * RADIUS has none.
TEST(DensityProfile, RadiiFollowTheGeometry)
{
    struct Case {
        int64_t count;
        int32_t radius;
        std::optional<double> outer;
    } cases[] = {
        {1000, 5, 140.0}, {5000, 3, 190.0}, {20000, 2, 260.0},   {80000, 1, 260.0},
        {1000, 1, 29.0},  {2000, 4, 160.0}, {1000000, 1, 930.0}, {20, 1, 4.1},
        {19, 1, {}},      {0, 2, {}},       {10, 4, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(profileOuterRadius(c.count, c.radius), c.outer) << c.count << ", " << c.radius;
        const std::vector<double> r = profileRadii(c.count, c.radius);
        ASSERT_EQ(r.size(), c.outer ? 16u : 0u) << c.count;
        if (c.outer) {
            EXPECT_EQ(r.front(), 4.0 * c.radius);
            EXPECT_EQ(r.back(), *c.outer);
        }
    }
    // A run measures at its own count's radii, and says which.
    const Measures chain40 = analyse(chain(40, 2), 2).measures;
    ASSERT_TRUE(chain40.densityProfile);
    EXPECT_EQ(chain40.profileOuterRadius, profileOuterRadius(40, 2));
    EXPECT_FALSE(analyse(chain(10, 4), 4).measures.densityProfile);
    EXPECT_FALSE(analyse(chain(10, 4), 4).measures.profileOuterRadius);
}

TEST(DensityProfile, OuterRadiusLiesInsideTheReferenceAggregates)
{
    // At most half the max_distance of each entry's reference runs.
    for (const testing_support::ReferenceRun &r : testing_support::referenceRuns()) {
        const aggregation::Settings s = *aggregation::settingsForEntry(r.entry);
        double maxDistance = 0;
        for (const aggregation::TPOS p : testing_support::readReferenceCsv(r.file))
            maxDistance = std::max(maxDistance, std::hypot(double(p.X), double(p.Y)));
        EXPECT_LE(*profileOuterRadius(s.ANZ, s.RADIUS), maxDistance / 2) << r.file;
    }
}

TEST(FitLine, KnownAnswers)
{
    struct Case {
        const char *name;
        std::vector<double> x, y;
        std::optional<LineFit> fit;
    } cases[] = {
        {"exact line", {1, 2, 4, 8}, {3, 5, 9, 17}, LineFit{2, 0, 1}},
        {"by hand", {1, 2, 3, 4}, {1, 3, 2, 5}, LineFit{1.1, std::sqrt(0.27), 0}},
        {"two points", {1, 2}, {1, 2}, std::nullopt},
        {"x all equal", {2, 2, 2}, {1, 2, 3}, std::nullopt},
        {"not finite", {1, 2, 3}, {1, -INFINITY, 3}, std::nullopt},
        {"not a number", {1, NAN, 3}, {1, 2, 3}, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto fit = fitLine(c.x, c.y);
        ASSERT_EQ(fit.has_value(), c.fit.has_value()) << c.name;
        if (!fit)
            continue;
        EXPECT_NEAR(fit->slope, c.fit->slope, 1e-12) << c.name;
        EXPECT_NEAR(fit->slopeSe, c.fit->slopeSe, 1e-12) << c.name;
        EXPECT_NEAR(fit->intercept, c.fit->intercept, 1e-12) << c.name;
    }
}

// Runs of entry 3's geometry (80000 discs of radius 1) whose clusters reach
// far beyond the profile's radii.
MeasureSummary summarizeRuns(std::span<const Measures> runs, const FitRange &range = {})
{
    return records::summarizeMeasures(runs, std::vector<double>(runs.size(), 1000.0), 80000, 1,
                                      range);
}

// A fixed, reproducible noise in [-1, 1].
double noise(size_t k)
{
    return std::sin(12.9898 * static_cast<double>(k + 1) * 78.233);
}

TEST(FitProfile, RecoversKnownParameters)
{
    const std::vector<double> r = profileRadii(80000, 1);
    struct Case {
        double rho0, A, gamma;
    } cases[] = {{0.2, 1.5, 0.46}, {0.05, 3.0, 1.2}, {0.6, 0.4, 0.25}};
    for (const Case &c : cases) {
        std::vector<double> exact, noisy, se;
        for (size_t k = 0; k < r.size(); ++k) {
            exact.push_back(c.rho0 + c.A * std::pow(r[k], -c.gamma));
            se.push_back(0.002 * exact.back());
            noisy.push_back(exact.back() + se.back() * noise(k));
        }
        const auto fit = fitProfile(r, exact, se);
        ASSERT_TRUE(fit) << c.gamma;
        EXPECT_NEAR(fit->rho0, c.rho0, 1e-6);
        EXPECT_NEAR(fit->A, c.A, 1e-6);
        EXPECT_NEAR(fit->gamma, c.gamma, 1e-6);

        const auto rough = fitProfile(r, noisy, se);
        ASSERT_TRUE(rough) << c.gamma;
        EXPECT_GT(rough->gammaSe, 0.0);
        EXPECT_NEAR(rough->gamma, c.gamma, 3 * rough->gammaSe) << c.gamma;
        EXPECT_NEAR(rough->rho0, c.rho0, 3 * rough->rho0Se) << c.gamma;
        EXPECT_NEAR(rough->A, c.A, 3 * rough->ASe) << c.gamma;
    }
}

// The weights count, only relative to each other: a point with a huge error
// does not pull the fit, and scaling every error alike changes nothing.
TEST(FitProfile, WeightsByTheErrors)
{
    const std::vector<double> r = profileRadii(80000, 1);
    std::vector<double> rho, se;
    for (size_t k = 0; k < r.size(); ++k) {
        se.push_back(0.001);
        rho.push_back(0.3 + 0.6 * std::pow(r[k], -0.5) + se.back() * noise(k));
    }
    rho[3] += 0.2;
    se[3] = 1e3;
    const auto fit = fitProfile(r, rho, se);
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->gamma, 0.5, 3 * fit->gammaSe);
    EXPECT_LT(fit->gammaSe, 0.05);

    std::vector<double> scaled = se;
    for (double &e : scaled)
        e *= 7;
    const auto same = fitProfile(r, rho, scaled);
    ASSERT_TRUE(same);
    EXPECT_NEAR(same->gamma, fit->gamma, 1e-9);
    EXPECT_NEAR(same->gammaSe, fit->gammaSe, 1e-6 * fit->gammaSe);
    EXPECT_NEAR(same->rho0Se, fit->rho0Se, 1e-6 * fit->rho0Se);
}

// With a diagonal covariance the generalised fit is the weighted one, its
// errors unscaled by chi2_dof; a covariance without a Cholesky factor gives none.
TEST(FitProfileCovariance, DiagonalIsTheWeightedFit)
{
    const std::vector<double> r = profileRadii(80000, 1);
    std::vector<double> rho, se, covariance(r.size() * r.size(), 0.0);
    for (size_t k = 0; k < r.size(); ++k) {
        se.push_back(0.002 + 0.0001 * k);
        rho.push_back(0.3 + 0.6 * std::pow(r[k], -0.5) + se.back() * noise(k));
        covariance[k * r.size() + k] = se.back() * se.back();
    }
    const auto weighted = fitProfile(r, rho, se);
    const auto general = fitProfileCovariance(r, rho, covariance);
    ASSERT_TRUE(weighted && general && general->chi2Dof);
    EXPECT_NEAR(general->gamma, weighted->gamma, 1e-7); // chi2 is flat to ~1e-16 there
    EXPECT_NEAR(*general->chi2Dof, *weighted->chi2Dof, 1e-9);
    const double scale = std::sqrt(*weighted->chi2Dof);
    EXPECT_NEAR(general->gammaSe * scale, weighted->gammaSe, 1e-6 * weighted->gammaSe);
    EXPECT_NEAR(general->ASe * scale, weighted->ASe, 1e-6 * weighted->ASe);

    covariance[0] = -1.0;
    EXPECT_FALSE(fitProfileCovariance(r, rho, covariance)) << "not positive definite";
    EXPECT_FALSE(fitProfileCovariance(r, rho, std::span(covariance).first(4))) << "wrong size";
}

TEST(FitProfile, NoValueWhenTheDataCannotCarryIt)
{
    const std::vector<double> r{4, 8, 16, 32, 64};
    const std::vector<double> flat(5, 0.3);
    const std::vector<double> rising{1, 2, 3, 4, 5};
    EXPECT_FALSE(fitProfile(r, flat, {})) << "flat: any gamma fits";
    EXPECT_FALSE(fitProfile(r, rising, {})) << "no decay";
    EXPECT_FALSE(fitProfile(std::span(r).first(3), std::span(flat).first(3), {})) << "3 points";
    EXPECT_FALSE(fitProfile(std::vector<double>{0, 8, 16, 32, 64}, rising, {})) << "r = 0";
}

TEST(Describe, HandTable)
{
    const std::vector<std::optional<double>> values{1.0, std::nullopt, 4.0, 2.0, 3.0};
    const Statistics s = describe(values);
    EXPECT_EQ(s.n, 4u);
    EXPECT_EQ(*s.mean, 2.5);
    EXPECT_DOUBLE_EQ(*s.sd, std::sqrt(5.0 / 3.0));
    EXPECT_DOUBLE_EQ(*s.se, std::sqrt(5.0 / 3.0) / 2.0);
    EXPECT_EQ(*s.min, 1.0);
    EXPECT_EQ(*s.max, 4.0);

    const Statistics one = describe(std::vector<std::optional<double>>{std::nullopt, 7.0});
    EXPECT_EQ(one.n, 1u);
    EXPECT_EQ(*one.mean, 7.0);
    EXPECT_FALSE(one.sd || one.se);
    EXPECT_EQ(describe(std::vector<std::optional<double>>{std::nullopt}), Statistics{});
}

// Three runs of disc radius 1: profiles 1, 2, 3 and a run without one.
std::vector<Measures> smallEnsemble()
{
    std::vector<Measures> runs(4);
    const size_t n = profileRadii(80000, 1).size();
    for (int i = 0; i < 3; ++i) {
        runs[i].rg = 10.0 + i;
        runs[i].dMassRadius = 1.5 + 0.1 * i;
        runs[i].densityProfile = std::vector<double>(n, i + 1.0);
    }
    runs[3].rg = 1.0 / 3.0;
    return runs;
}

TEST(SummarizeMeasures, CountsOnlyPresentValues)
{
    const MeasureSummary s = summarizeRuns(smallEnsemble());
    EXPECT_EQ(s.statistics[&Measures::rg].n, 4u);
    EXPECT_EQ(s.statistics[&Measures::dMassRadius].n, 3u);
    EXPECT_DOUBLE_EQ(*s.statistics[&Measures::dMassRadius].mean, 1.6);
    EXPECT_EQ(s.statistics[&Measures::dGrowth].n, 0u);
    EXPECT_FALSE(s.statistics[&Measures::dGrowth].mean);
    EXPECT_EQ(s.profile.n, 3u);
    ASSERT_EQ(s.profile.mean.size(), 16u);
    for (size_t k = 0; k < 16; ++k) {
        EXPECT_EQ(s.profile.mean[k], 2.0);
        EXPECT_DOUBLE_EQ(*s.profile.se[k], 1.0 / std::sqrt(3.0));
    }
}

// `runs` runs of disc radius 1 whose profiles scatter about
// 0.3 + 0.5 r^(-0.45): each run off by its own amounts, fixed by its index.
std::vector<Measures> noisyProfiles(int runs)
{
    const std::vector<double> r = profileRadii(80000, 1);
    std::vector<Measures> out(static_cast<size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        std::vector<double> rho;
        for (size_t k = 0; k < r.size(); ++k)
            rho.push_back(0.3 + 0.5 * std::pow(r[k], -0.45) +
                          0.01 * std::sin(1.7 * i + 0.9 * static_cast<double>(k) * (i % 5 + 1)));
        out[static_cast<size_t>(i)].densityProfile = rho;
    }
    return out;
}

// v^T M^-1 v by Gaussian elimination, M symmetric positive definite.
double quadraticForm(std::vector<double> m, std::vector<double> v)
{
    const size_t n = v.size();
    std::vector<double> x = v;
    for (size_t c = 0; c < n; ++c)
        for (size_t row = c + 1; row < n; ++row) {
            const double f = m[row * n + c] / m[c * n + c];
            for (size_t k = c; k < n; ++k)
                m[row * n + k] -= f * m[c * n + k];
            x[row] -= f * x[c];
        }
    for (size_t c = n; c-- > 0;) {
        for (size_t k = c + 1; k < n; ++k)
            x[c] -= m[c * n + k] * x[k];
        x[c] /= m[c * n + c];
    }
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += v[i] * x[i];
    return sum;
}

// The profile fit over a range of radii: the radii it reports are the first
// and last of the fixed radii inside the range, chi2_dof is the generalised
// chi-square of those points (with the runs' covariance) per degree of
// freedom, and a range holding fewer than 4 radii has no fit.
TEST(SummarizeMeasures, ProfileFitOverItsRange)
{
    const std::vector<Measures> runs = noisyProfiles(40);
    const std::vector<double> r = profileRadii(80000, 1); // 4 .. 260, ratio 1.32
    struct Case {
        const char *name;
        FitRange range;
        std::optional<double> rMin, rMax;
        bool fit;
    } cases[] = {
        {"default: from 8 radii", {}, r[3], r.back(), true},
        {"all", {4, 1000}, r[0], r.back(), true},
        {"10..100 radii", {10, 100}, r[4], r[11], true},
        {"3 radii", {4, 7}, r[0], r[2], false},
        {"none", {300, 400}, std::nullopt, std::nullopt, false},
    };
    for (const Case &c : cases) {
        const ProfileSummary p = summarizeRuns(runs, c.range).profile;
        EXPECT_EQ(p.r, r) << c.name; // the mean profile stays whole
        EXPECT_EQ(p.rMin, c.rMin) << c.name;
        EXPECT_EQ(p.rMax, c.rMax) << c.name;
        ASSERT_EQ(p.fit.has_value(), c.fit) << c.name;
        if (!p.fit)
            continue;
        // chi2 = e^T C^-1 e with the runs' shrunk covariance at the fitted radii.
        std::vector<double> values, e;
        std::vector<size_t> fitted;
        for (size_t k = 0; k < r.size(); ++k)
            if (r[k] >= c.range.min && r[k] <= c.range.max)
                fitted.push_back(k);
        for (const Measures &m : runs)
            for (const size_t k : fitted)
                values.push_back((*m.densityProfile)[k]);
        const auto cov = profileCovariance(values, fitted.size());
        ASSERT_TRUE(cov) << c.name;
        for (const size_t k : fitted)
            e.push_back(p.mean[k] - (*p.fit)(r[k]));
        const double chi2 = quadraticForm(cov->covariance, e);
        ASSERT_TRUE(p.fit->chi2Dof) << c.name;
        EXPECT_NEAR(*p.fit->chi2Dof, chi2 / static_cast<double>(fitted.size() - 3), 1e-6 * chi2)
            << c.name;
        EXPECT_NEAR(p.fit->gamma, 0.45, 0.05) << c.name;
    }
}

// The jackknife's errors: the same runs give the same numbers; doubling each
// run's deviation from the curve doubles them; the runs go in groups of
// consecutive runs once there are more than kJackknifeGroups.
TEST(SummarizeMeasures, JackknifeErrorsFollowTheRuns)
{
    for (const int n : {40, 250}) {
        SCOPED_TRACE(n);
        const std::vector<Measures> runs = noisyProfiles(n);
        const ProfileSummary a = summarizeRuns(runs).profile;
        const ProfileSummary b = summarizeRuns(runs).profile;
        ASSERT_TRUE(a.fit && a.jackknife.gammaSe && a.jackknife.rho0Se && a.jackknife.ASe);
        EXPECT_EQ(a.jackknife.groups, std::min<size_t>(n, kJackknifeGroups));
        EXPECT_EQ(a.jackknife.failed, 0u);
        EXPECT_EQ(*a.jackknife.gammaSe, *b.jackknife.gammaSe);
        EXPECT_EQ(*a.jackknife.rho0Se, *b.jackknife.rho0Se);
        EXPECT_EQ(*a.jackknife.ASe, *b.jackknife.ASe);
        EXPECT_GT(*a.jackknife.gammaSe, 0.0);

        std::vector<Measures> wider = runs;
        const std::vector<double> r = profileRadii(80000, 1);
        for (Measures &m : wider)
            for (size_t k = 0; k < r.size(); ++k) {
                const double curve = 0.3 + 0.5 * std::pow(r[k], -0.45);
                (*m.densityProfile)[k] = curve + 2.0 * ((*m.densityProfile)[k] - curve);
            }
        const ProfileSummary w = summarizeRuns(wider).profile;
        ASSERT_TRUE(w.jackknife.gammaSe);
        EXPECT_NEAR(*w.jackknife.gammaSe / *a.jackknife.gammaSe, 2.0, 0.2);
    }
}

// Every run is left out in turn, the last as the first: one run far off the
// others sets the error wherever it stands, and without it the error is that
// of the others' small noise. Beyond kJackknifeGroups runs, a group of them.
TEST(SummarizeMeasures, JackknifeLeavesOutEveryRun)
{
    for (const int n : {10, 230}) {
        SCOPED_TRACE(n);
        std::vector<Measures> runs = noisyProfiles(n);
        for (double &rho : *runs.back().densityProfile)
            rho += 0.5;
        const ProfileSummary last = summarizeRuns(runs).profile;
        std::swap(runs.front(), runs.back());
        const ProfileSummary first = summarizeRuns(runs).profile;
        const ProfileSummary without = summarizeRuns(std::span(runs).subspan(1)).profile;
        ASSERT_TRUE(last.jackknife.rho0Se && first.jackknife.rho0Se && without.jackknife.rho0Se);
        // The offset run moves the mean profile by 0.5 / n, and the
        // jackknife's error of rho0 is about that: 0.05 from 10 runs, against
        // some 0.004 without it.
        EXPECT_NEAR(*last.jackknife.rho0Se, 0.5 / n, 0.25 / n);
        EXPECT_GT(*last.jackknife.rho0Se, 5.0 * *without.jackknife.rho0Se);
        EXPECT_NEAR(*last.jackknife.rho0Se / *first.jackknife.rho0Se, 1.0, 0.05);
    }
}

// A standard normal draw from a fixed stream (Box-Muller on an LCG).
class Normal {
public:
    double operator()()
    {
        const double u = uniform(), v = uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * v);
    }

private:
    double uniform()
    {
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        return (static_cast<double>(m_state >> 11) + 0.5) / 9007199254740992.0;
    }
    uint64_t m_state = 12345;
};

// Profiles about 0.3 + 0.5 r^-0.45 with cumulative noise, as a real one has:
// each radius carries the noise of the radii inside it, so neighbours
// correlate strongly.
std::vector<Measures> correlatedProfiles(int runs, Normal &normal)
{
    const std::vector<double> r = profileRadii(80000, 1);
    std::vector<Measures> out(static_cast<size_t>(runs));
    for (Measures &m : out) {
        double walk = 0.0;
        std::vector<double> rho;
        for (size_t k = 0; k < r.size(); ++k) {
            walk += 0.004 * normal();
            rho.push_back(0.3 + 0.5 * std::pow(r[k], -0.45) + walk);
        }
        m.densityProfile = rho;
    }
    return out;
}

// With the covariance, chi2_dof is near 1 on data the model fits over many
// runs, whatever the correlation between radii, and the fit's own se
// matches the jackknife's. Weights that ignore the correlation fail both.
TEST(SummarizeMeasures, GeneralisedFitGivesARealChiSquare)
{
    Normal normal;
    std::vector<double> chi2, ratio, diagonal;
    for (int ensemble = 0; ensemble < 8; ++ensemble) {
        const std::vector<Measures> runs = correlatedProfiles(200, normal);
        const ProfileSummary p = summarizeRuns(runs).profile;
        ASSERT_TRUE(p.fit && p.fit->chi2Dof && p.jackknife.gammaSe && p.shrinkage);
        chi2.push_back(*p.fit->chi2Dof);
        ratio.push_back(p.fit->gammaSe / *p.jackknife.gammaSe);
        EXPECT_LT(*p.shrinkage, 0.2) << "200 runs need little shrinkage";
        std::vector<double> r, se;
        for (size_t k = 1; k < p.r.size(); ++k) {
            r.push_back(p.r[k]);
            se.push_back(*p.se[k]);
        }
        const auto weighted = fitProfile(r, std::span(p.mean).subspan(1), se);
        ASSERT_TRUE(weighted && weighted->chi2Dof);
        diagonal.push_back(*weighted->chi2Dof);
    }
    double meanChi2 = 0.0, meanRatio = 0.0, meanDiagonal = 0.0;
    for (size_t i = 0; i < chi2.size(); ++i) {
        meanChi2 += chi2[i] / chi2.size();
        meanRatio += ratio[i] / ratio.size();
        meanDiagonal += diagonal[i] / diagonal.size();
    }
    // 8 fits of 10 dof: the mean of chi2/dof has an sd of about 0.16.
    EXPECT_NEAR(meanChi2, 1.0, 0.35);
    EXPECT_NEAR(meanRatio, 1.0, 0.25);
    EXPECT_LT(meanDiagonal, 0.5) << "independent weights on correlated radii";
}

// The printed errors cover the scatter of disjoint ensembles at the size
// they are printed for: over E ensembles of fixed draws, the sd of each
// parameter over the median of its printed se lies within the sd's own
// sampling error, about 1 / sqrt(2 (E - 1)) of it, at 10 runs as at 40.
TEST(SummarizeMeasures, ErrorsCoverTheScatterOfDisjointEnsembles)
{
    Normal normal;
    for (const auto &[n, ensembles] : {std::pair{10, 120}, std::pair{40, 60}}) {
        SCOPED_TRACE(n);
        std::vector<std::optional<double>> gamma, rho0, A;
        std::vector<double> gammaSe, rho0Se, ASe;
        for (int e = 0; e < ensembles; ++e) {
            const ProfileSummary p = summarizeRuns(correlatedProfiles(n, normal)).profile;
            ASSERT_TRUE(p.fit && p.jackknife.gammaSe) << p.fitProblem << p.fitWarning;
            gamma.push_back(p.fit->gamma);
            rho0.push_back(p.fit->rho0);
            A.push_back(p.fit->A);
            gammaSe.push_back(*p.jackknife.gammaSe);
            rho0Se.push_back(*p.jackknife.rho0Se);
            ASe.push_back(*p.jackknife.ASe);
        }
        const auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        const double allowed = 3.0 / std::sqrt(2.0 * (ensembles - 1));
        EXPECT_NEAR(*describe(gamma).sd / median(gammaSe), 1.0, allowed) << "gamma";
        EXPECT_NEAR(*describe(rho0).sd / median(rho0Se), 1.0, allowed) << "rho0";
        EXPECT_NEAR(*describe(A).sd / median(ASe), 1.0, allowed) << "A";
    }
}

// The fit's test is Hotelling's T^2 with the runs' unshrunk covariance: its
// p-values spread evenly over (0, 1) where the model fits, at few runs as at
// many, while chi2_dof of the shrunk fit falls below 1 over few runs; a
// profile that bends away from the model fails it, with a warning; with no
// more runs than fitted radii there is no test.
TEST(SummarizeMeasures, TheFitsTestHoldsAtEveryEnsembleSize)
{
    Normal normal;
    const size_t radii = 13; // 80000 discs of radius 1, from 8 radii
    for (const int n : {15, 30, 100}) {
        SCOPED_TRACE(n);
        std::vector<double> p;
        for (int ensemble = 0; ensemble < 40; ++ensemble) {
            const ProfileSummary s = summarizeRuns(correlatedProfiles(n, normal)).profile;
            ASSERT_TRUE(s.fit && s.test);
            EXPECT_EQ(s.test->dof1, radii - 3);
            EXPECT_EQ(s.test->dof2, static_cast<size_t>(n) - (radii - 3));
            p.push_back(s.test->p);
        }
        // 40 uniform p-values: a mean of 0.5 +- 0.046, about 4 +- 1.9 below 0.1.
        double mean = 0.0;
        for (const double v : p)
            mean += v / static_cast<double>(p.size());
        EXPECT_NEAR(mean, 0.5, 0.15);
        EXPECT_LE(std::count_if(p.begin(), p.end(), [](double v) { return v < 0.1; }), 10);
    }
    std::vector<Measures> bent = correlatedProfiles(100, normal);
    const std::vector<double> r = profileRadii(80000, 1);
    for (Measures &m : bent)
        for (size_t k = 0; k < r.size(); ++k)
            (*m.densityProfile)[k] += 0.02 * (r[k] / 260.0) * (r[k] / 260.0);
    const ProfileSummary b = summarizeRuns(bent).profile;
    ASSERT_TRUE(b.fit && b.test);
    EXPECT_LT(b.test->p, kFitTestLevel);
    EXPECT_NE(b.fitWarning.find("fails its test"), std::string::npos) << b.fitWarning;

    const ProfileSummary few = summarizeRuns(correlatedProfiles(radii, normal)).profile;
    ASSERT_TRUE(few.fit);
    EXPECT_FALSE(few.test) << "13 runs for 13 radii: S has no inverse";
    EXPECT_TRUE(few.fitWarning.empty()) << few.fitWarning;
}

// The covariance of the mean: S / n when the runs are perfectly correlated
// (no shrinkage needed), the diagonal when the correlations are noise alone;
// none without scatter at some radius.
TEST(ProfileCovariance, ShrinksByTheNoiseInTheCorrelations)
{
    // Three runs at two radii, the second twice the first: sample variances
    // 7/3 and 28/3, r = 1. The standardized products w_k = y_k^2 are 16/21,
    // 1/21, 25/21 (mean 2/3, squared deviations 2/3), so Var(r) = 3/2^3 * 2/3
    // = 1/4 and lambda = 1/4 / 1^2: even a perfect correlation from 3 runs is
    // shrunk. C = [[7/3, 0.75 * 14/3], [.., 28/3]] / 3.
    const std::vector<double> tied{1, 2, 2, 4, 4, 8};
    const auto t = profileCovariance(tied, 2);
    ASSERT_TRUE(t);
    EXPECT_NEAR(t->shrinkage, 0.25, 1e-12);
    const std::vector<double> expected{7.0 / 9, 7.0 / 6, 7.0 / 6, 28.0 / 9};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(t->covariance[i], expected[i], 1e-12) << i;
    EXPECT_EQ(t->mean, (std::vector<double>{7.0 / 3, 14.0 / 3}));

    Normal normal;
    std::vector<double> independent;
    for (int i = 0; i < 10 * 8; ++i)
        independent.push_back(normal());
    const auto u = profileCovariance(independent, 8);
    ASSERT_TRUE(u);
    EXPECT_GT(u->shrinkage, 0.5) << "10 runs of independent radii";

    EXPECT_FALSE(profileCovariance(std::vector<double>{1, 2, 1, 3, 1, 4}, 2)) << "no scatter";
    EXPECT_FALSE(profileCovariance(std::vector<double>{1, 2}, 2)) << "one run";
}

// A fit is of the clusters or none, with the reason: a fitted radius beyond
// some run's max_distance, or too few runs to weigh the radii.
TEST(SummarizeMeasures, ProfileFitOnlyInsideTheClusters)
{
    const std::vector<Measures> runs = noisyProfiles(6);
    const double outer = profileRadii(80000, 1).back();
    struct Case {
        const char *name;
        size_t runs;
        double smallestMaxDistance;
        FitRange range;
        const char *problem; // empty: a fit
    } cases[] = {
        {"inside", 6, outer, {}, ""},
        {"one run short of the outer radius",
         6,
         outer - 1,
         {},
         "beyond the max_distance of 1 of 6"},
        {"a range that stops inside it", 6, outer - 1, {4.5, 200}, ""},
        {"4 runs", 4, outer, {}, "only 4 runs carry a density profile"},
        {"5 runs", 5, outer, {}, ""},
    };
    for (const Case &c : cases) {
        std::vector<double> maxDistance(c.runs, 2 * outer);
        maxDistance.back() = c.smallestMaxDistance;
        const ProfileSummary p = records::summarizeMeasures(std::span(runs).first(c.runs),
                                                            maxDistance, 80000, 1, c.range)
                                     .profile;
        EXPECT_EQ(p.fit.has_value(), *c.problem == 0) << c.name;
        EXPECT_NE(p.fitProblem.find(c.problem), std::string::npos)
            << c.name << ": " << p.fitProblem;
        EXPECT_EQ(p.fitProblem.empty(), *c.problem == 0) << c.name;
        EXPECT_EQ(p.mean.size(), 16u) << c.name << ": the mean profile stays";
    }
}

// gamma_sys is half the spread of gamma over the family of ranges: next to
// nothing for profiles the model fits at every radius, more when the outer
// radii bend away from it.
TEST(SummarizeMeasures, GammaSysFromTheFamilyOfRanges)
{
    Normal normal;
    std::vector<Measures> runs = correlatedProfiles(100, normal);
    const ProfileSummary straight = summarizeRuns(runs).profile;
    ASSERT_TRUE(straight.gammaSys && straight.fit);
    const std::vector<double> r = profileRadii(80000, 1);
    for (Measures &m : runs)
        for (size_t k = 0; k < r.size(); ++k)
            (*m.densityProfile)[k] += 0.02 * (r[k] / 260.0) * (r[k] / 260.0);
    const ProfileSummary bent = summarizeRuns(runs).profile;
    ASSERT_TRUE(bent.gammaSys);
    EXPECT_LT(*straight.gammaSys, 2 * straight.fit->gammaSe);
    EXPECT_GT(*bent.gammaSys, 3 * *straight.gammaSys);
}

} // namespace

namespace {

using aggregation::TPERLE64;

std::vector<TPERLE64> inDouble(std::span<const TPERLE> discs)
{
    std::vector<TPERLE64> out;
    for (const TPERLE &d : discs)
        out.push_back({d.X, d.Y, d.INBAHN, d.ENTFERNUNG});
    return out;
}

// Points scattered by a fixed linear congruential sequence over a box of
// `side` about the origin, the seed first.
std::vector<TPERLE> scatter(int count, double side)
{
    std::vector<TPERLE> out{disc(0, 0)};
    uint64_t s = 12345;
    const auto next = [&] {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(s >> 11) / 9007199254740992.0 - 0.5;
    };
    for (int i = 1; i < count; ++i) {
        const double x = next() * side;
        out.push_back(disc(x, next() * side));
    }
    return out;
}

} // namespace

// Each disc counts once, against earlier discs only; "nearer than" is
// strict. RADIUS 2: overlaps below 3.99 px, deep ones below 2 px.
TEST(Overlaps, HandPlacedDiscs)
{
    struct Case {
        const char *name;
        std::vector<TPERLE> discs;
        int64_t overlaps, deep;
    } cases[] = {
        {"touching", {disc(0, 0), disc(4, 0)}, 0, 0},
        {"just inside the slack", {disc(0, 0), disc(3.98, 0)}, 1, 0},
        {"just outside the slack", {disc(0, 0), disc(3.995, 0)}, 0, 0},
        {"exactly a radius is not deep", {disc(0, 0), disc(0, -2)}, 1, 0},
        {"deep", {disc(0, 0), disc(-1.9, 0)}, 1, 1},
        {"diagonal, across cells", {disc(0, 0), disc(2.8, -2.8)}, 1, 0},
        {"a disc near two counts once", {disc(0, 0), disc(3, 0), disc(1.5, 0)}, 2, 1},
        {"the later disc of a pair counts",
         {disc(0, 0), disc(10, 0), disc(13, 0), disc(30, 0)},
         1,
         0},
        {"far-flung discs", {disc(0, 0), disc(1e5, -1e5), disc(1, 1), disc(1e5, -1e5 + 3)}, 2, 1},
        {"seed alone", {disc(0, 0)}, 0, 0},
    };
    for (const Case &c : cases) {
        const Overlaps o = countOverlaps(c.discs, 2);
        EXPECT_EQ(o.overlaps, c.overlaps) << c.name;
        EXPECT_EQ(o.deep, c.deep) << c.name;
        const Overlaps o64 = countOverlaps(inDouble(c.discs), 2);
        EXPECT_EQ(o64.overlaps, c.overlaps) << c.name;
        EXPECT_EQ(o64.deep, c.deep) << c.name;
    }
}

// The cell list finds what comparing every pair finds, in a crowd with many
// overlaps and contacts and cells of every occupancy.
TEST(Overlaps, EqualEveryPairCompared)
{
    for (const int32_t radius : {1, 3}) {
        const std::vector<TPERLE> discs = scatter(3000, 120.0 * radius);
        int64_t overlaps = 0, deep = 0, contacts = 0;
        for (size_t i = 1; i < discs.size(); ++i) {
            double nearest = INFINITY;
            for (size_t j = 0; j < i; ++j) {
                const double dx = double(discs[i].X) - discs[j].X,
                             dy = double(discs[i].Y) - discs[j].Y;
                const double d = std::sqrt(dx * dx + dy * dy);
                nearest = std::min(nearest, d);
                contacts += d < 2.0 * radius + 0.01;
            }
            overlaps += nearest < 2.0 * radius - 0.01;
            deep += nearest < radius;
        }
        ASSERT_GT(deep, 10) << radius;
        ASSERT_GT(contacts, overlaps + 10) << radius;
        const Overlaps o = countOverlaps(discs, radius);
        EXPECT_EQ(o.overlaps, overlaps) << radius;
        EXPECT_EQ(o.deep, deep) << radius;
        EXPECT_EQ(o.contacts, contacts) << radius;
    }
}

// The mean coordination number of shapes whose contacts are known: each
// disc's neighbours within 2 * RADIUS + 0.01, overlapping ones included,
// averaged over every disc. RADIUS 2: contact below 4.01 px.
TEST(Coordination, HandPlacedShapes)
{
    const double h = 2.0 * std::sqrt(3.0); // a triangle's height, side 4
    struct Case {
        const char *name;
        std::vector<TPERLE> discs;
        double coordination;
    } cases[] = {
        {"seed alone", {disc(0, 0)}, 0.0},
        {"a pair touching", {disc(0, 0), disc(4, 0)}, 1.0},
        {"just inside the slack", {disc(0, 0), disc(4.009, 0)}, 1.0},
        {"just outside the slack", {disc(0, 0), disc(4.011, 0)}, 0.0},
        {"overlapping discs are neighbours", {disc(0, 0), disc(1, 0)}, 1.0},
        {"a chain of three", {disc(0, 0), disc(4, 0), disc(8, 0)}, 4.0 / 3.0},
        {"a triangle", {disc(0, 0), disc(4, 0), disc(2, h)}, 2.0},
        {"a ring of six",
         {disc(4, 0), disc(2, h), disc(-2, h), disc(-4, 0), disc(-2, -h), disc(2, -h)},
         2.0},
        {"a hexagon about the seed",
         {disc(0, 0), disc(4, 0), disc(2, h), disc(-2, h), disc(-4, 0), disc(-2, -h), disc(2, -h)},
         24.0 / 7.0},
        // The cells are 3 * (2R - 0.01) = 11.97 px wide from the lowest x:
        // a pair 4.005 px apart across a cell's edge, whose contact the
        // overlaps' reach (3.99 px) would not reach.
        {"a pair across a cell's edge", {disc(0, 50), disc(7.97, 0), disc(11.975, 0)}, 2.0 / 3.0},
        {"a chain across cells, far out",
         {disc(1e4, 1e4), disc(1e4 + 4, 1e4), disc(1e4 + 4, 1e4 + 4), disc(0, 0)},
         1.0},
    };
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(countOverlaps(c.discs, 2).coordination(), c.coordination) << c.name;
        EXPECT_DOUBLE_EQ(countOverlaps(inDouble(c.discs), 2).coordination(), c.coordination)
            << c.name;
    }
    // And analyse records it.
    EXPECT_EQ(analyse(std::span<const TPERLE>(cases[8].discs), 2).measures.coordination,
              24.0 / 7.0);
}

// Landing radii 1, 2, 3, 4, 5 of discs 1..5: bins [1,2), [2,4), [4,6).
TEST(ActiveZone, HandPlacedDiscs)
{
    const std::vector<TPERLE> discs{disc(0, 0),  disc(1, 0),  disc(0, 2),
                                    disc(-3, 0), disc(0, -4), disc(3, 4)};
    const std::vector<ZoneBin> expected{
        {1, 2, 1.0, std::nullopt}, {2, 4, 2.5, std::sqrt(0.5)}, {4, 6, 4.5, std::sqrt(0.5)}};
    EXPECT_EQ(activeZone(discs), expected);
    EXPECT_EQ(activeZone(inDouble(discs)), expected);
    EXPECT_TRUE(activeZone(std::vector<TPERLE>{disc(0, 0)}).empty());
    // Eight rows: the bins end exactly at 8.
    const std::vector<ZoneBin> full = activeZone(chain(7, 1));
    ASSERT_EQ(full.size(), 3u);
    EXPECT_EQ(full.back(), (ZoneBin{4, 8, 11.0, std::sqrt(20.0 / 3.0)}));
}

// Discs along the x axis, each from 4 on followed by its mirror image, so
// that the centre of mass is the seed before each even row and x / (n + 1)
// after it: the mirror lands at |x| (n + 2) / (n + 1). Bin [4, 8), blocks of
// 2: (10, 12) and (21, 24), squares 2 + 4.5 over 2 degrees of freedom, where
// the bin's sd about one mean would hold the drift from 11 to 22.5; from the
// seed the mirrors would land at 10 and 21. Bin [8, 16), blocks of 2: (27,
// 30), (33, 36), (39, 42), (45, 48), squares 18 over 4; cut at 15 rows, (45)
// alone adds nothing: 13.5 over 3. Bins [1, 2) and [2, 4) have blocks of one
// row: no width.
TEST(ActiveWidth, HandPlacedRadii)
{
    const double xs[] = {0, 2, -2, 0, 10, -10, 21, -21, 27, -27, 33, -33, 39, -39, 45, -45};
    std::vector<TPERLE> all;
    for (const double x : xs)
        all.push_back(disc(x, 0));
    struct Case {
        size_t rows;
        std::vector<CurvePoint> expected;
    } cases[] = {
        {16, {{std::sqrt(32.0), std::sqrt(3.25)}, {std::sqrt(128.0), std::sqrt(4.5)}}},
        {15, {{std::sqrt(32.0), std::sqrt(3.25)}, {std::sqrt(120.0), std::sqrt(4.5)}}},
        {8, {{std::sqrt(32.0), std::sqrt(3.25)}}},
        {4, {}},
        {1, {}},
    };
    for (const Case &c : cases) {
        const auto discs = std::span<const TPERLE>(all).first(c.rows);
        const std::vector<CurvePoint> got = activeWidth(discs);
        ASSERT_EQ(got.size(), c.expected.size()) << c.rows;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].x, c.expected[i].x) << c.rows;
            EXPECT_NEAR(got[i].y, c.expected[i].y, 1e-14) << c.rows;
        }
        EXPECT_EQ(activeWidth(inDouble(discs)), got) << c.rows;
    }
    // The block grows as the square root of the bin's first row.
    EXPECT_EQ(widthBlock(2), 2);
    EXPECT_EQ(widthBlock(3), 2);
    EXPECT_EQ(widthBlock(15), 128);
}

// The tensor by hand: S_xx, S_yy, S_xy of each cloud about its centre of mass.
TEST(Gyration, HandPlacedClouds)
{
    struct Case {
        const char *name;
        std::vector<TPERLE> discs;
        double lambda1, lambda2;
        std::optional<double> asphericity;
    } cases[] = {
        // S_xx = 8/3, the rest 0: a line.
        {"line along x", {disc(0, 0), disc(2, 0), disc(-2, 0)}, 8.0 / 3, 0.0, 1.0},
        // S_xx = S_yy = S_xy = 2/3: the same line turned, seen only through S_xy.
        {"diagonal line", {disc(0, 0), disc(1, 1), disc(-1, -1)}, 4.0 / 3, 0.0, 1.0},
        // S_xx = S_yy = 4/5, S_xy = 0: round.
        {"square", {disc(0, 0), disc(1, 1), disc(-1, -1), disc(1, -1), disc(-1, 1)}, 0.8, 0.8, 0.0},
        // S_xx = 18/5, S_yy = 2/5: ((3.6 - 0.4) / 4)^2.
        {"cross", {disc(0, 0), disc(3, 0), disc(-3, 0), disc(0, 1), disc(0, -1)}, 3.6, 0.4, 0.64},
        // Off the seed: the centre of mass is (2, 2), then as the diagonal line.
        {"moved", {disc(0, 0), disc(2, 2), disc(4, 4)}, 16.0 / 3, 0.0, 1.0},
        {"the seed alone", {disc(0, 0)}, 0.0, 0.0, std::nullopt},
    };
    for (const Case &c : cases) {
        const Gyration g = gyration(c.discs);
        EXPECT_NEAR(g.lambda1, c.lambda1, 1e-14) << c.name;
        EXPECT_NEAR(g.lambda2, c.lambda2, 1e-14) << c.name;
        ASSERT_EQ(g.asphericity.has_value(), c.asphericity.has_value()) << c.name;
        if (c.asphericity) {
            EXPECT_NEAR(*g.asphericity, *c.asphericity, 1e-14) << c.name;
        }
        const double rg = radiusOfGyration(c.discs);
        EXPECT_NEAR(g.lambda1 + g.lambda2, rg * rg, 1e-14) << c.name;
        EXPECT_EQ(gyration(inDouble(c.discs)), g) << c.name;
    }
}

// Centres at 4m + 2 (and the seed at 0), radius 1, boxes of 4 to 32: a line
// of 64 boxes on both sides of the seed halves its count with each size (D =
// 1), a filled square quarters it (D = 2). Boxes of negative index are
// floor(x / 4) and shift right as floor division: truncation would merge
// the boxes either side of 0.
TEST(BoxCounting, HandPlacedShapes)
{
    std::vector<TPERLE> line{disc(0, 0)}, square{disc(0, 0)}, shortLine{disc(0, 0)};
    for (int m = -32; m < 32; ++m)
        line.push_back(disc(4 * m + 2, 0));
    for (int a = -16; a < 16; ++a)
        for (int b = -16; b < 16; ++b)
            square.push_back(disc(4 * a + 2, 4 * b + 2));
    for (int m = -8; m < 8; ++m)
        shortLine.push_back(disc(4 * m + 2, 0));
    struct Case {
        const char *name;
        const std::vector<TPERLE> &discs;
        std::vector<double> sides, counts;
        std::optional<double> d;
    } cases[] = {
        {"line, max_distance 126", line, {4, 8, 16, 32}, {64, 32, 16, 8}, 1.0},
        {"square, max_distance 87.7", square, {4, 8, 16, 32}, {1024, 256, 64, 16}, 2.0},
        // Boxes up to 30 / 2: two sizes, no fit.
        {"short line", shortLine, {4, 8}, {16, 8}, std::nullopt},
    };
    for (const Case &c : cases) {
        const LogLogCurve got = boxCounts(c.discs, 1);
        EXPECT_EQ(got.x, c.sides) << c.name;
        EXPECT_EQ(got.y, c.counts) << c.name;
        const Measures m = analyse(c.discs, 1).measures;
        ASSERT_EQ(m.boxDimension.has_value(), c.d.has_value()) << c.name;
        if (c.d) {
            EXPECT_NEAR(*m.boxDimension, *c.d, 1e-12) << c.name;
            EXPECT_NEAR(*m.boxDimensionFitSe, 0.0, 1e-12) << c.name;
        }
        EXPECT_EQ(boxCounts(inDouble(c.discs), 1).y, got.y) << c.name;
    }
    // The boxes scale with the radius: at radius 2 they are 8 px.
    EXPECT_EQ(boxCounts(line, 2).x, (std::vector<double>{8, 16, 32}));
    // Boxes -31..32 (max_distance 130, sides up to 64): floor(m / 2) is
    // -16..16, floor(m / 4) -8..8, floor(m / 8) -4..4, floor(m / 16) -2..2,
    // where truncation would give one box fewer at each.
    std::vector<TPERLE> shifted{disc(0, 0)};
    for (int m = -31; m <= 32; ++m)
        shifted.push_back(disc(4 * m + 2, 0));
    EXPECT_EQ(boxCounts(shifted, 1).y, (std::vector<double>{64, 33, 17, 9, 5}));
}

// Gliding boxes over the boxes of 4 px, radius 1.
TEST(Lacunarity, HandPlacedCounts)
{
    struct Case {
        const char *name;
        std::vector<TPERLE> discs;
        std::vector<CurvePoint> expected;
    } cases[] = {
        // A 4 x 4 grid with one centre in each corner box: b = 1, 16
        // positions, sum M = 4, sum M^2 = 4: 16 * 4 / 16. b = 2 (8 <= 19.8 /
        // 2): 9 positions, the four corner ones hold 1: 9 * 4 / 16. Disjoint
        // boxes of 2 would each hold 1: 1.
        {"corners", {disc(0, 0), disc(14, 2), disc(2, 14), disc(14, 14)}, {{4, 4.0}, {8, 2.25}}},
        // One centre in every box: 1 at every size.
        {"even", {}, {{4, 1.0}, {8, 1.0}}},
        // 8 x 1 boxes: b = 2 does not fit the one row. b = 1: 8 * 2 / 4.
        {"one row", {disc(0, 0), disc(30, 0)}, {{4, 4.0}}},
        {"the seed alone", {disc(0, 0)}, {}},
    };
    cases[1].discs.push_back(disc(0, 0));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (i || j)
                cases[1].discs.push_back(disc(4 * i + 1, 4 * j + 1));
    for (const Case &c : cases) {
        const std::vector<CurvePoint> got = lacunarity(c.discs, 1);
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].x, c.expected[i].x) << c.name;
            EXPECT_NEAR(got[i].y, c.expected[i].y, 1e-14) << c.name;
        }
        EXPECT_EQ(lacunarity(inDouble(c.discs), 1), got) << c.name;
    }
}

TEST(LocalSlopes, ExactPowerLawGivesItsExponent)
{
    for (const double exponent : {0.5, 1.7, 2.0}) {
        std::vector<double> x, y;
        for (int k = 0; k < 12; ++k) {
            x.push_back(3.0 * std::pow(1.7, k));
            y.push_back(0.4 * std::pow(x.back(), exponent));
        }
        const std::vector<CurvePoint> s = localSlopes(x, y);
        ASSERT_EQ(s.size(), 11u);
        for (size_t k = 0; k < s.size(); ++k) {
            EXPECT_NEAR(s[k].y, exponent, 1e-12) << exponent;
            EXPECT_NEAR(s[k].x, std::sqrt(x[k] * x[k + 1]), 1e-9 * x[k]);
        }
        // The growth curve holds x = Rg(n), y = n, and its slopes sit at n.
        LogLogCurve g;
        for (const double n : {32.0, 64.0, 128.0, 200.0}) {
            g.y.push_back(n);
            g.x.push_back(std::pow(n / 0.4, 1.0 / exponent));
        }
        const std::vector<CurvePoint> gs = localSlopeGrowth(g);
        ASSERT_EQ(gs.size(), 3u);
        EXPECT_NEAR(gs[0].x, std::sqrt(32.0 * 64.0), 1e-12);
        EXPECT_NEAR(gs[2].x, std::sqrt(128.0 * 200.0), 1e-12);
        for (const CurvePoint &p : gs)
            EXPECT_NEAR(p.y, exponent, 1e-12) << exponent;
    }
    // No slope where a value is not positive or x did not move.
    EXPECT_TRUE(localSlopes(std::vector<double>{1, 1}, std::vector<double>{1, 2}).empty());
    EXPECT_TRUE(localSlopes(std::vector<double>{1, 2}, std::vector<double>{0, 2}).empty());
}

// A chain of radius 1 along x holds N(r) = 1 + floor(r / 2); 100 discs
// reach 200 px, so the radii 4 * 2^(k/2) run to 100: 4, 5.66, 8, ..., 90.5.
TEST(LocalSlopes, MassRadiusOfAChainByHand)
{
    const std::vector<double> radii = slopeRadii(1, 100.0);
    ASSERT_EQ(radii.size(), 10u);
    EXPECT_EQ(radii[2], 8.0);
    EXPECT_EQ(radii[8], 64.0);
    const std::vector<CurvePoint> s = localSlopeMassRadius(chain(100, 1), 1);
    ASSERT_EQ(s.size(), 9u);
    const double step = std::log(2.0) / 2;
    // N at the radii: 3, 3, 5, 6, 9, 12, 17, 23, 33, 46.
    const double expected[] = {0.0,
                               std::log(5.0 / 3) / step,
                               std::log(6.0 / 5) / step,
                               std::log(9.0 / 6) / step,
                               std::log(12.0 / 9) / step,
                               std::log(17.0 / 12) / step,
                               std::log(23.0 / 17) / step,
                               std::log(33.0 / 23) / step,
                               std::log(46.0 / 33) / step};
    for (size_t k = 0; k < s.size(); ++k) {
        EXPECT_NEAR(s[k].y, expected[k], 1e-12) << k;
        EXPECT_NEAR(s[k].x, 4.0 * std::pow(2.0, 0.25 + 0.5 * k), 1e-12) << k;
    }
    EXPECT_EQ(localSlopeMassRadius(inDouble(chain(100, 1)), 1), s);
    EXPECT_TRUE(localSlopeMassRadius(chain(3, 1), 1).empty()); // max_distance 6: none
}

// Rg of the first 32 discs of a chain of radius 1: twice the sd of 0..31.
TEST(RgCurve, AtTheGrowthSizes)
{
    const std::vector<CurvePoint> c = rgCurve(growth(chain(100, 1)));
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].x, 32.0);
    EXPECT_NEAR(c[0].y, 2.0 * std::sqrt((32.0 * 32.0 - 1) / 12), 1e-12);
    EXPECT_EQ(c[1].x, 64.0);
    EXPECT_NEAR(c[1].y, 2.0 * std::sqrt((64.0 * 64.0 - 1) / 12), 1e-12);
    EXPECT_EQ(c[2].x, 101.0);
    EXPECT_NEAR(c[2].y, 2.0 * std::sqrt((101.0 * 101.0 - 1) / 12), 1e-12);
}

// Five discs of radius 1: pairs at 5 (bin [4 * 2^(1/4), 4 * 2^(1/2))) and at
// 10 and 11.18 (bin [4 * 2^(5/4), 4 * 2^(6/4))); 40 and more lie beyond
// max_distance / 2 = 25. Every row is an origin, but only where its ring lies
// inside max_distance = 50: (0, 50) in no bin, (0, 40) in the bins with
// e_k+1 <= 10 (k <= 4), so its pair at 10 from (0, 50) counts in none.
TEST(Correlation, HandPlacedDiscs)
{
    const std::vector<TPERLE> discs{disc(0, 0), disc(5, 0), disc(0, 50), disc(0, -10), disc(0, 40)};
    const std::vector<CurvePoint> c = correlation(discs, 1);
    ASSERT_EQ(c.size(), 10u); // edges 4 * 2^(k/4) up to 22.6
    const double pi = std::numbers::pi;
    for (size_t k = 0; k < c.size(); ++k) {
        const double e0 = 4 * std::pow(2.0, k / 4.0), e1 = 4 * std::pow(2.0, (k + 1) / 4.0);
        EXPECT_NEAR(c[k].x, std::sqrt(e0 * e1), 1e-12) << k;
        const double pairs = k == 1 ? 2 : k == 5 ? 4 : 0;
        const double origins = k <= 4 ? 4 : 3;
        EXPECT_NEAR(c[k].y, pairs / origins / (pi * (e1 * e1 - e0 * e0)), 1e-15) << k;
    }
    EXPECT_NEAR(c[1].y, 2.0 / 4 / (pi * (32 - 16 * std::sqrt(2.0))), 1e-15);
    EXPECT_NEAR(c[5].y, 4.0 / 3 / (pi * 16 * (std::pow(2.0, 3.0) - std::pow(2.0, 2.5))), 1e-15);
    EXPECT_EQ(correlation(inDouble(discs), 1), c);
    EXPECT_TRUE(correlation(std::vector<TPERLE>{disc(0, 0), disc(8, 0)}, 1).empty());
}

// The cell list counts exactly the pairs that comparing every origin with
// every disc counts: in a crowd, with pairs on the bins' edges, and with
// far-flung discs that make the cells coarse.
TEST(Correlation, EqualEveryPairCompared)
{
    struct Case {
        const char *name;
        int32_t radius;
        std::vector<TPERLE> discs;
    } cases[] = {
        {"crowd, radius 1", 1, scatter(5000, 150.0)},
        {"crowd, radius 3", 3, scatter(3000, 400.0)},
        {"far-flung", 1, scatter(3000, 150.0)},
    };
    cases[2].discs.push_back(disc(3e4, -3e4));
    cases[2].discs.push_back(disc(-3e4, 2e4));
    // Discs exactly on an edge from the first origin, 8 and 16 px, and just
    // inside one.
    for (const TPERLE &e : {disc(8, 0), disc(0, -16), disc(-7.9999995f, 0)})
        cases[0].discs.push_back(e);
    for (const Case &c : cases) {
        const std::vector<TPERLE> &d = c.discs;
        const double maxD = maxDistance(d);
        const std::vector<double> edges = correlationEdges(c.radius, maxD);
        const int64_t stride = correlationStride(static_cast<int64_t>(d.size()));
        std::vector<double> pairs(edges.size() - 1, 0.0), origins(edges.size() - 1, 0.0);
        for (size_t i = 0; i < d.size(); i += static_cast<size_t>(stride)) {
            const double from = std::sqrt(double(d[i].X) * d[i].X + double(d[i].Y) * d[i].Y);
            for (size_t k = 0; k < origins.size(); ++k)
                origins[k] += from + edges[k + 1] <= maxD;
            for (size_t j = 0; j < d.size(); ++j) {
                const double dx = double(d[i].X) - d[j].X, dy = double(d[i].Y) - d[j].Y;
                const double r = std::sqrt(dx * dx + dy * dy);
                if (j == i || r < edges.front() || r >= edges.back())
                    continue;
                const auto k = static_cast<size_t>(std::upper_bound(edges.begin(), edges.end(), r) -
                                                   edges.begin() - 1);
                pairs[k] += from + edges[k + 1] <= maxD;
            }
        }
        const std::vector<CurvePoint> got = correlation(d, c.radius);
        ASSERT_EQ(got.size(), pairs.size()) << c.name;
        for (size_t k = 0; k < pairs.size(); ++k) {
            const double area =
                std::numbers::pi * (edges[k + 1] * edges[k + 1] - edges[k] * edges[k]);
            EXPECT_EQ(got[k].y, pairs[k] / origins[k] / area) << c.name << " bin " << k;
        }
        EXPECT_EQ(correlation(inDouble(d), c.radius), got) << c.name;
    }
}

TEST(Correlation, OriginsAndReach)
{
    struct Case {
        int64_t rows, stride;
    } cases[] = {{1, 1}, {2000, 1}, {2001, 2}, {4000, 2}, {4001, 3}, {1000001, 501}};
    for (const Case &c : cases)
        EXPECT_EQ(correlationStride(c.rows), c.stride) << c.rows;
    // The reach: 64 radii, or half the farthest centre's distance if nearer.
    EXPECT_EQ(correlationEdges(2, 1e6).back(), 128.0);
    EXPECT_EQ(correlationEdges(2, 100).back(), 8 * std::pow(2.0, 10 / 4.0)); // 45.25 <= 50
    EXPECT_EQ(correlationEdges(2, 100).size(), 11u);
}

// Centres scattered evenly at 1/4 per px^2 over a disc of radius 251 about
// the seed: C(r), from every 25th row as origin, is that density at every r
// within 3 %, the rim included, because an origin counts only where its ring
// lies inside the disc. Without that, C(r) would fall by the ring's share
// outside (a tenth at r = 59).
TEST(Correlation, UniformDensityUpToTheRim)
{
    const double side = 502;
    std::vector<TPERLE> discs;
    for (const TPERLE &d : scatter(63001, side))
        if (double(d.X) * d.X + double(d.Y) * d.Y <= 251.0 * 251.0)
            discs.push_back(d);
    ASSERT_EQ(correlationStride(static_cast<int64_t>(discs.size())), 25);
    const std::vector<CurvePoint> c = correlation(discs, 1);
    ASSERT_EQ(c.size(), 16u);
    for (size_t k = 0; k < c.size(); ++k)
        EXPECT_NEAR(c[k].y, 0.25, 0.03 * 0.25) << k << " at r = " << c[k].x;
}

// Every measure of a double run equals that of the same discs in single.
TEST(Analyse, DoubleDiscsGiveWhatSingleDiscsGive)
{
    std::vector<TPERLE> store = aggregation::newStore();
    aggregation::Workspace workspace;
    aggregation::RandomSource random(5);
    aggregation::NullDrawing drawing;
    aggregation::RunOptions options;
    options.entry = 1;
    options.limit = 3000;
    const auto stats = aggregation::run(options, store, workspace, random, drawing);
    const auto discs = std::span<const TPERLE>(store).first(stats.count + 1);
    const Measures single = analyse(discs, stats.radius).measures;
    const std::vector<TPERLE64> wide = inDouble(discs);
    EXPECT_EQ(analyse(std::span<const TPERLE64>(wide), stats.radius).measures, single);
    EXPECT_EQ(maxDistance(std::span<const TPERLE64>(wide)), maxDistance(discs));
    // All parts present on a grown run.
    EXPECT_FALSE(single.localSlopeMassRadius.empty());
    EXPECT_FALSE(single.localSlopeGrowth.empty());
    EXPECT_EQ(single.rgCurve.size(), growthSizes(stats.count + 1).size());
    EXPECT_EQ(single.activeZone.back().nMax, stats.count + 1);
    EXPECT_EQ(single.overlaps, countOverlaps(discs, stats.radius).overlaps);
    EXPECT_GT(*single.overlaps, 0);
    EXPECT_FALSE(single.correlation.empty());
}

// Curves are averaged at each x over the runs that have it; the zone's bins
// likewise, with the mean of the runs' sds.
TEST(SummarizeMeasures, CurvesAndBinsOverTheRunsThatHaveThem)
{
    std::vector<Measures> runs(3);
    runs[0].localSlopeMassRadius = {{4, 1.0}, {8, 1.5}};
    runs[1].localSlopeMassRadius = {{4, 2.0}, {8, 2.5}, {16, 3.0}};
    runs[2].localSlopeMassRadius = {{4, 3.0}};
    runs[0].activeZone = {{1, 2, 1.0, std::nullopt}, {2, 4, 3.0, 1.0}};
    runs[1].activeZone = {{1, 2, 2.0, std::nullopt}, {2, 4, 5.0, 2.0}};
    runs[0].overlaps = 4;
    runs[1].overlaps = 6;
    const MeasureSummary s = summarizeRuns(runs);
    ASSERT_EQ(s.curves[&Measures::localSlopeMassRadius].size(), 3u);
    const CurveSummary &at4 = s.curves[&Measures::localSlopeMassRadius][0];
    EXPECT_EQ(at4.x, 4.0);
    EXPECT_EQ(at4.s.n, 3u);
    EXPECT_EQ(*at4.s.mean, 2.0);
    EXPECT_DOUBLE_EQ(*at4.s.se, 1.0 / std::sqrt(3.0));
    EXPECT_EQ(s.curves[&Measures::localSlopeMassRadius][1].s.n, 2u);
    EXPECT_EQ(*s.curves[&Measures::localSlopeMassRadius][1].s.mean, 2.0);
    EXPECT_EQ(s.curves[&Measures::localSlopeMassRadius][2].x, 16.0);
    EXPECT_EQ(s.curves[&Measures::localSlopeMassRadius][2].s.n, 1u);
    EXPECT_FALSE(s.curves[&Measures::localSlopeMassRadius][2].s.se);
    ASSERT_EQ(s.bins[&Measures::activeZone].size(), 2u);
    EXPECT_EQ(s.bins[&Measures::activeZone][1].nMin, 2);
    EXPECT_EQ(s.bins[&Measures::activeZone][1].nMax, 4);
    EXPECT_EQ(*s.bins[&Measures::activeZone][1].mean.mean, 4.0);
    EXPECT_DOUBLE_EQ(*s.bins[&Measures::activeZone][1].mean.se, 1.0);
    EXPECT_EQ(*s.bins[&Measures::activeZone][1].sd, 1.5);
    EXPECT_FALSE(s.bins[&Measures::activeZone][0].sd);
    EXPECT_EQ(s.statistics[&Measures::overlaps].n, 2u);
    EXPECT_EQ(*s.statistics[&Measures::overlaps].mean, 5.0);
    EXPECT_TRUE(s.curves[&Measures::correlation].empty());
}

// Double discs are measured in double: values no single holds stay exact.
TEST(Analyse, DoubleDiscsAreNotRoundedToSingles)
{
    const double far = 100000001.0; // a single holds 1e8 or 100000008
    const std::vector<TPERLE64> wide{{0, 0, false, 0}, {far, 0, false, 0}};
    EXPECT_EQ(maxDistance(std::span<const TPERLE64>(wide)), far);
    EXPECT_EQ(activeZone(std::span<const TPERLE64>(wide)).front().mean, far);
    // 3.98999999 px apart with RADIUS 2 overlap; as singles they would be
    // 3.9900000095 apart, which does not.
    const std::vector<TPERLE64> near{{0, 0, false, 0}, {3.98999999, 0, false, 0}};
    EXPECT_EQ(countOverlaps(std::span<const TPERLE64>(near), 2).overlaps, 1);
}

namespace {

// A sweep whose local slopes follow D_inf - a N^-omega exactly in the mean:
// each count's runs scatter by +-spread about it (so its se is spread's), and
// each is read at r = 2 sqrt(N), so that with D_inf = 2, 2 - D_loc falls as
// r^-(2 omega).
std::vector<SweepSlopes> madeSweep(const std::vector<double> &counts, double dInf, double a,
                                   double omega, double spread, size_t runs = 4)
{
    std::vector<SweepSlopes> out;
    for (const double n : counts) {
        SweepSlopes p{n, 2 * std::sqrt(n), {}};
        const double d = dInf - a * std::pow(n, -omega);
        for (size_t k = 0; k < runs; ++k)
            p.slopes.push_back(d + (k % 2 ? spread : -spread));
        out.push_back(p);
    }
    return out;
}

const std::vector<double> kSweepCounts{1e3, 3e3, 1e4, 3e4, 1e5, 3e5, 1e6};

// The fit finds the D_inf, a and omega the points were made from, free and
// (when D_inf is 2) with D held at 2, against N and against r.
TEST(Extrapolation, RecoversTheMadeApproach)
{
    struct Case {
        double dInf, a, omega;
    };
    for (const Case c :
         {Case{2.0, 0.5, 0.2}, Case{2.0, 1.5, 0.45}, Case{1.97, 0.8, 0.3}, Case{2.02, 3.0, 0.7}}) {
        SCOPED_TRACE(testing::Message() << c.dInf << " " << c.a << " " << c.omega);
        const Extrapolation e = extrapolate(madeSweep(kSweepCounts, c.dInf, c.a, c.omega, 1e-3));
        ASSERT_TRUE(e.free) << e.problem;
        EXPECT_TRUE(e.problem.empty());
        EXPECT_NEAR(e.free->dInfinity, c.dInf, 1e-6);
        EXPECT_NEAR(e.free->a, c.a, 1e-5 * c.a);
        EXPECT_NEAR(e.free->omega, c.omega, 1e-6);
        EXPECT_NEAR(e.free->chi2, 0.0, 1e-9);
        EXPECT_EQ(e.free->dof, kSweepCounts.size() - 3);
        ASSERT_TRUE(e.dInfinitySe && e.omegaSe);
        EXPECT_GT(*e.dInfinitySe, 0);
        EXPECT_EQ(e.samples, size_t(kExtrapolationSamples));
        if (c.dInf == 2.0) {
            ASSERT_TRUE(e.fixedN && e.fixedR);
            EXPECT_NEAR(e.fixedN->omega, c.omega, 1e-6);
            EXPECT_EQ(e.fixedN->dof, kSweepCounts.size() - 2);
            EXPECT_NEAR(e.fixedR->omega, 2 * c.omega, 1e-6);
        }
    }
}

// The bootstrap's errors follow the runs' scatter, and the same runs give
// the same numbers.
TEST(Extrapolation, BootstrapErrorsFollowTheScatter)
{
    const auto one = extrapolate(madeSweep(kSweepCounts, 2.0, 1.0, 0.4, 1e-3, 10));
    const auto twice = extrapolate(madeSweep(kSweepCounts, 2.0, 1.0, 0.4, 2e-3, 10));
    const auto again = extrapolate(madeSweep(kSweepCounts, 2.0, 1.0, 0.4, 1e-3, 10));
    ASSERT_TRUE(one.dInfinitySe && twice.dInfinitySe && one.omegaRSe && twice.omegaRSe);
    EXPECT_NEAR(*twice.dInfinitySe / *one.dInfinitySe, 2.0, 0.2);
    EXPECT_NEAR(*twice.omegaRSe / *one.omegaRSe, 2.0, 0.2);
    EXPECT_EQ(one.dInfinitySe, again.dInfinitySe);
    EXPECT_EQ(one.omegaSe, again.omegaSe);
}

// Too few points or runs, or slopes that do not approach a limit: no fit,
// and a reason that names the cause.
TEST(Extrapolation, NoNumberWithoutEnoughToFit)
{
    std::vector<SweepSlopes> oneRun = madeSweep(kSweepCounts, 2.0, 1.0, 0.4, 1e-3);
    oneRun[2].slopes.resize(1);
    std::vector<SweepSlopes> agree = madeSweep(kSweepCounts, 2.0, 1.0, 0.4, 0.0);
    // Rising as ln N, without a limit: omega would have to be 0.
    std::vector<SweepSlopes> logarithmic = madeSweep(kSweepCounts, 2.0, 1.0, 0.4, 1e-3);
    for (SweepSlopes &p : logarithmic)
        for (double &slope : p.slopes)
            slope += 1.5 + 0.02 * std::log(p.count) - (2.0 - std::pow(p.count, -0.4));
    struct Case {
        const char *what;
        std::vector<SweepSlopes> points;
        const char *says;
    };
    for (const Case &c :
         {Case{"three counts", madeSweep({1e3, 1e4, 1e5}, 2.0, 1.0, 0.4, 1e-3), "only 3 counts"},
          Case{"none", {}, "only 0 counts"}, Case{"one run", oneRun, "N = 10000 comes from 1 run"},
          Case{"no scatter", agree, "runs that all agree"},
          Case{"rising as ln N", logarithmic, "no omega"}}) {
        SCOPED_TRACE(c.what);
        const Extrapolation e = extrapolate(c.points);
        EXPECT_FALSE(e.free);
        EXPECT_FALSE(e.dInfinitySe);
        EXPECT_NE(e.problem.find(c.says), std::string::npos) << e.problem;
    }
    // Four counts are enough for the free fit, three for D held at 2.
    const Extrapolation four = extrapolate(madeSweep({1e3, 1e4, 1e5, 1e6}, 2.0, 1.0, 0.4, 1e-3));
    ASSERT_TRUE(four.free) << four.problem;
    EXPECT_EQ(four.free->dof, 1u);
}

} // namespace
