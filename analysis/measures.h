// SPDX-License-Identifier: GPL-3.0-or-later
// Measures of one aggregate: pure functions of its discs, computed in double
// from the stored singles. `discs` is always the seed (index 0, at the origin)
// followed by the placed discs in the order of placement.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "aggregation/store.h"
#include "analysis/fit.h"

namespace analysis {

using Discs = std::span<const aggregation::TPERLE>;
// The discs of a double-precision run; every measure takes either, and gives
// for single discs exactly what it gave before double runs existed.
using Discs64 = std::span<const aggregation::TPERLE64>;

// Points of a curve y(x) and the least-squares line of ln y against ln x.
struct LogLogCurve {
    std::vector<double> x;
    std::vector<double> y;
    std::optional<LineFit> fit;
};

// Largest centre distance from the seed: max of sqrt(x*x + y*y).
double maxDistance(Discs discs);
double maxDistance(Discs64 discs);

// Radius of gyration of the centres about their centre of mass; 0 for none.
double radiusOfGyration(Discs discs);
double radiusOfGyration(Discs64 discs);

// The radii at which N(r) is taken: 16, evenly spaced in ln r from `inner`
// to `outer`, both included; none unless inner < outer.
inline constexpr int kRadiusCount = 16;
std::vector<double> logSpacedRadii(double inner, double outer);

// N(r) = number of centres within r (distance <= r) of the seed, at each radius.
std::vector<double> countWithin(Discs discs, std::span<const double> radii);
std::vector<double> countWithin(Discs64 discs, std::span<const double> radii);

// The sizes n at which Rg(n) is taken: 32, 64, 128, ... below the number of
// discs, then the number of discs (seed included).
std::vector<int64_t> growthSizes(int64_t discs);

// Mass against size during growth: x = Rg(n) of the first n discs, y = n;
// the fit's slope is the growth dimension.
LogLogCurve growth(Discs discs);
LogLogCurve growth(Discs64 discs);

// The fixed radii of the density profile of a geometry: 16 from 4 * RADIUS
// to the outer radius, kProfileExtent * RADIUS * sqrt(count) rounded down to
// two significant digits, where count is the discs placed after the seed.
// A function of the geometry alone, so that every run of it shares the radii
// and an ensemble can average at them; the constant keeps the entries' radii
// of old (140, 190, 260, 260 px) and places the outer radius near half the
// smallest max_distance over many seeds. None when the outer radius is not
// beyond 4 * RADIUS (19 discs or fewer).
inline constexpr double kProfileExtent = 0.93;
std::optional<double> profileOuterRadius(int64_t count, int32_t radius);
std::vector<double> profileRadii(int64_t count, int32_t radius);

// Mean density inside r, N(r) * RADIUS^2 / r^2, at each radius.
std::vector<double> densityProfile(Discs discs, int32_t radius, std::span<const double> radii);
std::vector<double> densityProfile(Discs64 discs, int32_t radius, std::span<const double> radii);

// One point of a curve a record carries as a list of objects.
struct CurvePoint {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const CurvePoint &) const = default;
};

// Local slopes of a log-log curve: between each pair of neighbouring points,
// (ln y1 - ln y0) / (ln x1 - ln x0) at x = sqrt(x0 * x1). A pair whose x or y
// is not positive, or whose x did not move, has none.
std::vector<CurvePoint> localSlopes(std::span<const double> x, std::span<const double> y);

// The radii of the local slopes of N(r): r_k = 4 * RADIUS * 2^(k/2), k = 0,
// 1, ... up to `outer` (included). Fixed by the radius, so that the runs of a
// geometry share them and an ensemble can average at them.
std::vector<double> slopeRadii(int32_t radius, double outer);

// Local slopes of ln N(r) against ln r at slopeRadii(RADIUS, max_distance / 2):
// x = r (geometric mean of the pair), y = slope.
std::vector<CurvePoint> localSlopeMassRadius(Discs discs, int32_t radius);
std::vector<CurvePoint> localSlopeMassRadius(Discs64 discs, int32_t radius);

// Local slopes of ln n against ln Rg(n) at growthSizes(): x = n (geometric
// mean of the pair), y = slope. `growth` is growth()'s curve.
std::vector<CurvePoint> localSlopeGrowth(const LogLogCurve &growth);

// Rg(n) at growthSizes(): x = n, y = Rg of the first n discs.
std::vector<CurvePoint> rgCurve(const LogLogCurve &growth);

// Landing radii (centre distance from the seed) of the discs placed with
// index n in [nMin, nMax): the bins are [2^k, 2^(k+1)), k = 0, 1, ..., the
// last one cut at the number of discs. sd is the sample sd (none for one disc).
struct ZoneBin {
    int64_t nMin = 0;
    int64_t nMax = 0;
    double mean = 0.0;
    std::optional<double> sd;
    bool operator==(const ZoneBin &) const = default;
};
std::vector<ZoneBin> activeZone(Discs discs);
std::vector<ZoneBin> activeZone(Discs64 discs);

// The active zone's width without the drift of its mean. Row n lands at r_n
// from the centre of mass of rows 0..n-1, the cluster it joins. In each bin
// of activeZone(), the rows are cut into blocks of 2^floor(k/2) from n_min
// (the last one cut at n_max), and the width is the sd of each r_n about its
// block's mean, pooled over the blocks: sqrt(sum of squares / sum of (block
// rows - 1)). x = sqrt(n_min * n_max), y = the width; a bin with no block of
// two rows has none.
inline int64_t widthBlock(int k)
{
    return int64_t{1} << (k / 2);
}
std::vector<CurvePoint> activeWidth(Discs discs);
std::vector<CurvePoint> activeWidth(Discs64 discs);

// The gyration tensor of the centres about their centre of mass, seed
// included: S = mean of (x - x̄)(x - x̄)^T. lambda1 >= lambda2 are its
// eigenvalues, px^2 (their sum is Rg^2), and the asphericity is
// ((lambda1 - lambda2) / (lambda1 + lambda2))^2: 0 for a round cloud, 1 for
// a line; none when both are 0.
struct Gyration {
    double lambda1 = 0.0;
    double lambda2 = 0.0;
    std::optional<double> asphericity;
    bool operator==(const Gyration &) const = default;
};
Gyration gyration(Discs discs);
Gyration gyration(Discs64 discs);

// Box counting and lacunarity share one grid of square boxes of side
// kBoxCells * RADIUS, anchored at the seed: a centre (x, y) lies in box
// (floor(x / e0), floor(y / e0)), e0 = 4 * RADIUS, and in box
// (floor(i / 2^k), floor(j / 2^k)) of side e0 * 2^k.
inline constexpr double kBoxCells = 4.0;

// N(e) = the number of boxes of side e = e0 * 2^k, k = 0, 1, ... while e <=
// max_distance / 2, that hold a centre. The fit's slope is -D; D needs
// three sizes.
LogLogCurve boxCounts(Discs discs, int32_t radius);
LogLogCurve boxCounts(Discs64 discs, int32_t radius);

// Gliding-box lacunarity over the counts of centres in the boxes of side e0
// from the lowest to the highest box any centre lies in (a W x H grid): for
// a box of b x b of them, b = 1, 2, 4, ... while b * e0 <= max_distance / 2,
// M is the count inside it at each of the (W - b + 1) * (H - b + 1)
// positions, and the lacunarity (W - b + 1) (H - b + 1) * sum M^2 / (sum
// M)^2. x = b * e0, y = the lacunarity.
std::vector<CurvePoint> lacunarity(Discs discs, int32_t radius);
std::vector<CurvePoint> lacunarity(Discs64 discs, int32_t radius);

// Discs whose centre lies nearer than 2 * RADIUS - 0.01 (overlaps) and nearer
// than RADIUS (deep) to the centre of an earlier disc, each disc counted once;
// distances sqrt(dx * dx + dy * dy) in double. A cell list: linear in the
// number of discs.
inline constexpr double kOverlapSlack = 0.01;
struct Overlaps {
    int64_t overlaps = 0;
    int64_t deep = 0;
};
Overlaps countOverlaps(Discs discs, int32_t radius);
Overlaps countOverlaps(Discs64 discs, int32_t radius);

// The density-density correlation C(r): with edges e_k = 4 * RADIUS *
// 2^(k/4), k = 0..K, e_K the last edge at or below min(64 * RADIUS,
// max_distance / 2), and the origins the rows i with i mod s = 0, s =
// ceil(rows / 2000), C at r = sqrt(e_k * e_k+1) is the number of ordered
// pairs (i origin, j any other row) with e_k <= |x_i - x_j| < e_k+1, divided
// by the number of origins and by pi * (e_k+1^2 - e_k^2): the mean density of
// centres at distance r from a centre, px^-2. Its log-log slope is D - 2.
// An origin counts in bin k only where its ring lies inside the cluster's
// circle, |x_i| + e_k+1 <= max_distance (the number of origins is those that
// count in the bin): rings that reach past the edge would count the empty
// space outside as the cluster's, and the slope would fall there.
// At most 2000 origins, each with the discs within its reach: linear in the
// number of discs, however far the reach spans the cluster.
inline constexpr double kCorrelationOuter = 64.0; // in radii
inline constexpr int64_t kCorrelationOrigins = 2000;
std::vector<double> correlationEdges(int32_t radius, double maxDistance);
int64_t correlationStride(int64_t rows);
std::vector<CurvePoint> correlation(Discs discs, int32_t radius);
std::vector<CurvePoint> correlation(Discs64 discs, int32_t radius);

// One run's measures: what its JSON record carries.
struct Measures {
    double rg = 0.0;
    std::optional<double> dMassRadius;
    std::optional<double> dMassRadiusFitSe;
    std::optional<double> dGrowth;
    std::optional<double> dGrowthFitSe;
    std::optional<std::vector<double>> densityProfile; // at profileRadii(count, RADIUS)
    // Its outer radius, px: the record says which radii the profile was taken at.
    std::optional<double> profileOuterRadius;
    std::vector<CurvePoint> localSlopeMassRadius;      // x = r
    std::vector<CurvePoint> localSlopeGrowth;          // x = n
    std::vector<CurvePoint> rgCurve;                   // x = n, y = Rg(n)
    std::vector<ZoneBin> activeZone;
    std::optional<int64_t> overlaps, deepOverlaps; // none in a record older than them
    std::vector<CurvePoint> correlation;           // x = r, y = C(r)
    // None or empty in a record older than them.
    std::vector<CurvePoint> activeWidth; // x = n, y = width
    std::optional<Gyration> gyration;
    std::optional<double> boxDimension, boxDimensionFitSe;
    std::vector<CurvePoint> lacunarity; // x = box side, y = lacunarity
    bool operator==(const Measures &) const = default;
};

// The measures with the curves behind them, for a plot.
struct Analysis {
    Measures measures;
    // Mass against radius: x = r from 4 * RADIUS to max_distance / 2, y =
    // N(r); the fit's slope is the mass-radius dimension.
    LogLogCurve massRadius;
    LogLogCurve growth;
    LogLogCurve boxCounts; // x = box side, y = boxes that hold a centre
    std::vector<double> profileRadii;
};

Analysis analyse(Discs discs, int32_t radius);
Analysis analyse(Discs64 discs, int32_t radius);

} // namespace analysis
