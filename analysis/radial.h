// SPDX-License-Identifier: GPL-3.0-or-later
// Radial measures of one aggregate: distances from the seed and from the
// centre of mass, the mass within a radius, the growth, the active zone and
// the gyration tensor. Pure functions of the discs, computed in double from
// the stored coordinates.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "analysis/curves.h"
#include "analysis/discs.h"

namespace analysis {

// Largest centre distance from the seed: max of sqrt(x*x + y*y).
double maxDistance(AnyDiscs discs);

// Radius of gyration of the centres about their centre of mass; 0 for none.
double radiusOfGyration(AnyDiscs discs);

// Each centre's distance from the seed, sqrt(x*x + y*y), in row order.
std::vector<double> centreDistances(AnyDiscs discs);

// The radii at which N(r) is taken: 16, evenly spaced in ln r from `inner`
// to `outer`, both included; none unless inner < outer.
inline constexpr int kRadiusCount = 16;
std::vector<double> logSpacedRadii(double inner, double outer);

// N(r) = number of centres within r (distance <= r) of the seed, at each radius.
std::vector<double> countWithin(AnyDiscs discs, std::span<const double> radii);

// N(r) at the ascending radii of each set, from one pass over the centres'
// distances (centreDistances).
std::vector<std::vector<double>>
countWithinEach(std::span<const double> distances,
                std::initializer_list<std::span<const double>> sets);

// The sizes n at which Rg(n) is taken: 32, 64, 128, ... below the number of
// discs, then the number of discs (seed included).
std::vector<int64_t> growthSizes(int64_t discs);

// Mass against size during growth: x = Rg(n) of the first n discs, y = n;
// the fit's slope is the growth dimension.
LogLogCurve growth(AnyDiscs discs);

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
std::vector<double> densityProfile(AnyDiscs discs, int32_t radius, std::span<const double> radii);
// The same from N(r) at the radii.
std::vector<double> densityFromCounts(std::vector<double> counts, int32_t radius,
                                      std::span<const double> radii);

// The radii of the local slopes of N(r): r_k = 4 * RADIUS * 2^(k/2), k = 0,
// 1, ... up to `outer` (included). Fixed by the radius, so that the runs of a
// geometry share them and an ensemble can average at them.
std::vector<double> slopeRadii(int32_t radius, double outer);

// Local slopes of ln N(r) against ln r at slopeRadii(RADIUS, max_distance / 2):
// x = r (geometric mean of the pair), y = slope.
std::vector<CurvePoint> localSlopeMassRadius(AnyDiscs discs, int32_t radius);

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
std::vector<ZoneBin> activeZone(AnyDiscs discs);
// The same from the centres' distances (centreDistances).
std::vector<ZoneBin> activeZoneFromDistances(std::span<const double> distances);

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
std::vector<CurvePoint> activeWidth(AnyDiscs discs);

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
Gyration gyration(AnyDiscs discs);

} // namespace analysis
