// SPDX-License-Identifier: GPL-3.0-or-later
// The distributions the fits' tests and intervals are read from.
#pragma once

namespace analysis {

// P(X >= chi2) for X chi-square distributed with `dof` degrees of freedom:
// the regularized upper incomplete gamma function Q(dof / 2, chi2 / 2), by
// its series below dof / 2 + 1 and its continued fraction above (to 1e-15).
// 1 for chi2 <= 0; NaN for dof <= 0.
double chiSquareSurvival(double chi2, double dof);

// The chi2 with chiSquareSurvival(chi2, dof) = p, 0 < p < 1, by bisection
// to the last place.
double chiSquareQuantile(double p, double dof);

// P(X >= f) for X F-distributed with d1 and d2 degrees of freedom: the
// regularized incomplete beta function I_x(d2 / 2, d1 / 2) at x = d2 / (d2
// + d1 f), by its continued fraction. 1 for f <= 0; NaN for d1 or d2 <= 0.
double fSurvival(double f, double d1, double d2);

} // namespace analysis
