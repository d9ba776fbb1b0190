// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/extrapolation.h"

#include <cmath>
#include <cstdio>

#include "analysis/fit.h"
#include "analysis/split_mix.h"
#include "analysis/statistics.h"

namespace analysis {

namespace {

// Fits a power-law approach to a limiting slope and estimates how far the fitted parameters
// scatter. For a trial omega the model is linear, so the other parameters come from a closed form
// and only omega is searched, first on this grid and then by a golden-section step. The
// extrapolation reduces each geometry's runs to a mean and standard error, fits those against both
// count and radius, then repeats the fits on resampled means. The resampling must follow the
// original fits, since only those that succeeded are repeated.
constexpr int kOmegaGrid = 400;

// The best dInfinity and a at one omega, and their chi-square.
std::optional<ApproachFit> fitAt(double omega, std::span<const double> x, std::span<const double> y,
                                 std::span<const double> se, bool dFree)
{
    // y = d - a t with t = x^-omega: weighted least squares in (d, a).
    double sw = 0, st = 0, stt = 0, sy = 0, sty = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        // Every se must be positive, or the weight is infinite; extrapolate checks this before it
        // fits.
        const double w = 1.0 / (se[i] * se[i]);
        const double t = std::pow(x[i], -omega);
        sw += w;
        st += w * t;
        stt += w * t * t;
        sy += w * y[i];
        sty += w * t * y[i];
    }
    ApproachFit f;
    f.omega = omega;
    if (dFree) {
        const double det = sw * stt - st * st;
        // The determinant vanishes when t is the same at every point, for instance when all x are
        // equal; d and a cannot then be told apart.
        if (!(std::abs(det) > 1e-300))
            return std::nullopt;
        f.dInfinity = (stt * sy - st * sty) / det;
        f.a = (st * sy - sw * sty) / det;
    } else {
        if (!(stt > 0))
            return std::nullopt;
        // f.dInfinity keeps its default of 2 here, and the residuals below read it from there.
        f.a = (2.0 * st - sty) / stt; // 2 - y = a t
    }
    for (size_t i = 0; i < x.size(); ++i) {
        const double r = (y[i] - (f.dInfinity - f.a * std::pow(x[i], -omega))) / se[i];
        f.chi2 += r * r;
    }
    // An overflow or NaN counts as no fit, so it can never become the best chi-square in the
    // search.
    if (!std::isfinite(f.chi2))
        return std::nullopt;
    return f;
}

// Sample sd of the values, or none from fewer than two.
std::optional<double> sdOf(const std::vector<std::optional<double>> &values)
{
    return describe(values).sd;
}

} // namespace

std::optional<double> sharedSlopeRadius(const MeasureSummary &summary, size_t runs)
{
    std::optional<double> r;
    // The count must equal runs exactly. With 5 runs and radii 10, 20 and 40 reached by 5, 5 and 3
    // of them, the result is 20.
    for (const CurveSummary &c : summary.curves[&Measures::localSlopeMassRadius])
        if (c.s.n == runs && c.s.mean && (!r || c.x > *r))
            r = c.x;
    return r;
}

std::optional<ApproachFit> fitApproach(std::span<const double> x, std::span<const double> y,
                                       std::span<const double> se, bool dFree)
{
    const size_t parameters = dFree ? 3 : 2;
    // Requires at least one degree of freedom: four points with dInfinity free, three with it
    // held.
    if (x.size() <= parameters)
        return std::nullopt;
    const auto omegaAt = [](double k) {
        // Spaces omega evenly in its logarithm: k = 0 gives 0.01, k = 399 gives 4, and each step
        // is about 1.5 percent larger than the last.
        return kOmegaLeast * std::pow(kOmegaMost / kOmegaLeast, k / (kOmegaGrid - 1));
    };
    std::optional<ApproachFit> best;
    int bestK = -1;
    for (int k = 0; k < kOmegaGrid; ++k)
        if (const auto f = fitAt(omegaAt(k), x, y, se, dFree);
            f && (!best || f->chi2 < best->chi2)) {
            best = f;
            bestK = k;
        }
    // At an end of the grid the minimum may lie beyond it: no omega is pinned.
    if (!best || bestK == 0 || bestK == kOmegaGrid - 1)
        return std::nullopt;
    // Refined between the neighbours of the best grid point.
    const double omega = goldenMinimum(
        [&](double w) {
            const auto f = fitAt(w, x, y, se, dFree);
            // Infinity makes an omega without a fit lose every comparison in the minimisation.
            return f ? f->chi2 : INFINITY;
        },
        omegaAt(bestK - 1), omegaAt(bestK + 1));
    // The refined omega is taken only if it is no worse than the grid point, so refining cannot
    // raise chi-square.
    if (const auto f = fitAt(omega, x, y, se, dFree); f && f->chi2 <= best->chi2)
        best = f;
    best->dof = x.size() - parameters;
    return best;
}

Extrapolation extrapolate(std::span<const SweepSlopes> points)
{
    Extrapolation e;
    const auto number = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6g", v);
        return std::string(text);
    };
    // This return and the one in the loop below leave all three fits empty and samples at 0, with
    // the reason in problem.
    if (points.size() < kMinFreePoints) {
        e.problem = "only " + std::to_string(points.size()) +
                    " counts have a local slope in every run; the fit of D_loc = D_inf - a "
                    "N^-omega needs " +
                    std::to_string(kMinFreePoints);
        return e;
    }
    std::vector<double> n, r, mean, se;
    for (const SweepSlopes &p : points) {
        std::vector<std::optional<double>> values(p.slopes.begin(), p.slopes.end());
        const Statistics s = describe(values);
        // Runs that all agree have a standard error of 0, which would give an infinite weight.
        if (p.slopes.size() < kMinPointRuns || !s.se || !(*s.se > 0)) {
            e.problem = "the local slope at N = " + number(p.count) + " comes from " +
                        std::to_string(p.slopes.size()) +
                        (p.slopes.size() < kMinPointRuns ? (p.slopes.size() == 1 ? " run" : " runs")
                                                         : " runs that all agree") +
                        ", so it has no standard error to weigh it by";
            return e;
        }
        n.push_back(p.count);
        r.push_back(p.r);
        mean.push_back(*s.mean);
        se.push_back(*s.se);
    }
    e.free = fitApproach(n, mean, se, true);
    e.fixedN = fitApproach(n, mean, se, false);
    e.fixedR = fitApproach(r, mean, se, false);
    // Only the free fit sets a problem here; the fits with the limit held at 2 may still exist and
    // are resampled all the same.
    if (!e.free)
        e.problem = "no omega in [" + number(kOmegaLeast) + ", " + number(kOmegaMost) +
                    "] fits D_loc = D_inf - a N^-omega to the local slopes (do they rise with N?)";

    SplitMix random(kExtrapolationSeed);
    std::vector<std::optional<double>> dInf, omega, omegaFixed, omegaR;
    std::vector<double> resampled(points.size());
    for (int b = 0; b < kExtrapolationSamples; ++b) {
        // The draws depend on the order of points and of runs within them, so reordering the input
        // can change the errors. One set of resampled means serves all three fits, against n or r.
        for (size_t i = 0; i < points.size(); ++i) {
            const std::vector<double> &runs = points[i].slopes;
            double sum = 0;
            for (size_t k = 0; k < runs.size(); ++k)
                sum += runs[random.below(runs.size())];
            resampled[i] = sum / static_cast<double>(runs.size());
        }
        // A resample whose fit fails is left out, so the vectors can end up shorter than the
        // number of resamples.
        if (e.free)
            if (const auto f = fitApproach(n, resampled, se, true)) {
                dInf.push_back(f->dInfinity);
                omega.push_back(f->omega);
            }
        if (e.fixedN)
            if (const auto f = fitApproach(n, resampled, se, false))
                omegaFixed.push_back(f->omega);
        if (e.fixedR)
            if (const auto f = fitApproach(r, resampled, se, false))
                omegaR.push_back(f->omega);
    }
    // Counts the resamples drawn, not the fits that succeeded; with fewer than two successes the
    // standard error stays empty.
    e.samples = kExtrapolationSamples;
    if (e.free) {
        e.dInfinitySe = sdOf(dInf);
        e.omegaSe = sdOf(omega);
    }
    if (e.fixedN)
        e.omegaFixedSe = sdOf(omegaFixed);
    if (e.fixedR)
        e.omegaRSe = sdOf(omegaR);
    return e;
}

} // namespace analysis
