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

// Points of a curve y(x) and the least-squares line of ln y against ln x.
struct LogLogCurve {
    std::vector<double> x;
    std::vector<double> y;
    std::optional<LineFit> fit;
};

// Largest centre distance from the seed: max of sqrt(x*x + y*y).
double maxDistance(Discs discs);

// Radius of gyration of the centres about their centre of mass; 0 for none.
double radiusOfGyration(Discs discs);

// The radii at which N(r) is taken: 16, evenly spaced in ln r from `inner`
// to `outer`, both included; none unless inner < outer.
inline constexpr int kRadiusCount = 16;
std::vector<double> logSpacedRadii(double inner, double outer);

// N(r) = number of centres within r (distance <= r) of the seed, at each radius.
std::vector<double> countWithin(Discs discs, std::span<const double> radii);

// The sizes n at which Rg(n) is taken: 32, 64, 128, ... below the number of
// discs, then the number of discs (seed included).
std::vector<int64_t> growthSizes(int64_t discs);

// Mass against size during growth: x = Rg(n) of the first n discs, y = n;
// the fit's slope is the growth dimension.
LogLogCurve growth(Discs discs);

// The fixed radii of the density profile for a disc radius: from 4 * RADIUS
// to the outer radius of that disc radius' row in the entry table
// (aggregation/entries.h); none for a radius without one. Every run of an
// entry uses the same radii, so an ensemble can average at them.
std::optional<double> profileOuterRadius(int32_t radius);
std::vector<double> profileRadii(int32_t radius);

// Mean density inside r, N(r) * RADIUS^2 / r^2, at each radius.
std::vector<double> densityProfile(Discs discs, int32_t radius, std::span<const double> radii);

// One run's measures: what its JSON record carries.
struct Measures {
    double rg = 0.0;
    std::optional<double> dMassRadius;
    std::optional<double> dMassRadiusFitSe;
    std::optional<double> dGrowth;
    std::optional<double> dGrowthFitSe;
    std::optional<std::vector<double>> densityProfile; // at profileRadii(RADIUS)
    bool operator==(const Measures &) const = default;
};

// The measures with the curves behind them, for a plot.
struct Analysis {
    Measures measures;
    // Mass against radius: x = r from 4 * RADIUS to max_distance / 2, y =
    // N(r); the fit's slope is the mass-radius dimension.
    LogLogCurve massRadius;
    LogLogCurve growth;
    std::vector<double> profileRadii;
};

Analysis analyse(Discs discs, int32_t radius);

} // namespace analysis
