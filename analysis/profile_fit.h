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
// radii r with min <= r / RADIUS <= max. The default starts at 8 RADIUS:
// inside it the seed's packing shells make the mean profile swing about the
// curve the outer radii follow (4000 runs: by -7 to +5 standard errors at
// 4.8, 5.8 and 7.0 RADIUS, +40 at 4 RADIUS), which a fit over them fails
// from a few hundred runs on (see the manual).
struct FitRange {
    double min = 8.0;
    double max = INFINITY;
    bool operator==(const FitRange &) const = default;
};

// Standard errors of the profile fit's parameters by the jackknife over the
// runs: the runs, in the order given, cut into G = min(n, kJackknifeGroups)
// groups (group g holds runs floor(g n / G) .. floor((g + 1) n / G) - 1),
// the fit repeated without each group in turn (its own mean, covariance and
// shrinkage), and se^2 = (G - 1) / G * sum over g of (theta_g - mean of the
// theta_g)^2. Measured against the scatter of disjoint ensembles, it covers
// it from 5 runs on where the fit's own errors and a bootstrap over the
// runs fall short below about 40 (see the manual). None when the fit
// fails without some group: `failed` says how many.
inline constexpr size_t kJackknifeGroups = 100;
struct JackknifeErrors {
    std::optional<double> rho0Se, ASe, gammaSe;
    size_t groups = 0; // G
    size_t failed = 0; // groups without which the fit failed
};

// The fit's test. With the generalised fit's shrunk covariance chi2_dof is
// pulled below 1 (its mean is 0.6-0.8 from 5 to 200 runs where the model
// fits), so it tests nothing. The test refits with the runs' sample
// covariance S unshrunk: its chi-square is Hotelling's T^2 = n min (mean -
// fit)^T S^-1 (mean - fit), and with k = radii - 3, (n - k) / ((n - 1) k)
// T^2 follows the F distribution on k and n - k degrees of freedom where
// the model fits. `p` is the chance of a T^2 as large; none (no test) with
// no more runs than fitted radii, where S has no inverse.
inline constexpr double kFitTestLevel = 0.01;
struct FitTest {
    double t2 = 0.0;
    size_t dof1 = 0, dof2 = 0;
    double p = 1.0;
};

// The fit needs this many runs with a profile: fewer cannot estimate the
// covariance of the radii.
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
    std::vector<double> sample;     // S / n: the same unshrunk (lambda = 0)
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
// radii lie in the range, or when the fit finds no gamma. `fitWarning` says
// when the fit fails its test (p below kFitTestLevel) or has no jackknife
// errors.
struct ProfileSummary {
    size_t n = 0;
    std::vector<double> r, mean;
    std::vector<std::optional<double>> se;
    FitRange range;
    std::optional<double> rMin, rMax; // the first and last radius fitted, px
    std::optional<ProfileFit> fit;
    std::optional<double> shrinkage; // lambda of the fit's covariance
    std::optional<double> gammaSys;
    JackknifeErrors jackknife;
    std::optional<FitTest> test;
    std::string fitProblem; // empty when there is a fit or no profile
    std::string fitWarning; // empty when the fit passes its test, or there is none
};

// The profile of `runs` at the fixed radii of the geometry (`count`,
// `radius`), its mean and standard error at each, and its fit over
// `range`; `maxDistance` is each run's, beside `runs`.
ProfileSummary summarizeProfile(std::span<const Measures> runs, std::span<const double> maxDistance,
                                int64_t count, int32_t radius, const FitRange &range);

} // namespace analysis
