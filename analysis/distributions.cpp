// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/distributions.h"

#include <cmath>

namespace analysis {

namespace {

// Turns test statistics into tail probabilities, and a tail probability back into a chi-square
// value. The public functions first settle the arguments outside the domain, then halve the
// degrees of freedom and pass them to an incomplete gamma or beta evaluation, choosing the
// expansion that converges fast for that argument. The quantile has no formula of its own: it
// searches on the survival function, so its accuracy rests on that one. The expansions share this
// relative tolerance and the cap on terms below, and nothing is kept between calls.
constexpr double kEpsilon = 1e-15;
constexpr int kMostTerms = 1000;

// P(a, x), the regularized lower incomplete gamma function, by its series.
double lowerSeries(double a, double x)
{
    double term = 1.0 / a, sum = term;
    for (int k = 1; k < kMostTerms; ++k) {
        // The caller's x < a + 1 makes this ratio less than 1 from the first step, so the terms
        // shrink at once.
        term *= x / (a + k);
        sum += term;
        if (std::abs(term) < std::abs(sum) * kEpsilon)
            break;
    }
    // Working in logs keeps x^a and gamma(a) from overflowing separately; x must be positive. For
    // a = x = 1 the sum is e - 1 and the factor 1/e, giving 0.632.
    return sum * std::exp(-x + a * std::log(x) - std::lgamma(a));
}

// Q(a, x), the regularized upper incomplete gamma function, by its continued
// fraction (modified Lentz).
double upperFraction(double a, double x)
{
    constexpr double tiny = 1e-300;
    // The caller's x >= a + 1 makes b at least 2, so 1 / b is finite. The huge c stands for the
    // infinite start that Lentz's method needs here.
    double b = x + 1.0 - a, c = 1.0 / tiny, d = 1.0 / b, h = d;
    for (int i = 1; i < kMostTerms; ++i) {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        // A denominator of nearly zero is replaced by tiny so that the inversion below stays
        // finite; c gets the same guard.
        if (std::abs(d) < tiny)
            d = tiny;
        c = b + an / c;
        if (std::abs(c) < tiny)
            c = tiny;
        d = 1.0 / d;
        const double step = d * c;
        h *= step;
        if (std::abs(step - 1.0) < kEpsilon)
            break;
    }
    return std::exp(-x + a * std::log(x) - std::lgamma(a)) * h;
}

// The continued fraction of the regularized incomplete beta function
// (modified Lentz), good for x < (a + 1) / (a + b + 2).
double betaFraction(double a, double b, double x)
{
    constexpr double tiny = 1e-300;
    double c = 1.0, d = 1.0 - (a + b) * x / (a + 1.0);
    if (std::abs(d) < tiny)
        d = tiny;
    d = 1.0 / d;
    double h = d;
    for (int m = 1; m < kMostTerms; ++m) {
        // Each pass applies two coefficients of the fraction, the even one and then the odd one;
        // convergence is judged on the second alone.
        const double m2 = 2.0 * m;
        double an = m * (b - m) * x / ((a + m2 - 1.0) * (a + m2));
        d = 1.0 + an * d;
        d = std::abs(d) < tiny ? 1.0 / tiny : 1.0 / d;
        c = 1.0 + an / c;
        if (std::abs(c) < tiny)
            c = tiny;
        h *= d * c;
        an = -(a + m) * (a + b + m) * x / ((a + m2) * (a + m2 + 1.0));
        d = 1.0 + an * d;
        d = std::abs(d) < tiny ? 1.0 / tiny : 1.0 / d;
        c = 1.0 + an / c;
        if (std::abs(c) < tiny)
            c = tiny;
        const double step = d * c;
        h *= step;
        if (std::abs(step - 1.0) < kEpsilon)
            break;
    }
    return h;
}

// I_x(a, b), the regularized incomplete beta function.
double incompleteBeta(double a, double b, double x)
{
    // The ends are answered here because the logs below would be infinite at 0 and 1.
    if (x <= 0.0)
        return 0.0;
    if (x >= 1.0)
        return 1.0;
    const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) +
                                  a * std::log(x) + b * std::log1p(-x));
    if (x < (a + 1.0) / (a + b + 2.0))
        return front * betaFraction(a, b, x) / a;
    // Uses I_x(a, b) = 1 - I_(1-x)(b, a), which brings the argument back into the fast range. For
    // a = b = 1 and x = 0.5: front 0.25, fraction 2, result 0.5.
    return 1.0 - front * betaFraction(b, a, 1.0 - x) / b;
}

} // namespace

double fSurvival(double f, double d1, double d2)
{
    // The negated comparison rejects NaN degrees of freedom too.
    if (!(d1 > 0.0) || !(d2 > 0.0))
        return NAN;
    if (!(f > 0.0))
        return 1.0;
    return incompleteBeta(d2 / 2.0, d1 / 2.0, d2 / (d2 + d1 * f));
}

double chiSquareSurvival(double chi2, double dof)
{
    if (!(dof > 0.0))
        return NAN;
    if (!(chi2 > 0.0))
        return 1.0;
    const double a = dof / 2.0, x = chi2 / 2.0;
    // Each branch meets the range its expansion relies on. With chi2 = 4 and dof = 2, a = 1 and x
    // = 2, so the fraction is used and gives e^-2 = 0.135.
    return x < a + 1.0 ? 1.0 - lowerSeries(a, x) : upperFraction(a, x);
}

double chiSquareQuantile(double p, double dof)
{
    if (!(p > 0.0 && p < 1.0) || !(dof > 0.0))
        return NAN;
    double lo = 0.0, hi = dof + 10.0;
    // Doubles hi until the survival there is at most p, so the root lies between lo and hi. For
    // dof = 2 and p = 0.001, hi goes from 12 to 24 around the root 13.8.
    while (chiSquareSurvival(hi, dof) > p)
        hi *= 2.0;
    for (int i = 0; i < 200 && lo < hi; ++i) {
        const double mid = 0.5 * (lo + hi);
        // When no double lies between lo and hi, the midpoint rounds to one of them and halving
        // can gain nothing more.
        if (mid == lo || mid == hi)
            break;
        (chiSquareSurvival(mid, dof) > p ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

} // namespace analysis
