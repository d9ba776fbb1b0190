// SPDX-License-Identifier: GPL-3.0-or-later
// Statistics over the runs of an ensemble, from their measures alone: a
// summary computed from records read back from JSON (records/) equals the one
// computed in memory. Sums run in the order given; pass the runs in seed order so that
// every path gives the same bits.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "analysis/fit.h"
#include "analysis/measures.h"

namespace analysis {

// Over the values present: mean, sample standard deviation, standard error
// of the mean, minimum and maximum. sd and se need two values.
struct Statistics {
    size_t n = 0;
    std::optional<double> mean, sd, se, min, max;
    bool operator==(const Statistics &) const = default;
};
Statistics describe(std::span<const std::optional<double>> values);

// The radii the profile fit uses, in units of the disc radius: the fixed
// radii r with min <= r / RADIUS <= max. The default leaves out the
// innermost radius, 4 * RADIUS, which lies 6-7 standard errors above the
// curve the others follow (see the README).
struct FitRange {
    double min = 4.5;
    double max = INFINITY;
    bool operator==(const FitRange &) const = default;
};

// Standard errors of the profile fit's parameters from resampling runs:
// kBootstrapSamples ensembles of n runs drawn with replacement, each fitted
// as the ensemble is; the sample sd of each parameter over the fits that
// succeed. The draws come from a fixed seed, so the same runs always give
// the same numbers.
inline constexpr int kBootstrapSamples = 200;
inline constexpr uint64_t kBootstrapSeed = 1;
struct BootstrapErrors {
    std::optional<double> rho0Se, ASe, gammaSe;
    size_t fits = 0; // resamples whose fit succeeded
};

// Mean density profile with its standard error at each of the entry's fixed
// radii, over the runs that carry a profile at them, and its fit to
// rho0 + A * r^(-gamma) over the radii in `range`.
struct ProfileSummary {
    size_t n = 0;
    std::vector<double> r, mean;
    std::vector<std::optional<double>> se;
    FitRange range;
    std::optional<double> rMin, rMax; // the first and last radius fitted, px
    std::optional<ProfileFit> fit;
    BootstrapErrors bootstrap;
};

// A curve's mean over runs at each x that any run has: the runs of a
// geometry share their x (fixed radii, sizes), and a run that lacks a point
// (a smaller cluster) is left out of that point's mean; `s.n` says how many
// runs it has.
struct CurveSummary {
    double x = 0.0;
    Statistics s;
};
// The active zone's bins over runs: the statistics of each run's mean
// landing radius, and the mean of each run's sd (the zone's width).
struct ZoneSummary {
    int64_t nMin = 0, nMax = 0;
    Statistics mean;
    std::optional<double> sd;
};

struct MeasureSummary {
    Statistics rg, dMassRadius, dMassRadiusFitSe, dGrowth, dGrowthFitSe;
    ProfileSummary profile;
    std::vector<CurveSummary> localSlopeMassRadius, localSlopeGrowth, rgCurve, correlation;
    std::vector<ZoneSummary> activeZone;
    Statistics overlaps, deepOverlaps;
    std::vector<CurveSummary> activeWidth, lacunarity;
    Statistics lambda1, lambda2, asphericity, boxDimension, boxDimensionFitSe;
};
MeasureSummary summarizeMeasures(std::span<const Measures> runs, int32_t radius,
                                 const FitRange &range = {});

// Mean and standard error of y at each x, over curves.
struct MeanCurve {
    std::vector<double> x, mean;
    std::vector<std::optional<double>> se;
};

} // namespace analysis
