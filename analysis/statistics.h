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
#include <string>
#include <vector>

#include "analysis/measures.h"
#include "analysis/profile_fit.h"

namespace analysis {

// Over the values present: mean, sample standard deviation, standard error
// of the mean, minimum and maximum. sd and se need two values.
struct Statistics {
    size_t n = 0;
    std::optional<double> mean, sd, se, min, max;
    bool operator==(const Statistics &) const = default;
};
Statistics describe(std::span<const std::optional<double>> values);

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
// `count` and `radius` are the geometry's (its profile radii),
// `maxDistance` each run's max_distance, beside `runs`.
MeasureSummary summarizeMeasures(std::span<const Measures> runs,
                                 std::span<const double> maxDistance, int64_t count, int32_t radius,
                                 const FitRange &range = {});

// Mean and standard error of y at each x, over curves.
struct MeanCurve {
    std::vector<double> x, mean;
    std::vector<std::optional<double>> se;
};

} // namespace analysis
