// SPDX-License-Identifier: GPL-3.0-or-later
// The fit of an ensemble's mean density profile: its covariance over the
// runs, the generalised least-squares fit over a range of radii, and its
// errors.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/fit.h"
#include "analysis/measures.h"

namespace analysis {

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

// The fit needs this many runs with a profile: fewer cannot estimate the
// covariance of the radii, nor resample.
inline constexpr size_t kMinProfileFitRuns = 5;

// The covariance of the mean profile at the fitted radii, from the runs: the
// sample covariance S over the runs with its correlations shrunk toward zero,
// C_ij = (1 - lambda) r_ij sd_i sd_j (i != j), C_ii = sd_i^2, divided by n.
// lambda is the Schaefer-Strimmer estimate for a diagonal target: the sum
// over i != j of the estimated variance of r_ij over the sum of r_ij^2,
// clamped to [0, 1] (1 when all r_ij are 0). Few runs give a noisy r_ij and
// a large lambda, many runs a small one. `values` holds the runs' profiles
// at the radii, run by run (n x p); nothing when a radius has no scatter.
struct ProfileCovariance {
    std::vector<double> mean;       // p
    std::vector<double> covariance; // p x p, of the mean, row by row
    double shrinkage = 0.0;         // lambda
};
std::optional<ProfileCovariance> profileCovariance(std::span<const double> values, size_t p);

// The family of fit ranges the systematic error of gamma comes from: the
// fitted radii with 0..kSysTrim more dropped at the inner end and 0..kSysTrim
// at the outer end, each range keeping at least kSysMinRadii radii. gamma_sys
// is half the spread (max - min) of gamma over the ranges whose fit succeeds
// (each fitted with its part of the full range's covariance); none for fewer
// than two.
inline constexpr size_t kSysTrim = 3;
inline constexpr size_t kSysMinRadii = 6;

// Mean density profile with its standard error at each of the geometry's
// fixed radii, over the runs that carry a profile at them, and its fit to
// rho0 + A * r^(-gamma) over the radii in `range`, by generalised least
// squares with profileCovariance. No fit, and `fitProblem` says why, when a
// fitted radius lies beyond some run's max_distance (outside that cluster),
// when fewer than kMinProfileFitRuns runs carry a profile, when fewer than 4
// radii lie in the range, or when the fit finds no gamma.
struct ProfileSummary {
    size_t n = 0;
    std::vector<double> r, mean;
    std::vector<std::optional<double>> se;
    FitRange range;
    std::optional<double> rMin, rMax; // the first and last radius fitted, px
    std::optional<ProfileFit> fit;
    std::optional<double> shrinkage; // lambda of the fit's covariance
    std::optional<double> gammaSys;
    BootstrapErrors bootstrap;
    std::string fitProblem; // empty when there is a fit or no profile
};

// The profile of `runs` at the fixed radii of the geometry (`count`,
// `radius`), its mean and standard error at each, and its fit over
// `range`; `maxDistance` is each run's, beside `runs`.
ProfileSummary summarizeProfile(std::span<const Measures> runs, std::span<const double> maxDistance,
                                int64_t count, int32_t radius, const FitRange &range);

} // namespace analysis
