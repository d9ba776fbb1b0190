// SPDX-License-Identifier: GPL-3.0-or-later
// The approach of a finite-size sweep's local slope to D = 2, fitted and
// extrapolated to infinite size, with errors from resampling runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/statistics.h"

namespace analysis {

// Where a sweep reads a geometry's local slope of N(r): the largest radius
// at which every one of its `runs` runs has one (a radius only some reached
// is passed over, so the point is a mean over all its runs); none when no
// radius has one in every run.
std::optional<double> sharedSlopeRadius(const MeasureSummary &summary, size_t runs);

// One geometry of a sweep over the count: its count N, the radius r its
// local slope is read at, and that slope in each of its runs.
struct SweepSlopes {
    double count = 0.0;
    double r = 0.0;
    std::vector<double> slopes;
};

// y = dInfinity - a * x^-omega, fitted by weighted least squares with
// weights 1 / se^2: for each omega the best dInfinity and a are linear, and
// omega is the one of smallest chi-square on a log grid from kOmegaLeast to
// kOmegaMost, refined between its neighbours. With `dFree` false,
// dInfinity is held at 2. No fit when the best omega is an end of the grid
// (the points do not pin it) or there is no degree of freedom left.
inline constexpr double kOmegaLeast = 0.01;
inline constexpr double kOmegaMost = 4.0;
struct ApproachFit {
    double dInfinity = 2.0;
    double a = 0.0;
    double omega = 0.0;
    double chi2 = 0.0;
    size_t dof = 0;
};
std::optional<ApproachFit> fitApproach(std::span<const double> x, std::span<const double> y,
                                       std::span<const double> se, bool dFree);

// Each parameter's standard error is the sample sd over kExtrapolationSamples
// resamples: in each, every geometry's runs are drawn with replacement (as
// many as it has) from a SplitMix seeded with kExtrapolationSeed, the means
// taken again and the fit repeated with the original weights.
inline constexpr int kExtrapolationSamples = 1000;
inline constexpr uint64_t kExtrapolationSeed = 1;
// A point needs this many runs for its standard error; the free fit needs
// kMinFreePoints points (three parameters, one degree of freedom), the fits
// with D held at 2 one fewer.
inline constexpr size_t kMinPointRuns = 2;
inline constexpr size_t kMinFreePoints = 4;

struct Extrapolation {
    // D_loc = dInfinity - a * N^-omega, dInfinity free.
    std::optional<ApproachFit> free;
    std::optional<double> dInfinitySe, omegaSe;
    // 2 - D_loc = b * N^-omega and 2 - D_loc = b * r^-omega_r.
    std::optional<ApproachFit> fixedN, fixedR;
    std::optional<double> omegaFixedSe, omegaRSe;
    size_t samples = 0;
    // Why there is no free fit, for a warning; empty when there is one.
    std::string problem;
};
Extrapolation extrapolate(std::span<const SweepSlopes> points);

} // namespace analysis
