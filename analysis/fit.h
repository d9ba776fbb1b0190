// SPDX-License-Identifier: GPL-3.0-or-later
// Least-squares fits: a straight line, and a mean density profile
// rho(r) = rho0 + A * r^(-gamma). A fit that the data cannot carry gives no
// value, never NaN or infinity.
#pragma once

#include <functional>
#include <optional>
#include <span>

namespace analysis {

// The x of least f(x) between lo and hi, by golden-section search (to 1e-13
// or 100 steps): for a minimum a coarser search has bracketed.
double goldenMinimum(const std::function<double(double)> &f, double lo, double hi);

// y = intercept + slope * x, ordinary least squares. slopeSe comes from the
// residual variance with n - 2 degrees of freedom.
struct LineFit {
    double slope;
    double slopeSe;
    double intercept;
};

// Nothing for fewer than 3 points, for x all equal, or for values that are
// not finite.
std::optional<LineFit> fitLine(std::span<const double> x, std::span<const double> y);

// rho(r) = rho0 + A * r^(-gamma), each with its standard error.
struct ProfileFit {
    double rho0, rho0Se;
    double A, ASe;
    double gamma, gammaSe;
    // chi-square per degree of freedom (n - 3) with the weights 1 / se^2;
    // none for an unweighted fit.
    std::optional<double> chi2Dof;

    double operator()(double r) const;
};

// Weighted least squares with weights 1 / se^2; unweighted when an se is
// missing or not positive. For each gamma, rho0 and A follow exactly (the
// model is linear in them); gamma is searched in (0, 5] for the least
// chi-square. The standard errors come from the covariance (J^T W J)^-1
// scaled by the reduced chi-square (n - 3 degrees of freedom). Nothing for
// fewer than 4 points, for r not positive, for a best gamma at the edge of
// the search, or for a covariance that cannot be formed.
std::optional<ProfileFit> fitProfile(std::span<const double> r, std::span<const double> rho,
                                     std::span<const double> se);

// Generalised least squares: the points' covariance `covariance` (n x n, row
// by row, symmetric positive definite) weighs them, chi-square is
// (rho - fit)^T C^-1 (rho - fit), and the standard errors come from
// (J^T C^-1 J)^-1 unscaled, so that chi2Dof is a test of the fit. The same
// search for gamma as above; nothing when C has no Cholesky factor, or as above.
std::optional<ProfileFit> fitProfileCovariance(std::span<const double> r,
                                               std::span<const double> rho,
                                               std::span<const double> covariance);

} // namespace analysis
