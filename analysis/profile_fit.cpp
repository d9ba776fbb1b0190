// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/profile_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "analysis/distributions.h"
#include "analysis/statistics.h"

namespace analysis {

namespace {

// The runs `pick` of `profiles` at the radii `keep`, run by run.
std::vector<double> valuesAt(const std::vector<const std::vector<double> *> &profiles,
                             std::span<const size_t> pick, std::span<const size_t> keep)
{
    // The layout is one row per run and one column per kept radius, which is what
    // profileCovariance reads with p = keep.size().
    std::vector<double> values;
    values.reserve(pick.size() * keep.size());
    for (const size_t i : pick)
        for (const size_t k : keep)
            values.push_back((*profiles[i])[k]);
    return values;
}

// The generalised least-squares fit of the runs `pick` at the radii `keep`.
std::optional<ProfileFit> fitRuns(const std::vector<const std::vector<double> *> &profiles,
                                  std::span<const size_t> pick, std::span<const size_t> keep,
                                  std::span<const double> r)
{
    // Mean, sd and shrinkage are all estimated afresh from the picked runs, so a jackknife refit
    // carries nothing over from the runs left out.
    const auto c = profileCovariance(valuesAt(profiles, pick, keep), keep.size());
    if (!c)
        return std::nullopt;
    std::vector<double> radii;
    for (const size_t k : keep)
        radii.push_back(r[k]);
    return fitProfileCovariance(radii, c->mean, c->covariance);
}

} // namespace

// values holds one row of p radii per run. The off-diagonal correlations are shrunk towards zero
// by an amount estimated from their own scatter, which steadies the matrix when runs are few. Both
// matrices returned are covariances of the mean, not of a single run.
std::optional<ProfileCovariance> profileCovariance(std::span<const double> values, size_t p)
{
    // p is tested first because the remainder and quotient divide by it; two runs are the least
    // that give a sample sd.
    if (p == 0 || values.size() % p != 0 || values.size() / p < 2)
        return std::nullopt;
    const size_t n = values.size() / p;
    const double dn = static_cast<double>(n);
    ProfileCovariance out;
    out.mean.assign(p, 0.0);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < p; ++j)
            out.mean[j] += values[i * p + j];
    for (double &m : out.mean)
        m /= dn;
    // Each run standardized by the sample sd at each radius.
    std::vector<double> sd(p, 0.0), y(values.size());
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < p; ++j) {
            const double d = values[i * p + j] - out.mean[j];
            sd[j] += d * d;
        }
    for (double &v : sd) {
        v = std::sqrt(v / (dn - 1.0));
        // A radius with the same value in every run has no spread, and standardizing would divide
        // by zero.
        if (!(v > 0.0) || !std::isfinite(v))
            return std::nullopt;
    }
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < p; ++j)
            y[i * p + j] = (values[i * p + j] - out.mean[j]) / sd[j];
    // The sample correlations and the estimated variance of each.
    std::vector<double> r(p * p, 0.0);
    double variances = 0.0, squares = 0.0;
    for (size_t a = 0; a < p; ++a)
        for (size_t b = a + 1; b < p; ++b) {
            double w = 0.0;
            for (size_t i = 0; i < n; ++i)
                w += y[i * p + a] * y[i * p + b];
            w /= dn;
            double scatter = 0.0;
            for (size_t i = 0; i < n; ++i) {
                const double d = y[i * p + a] * y[i * p + b] - w;
                scatter += d * d;
            }
            // y was scaled with the n - 1 sd but w is averaged over n, so n / (n - 1) restores the
            // sample correlation. Two runs with values 1 and 3 at both radii have y = -0.707 and
            // 0.707, w = 0.5 and r = 1.
            r[a * p + b] = r[b * p + a] = dn / (dn - 1.0) * w;
            variances += dn / ((dn - 1.0) * (dn - 1.0) * (dn - 1.0)) * scatter;
            squares += r[a * p + b] * r[a * p + b];
        }
    // The share of the squared correlations that sampling noise explains: variances = 0.3 and
    // squares = 1.2 give 0.25, so each correlation keeps 75%. With no correlation at all, or a
    // single radius, it is 1.
    out.shrinkage = squares > 0.0 ? std::clamp(variances / squares, 0.0, 1.0) : 1.0;
    out.covariance.assign(p * p, 0.0);
    out.sample.assign(p * p, 0.0);
    for (size_t a = 0; a < p; ++a)
        for (size_t b = 0; b < p; ++b) {
            // The diagonal is left unshrunk, so each radius keeps its own variance; dividing by dn
            // turns the spread of runs into the error of their mean.
            out.covariance[a * p + b] =
                (a == b ? 1.0 : (1.0 - out.shrinkage) * r[a * p + b]) * sd[a] * sd[b] / dn;
            out.sample[a * p + b] = (a == b ? 1.0 : r[a * p + b]) * sd[a] * sd[b] / dn;
        }
    return out;
}

// Fills the summary in stages and returns early when a stage can't go on, leaving the earlier
// fields valid: radii and run count, then mean and se, then the fit with its systematic, the test,
// and last the jackknife. A fitProblem means there is no fit; a fitWarning comes with a fit that
// is kept.
ProfileSummary summarizeProfile(std::span<const Measures> runs, std::span<const double> maxDistance,
                                int64_t count, int32_t radius, const FitRange &range)
{
    // Profiles at the geometry's radii; a run without one counts as missing.
    ProfileSummary p;
    p.r = profileRadii(count, radius);
    std::vector<const std::vector<double> *> profiles;
    double nearest = INFINITY; // the smallest max_distance of a run with a profile
    for (size_t i = 0; i < runs.size(); ++i)
        if (const Measures &m = runs[i];
            m.densityProfile && !p.r.empty() && m.densityProfile->size() == p.r.size()) {
            // The pointers refer into runs, so the profiles are not copied and runs must stay
            // unchanged during the call.
            profiles.push_back(&*m.densityProfile);
            if (i < maxDistance.size())
                nearest = std::min(nearest, maxDistance[i]);
        }
    p.n = profiles.size();
    if (p.n == 0)
        return p;
    // The mean and its error at every radius; the fit over those in range.
    std::vector<size_t> keep, runsInOrder(p.n);
    for (size_t k = 0; k < p.r.size(); ++k) {
        // The range is given in disc radii, while p.r is in px.
        const double inRadii = p.r[k] / radius;
        if (inRadii >= range.min && inRadii <= range.max)
            keep.push_back(k);
    }
    for (size_t i = 0; i < p.n; ++i)
        runsInOrder[i] = i;
    std::vector<std::optional<double>> values(p.n);
    for (size_t k = 0; k < p.r.size(); ++k) {
        for (size_t i = 0; i < p.n; ++i)
            values[i] = (*profiles[i])[k];
        const Statistics s = describe(values);
        p.mean.push_back(*s.mean);
        p.se.push_back(s.se);
    }
    p.range = range;
    if (!keep.empty()) {
        p.rMin = p.r[keep.front()];
        p.rMax = p.r[keep.back()];
    }
    const auto px = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.4g px", v);
        return std::string(text);
    };
    // A fit is of the clusters, or it is none: never a number from radii
    // that leave them, or from too few runs to weigh the radii.
    if (keep.size() < 4) {
        p.fitProblem = "only " + std::to_string(keep.size()) +
                       " profile radii lie in the fit range; a fit needs 4";
        return p;
    }
    // rMax is set here, since at least four radii were kept. One run too small for the outermost
    // radius is enough to refuse the fit.
    if (*p.rMax > nearest) {
        size_t outside = 0;
        for (size_t i = 0; i < runs.size() && i < maxDistance.size(); ++i)
            outside += runs[i].densityProfile && maxDistance[i] < *p.rMax;
        p.fitProblem = "the fitted radii reach " + px(*p.rMax) + ", beyond the max_distance of " +
                       std::to_string(outside) + " of " + std::to_string(p.n) +
                       " runs (the smallest " + px(nearest) +
                       "): the profile there is outside the cluster; narrow --fit-range";
        return p;
    }
    if (p.n < kMinProfileFitRuns) {
        p.fitProblem = "only " + std::to_string(p.n) + (p.n == 1 ? " run carries" : " runs carry") +
                       " a density profile; the fit weighs the radii by their covariance over "
                       "the runs and needs " +
                       std::to_string(kMinProfileFitRuns);
        return p;
    }
    const std::vector<double> inRange = valuesAt(profiles, runsInOrder, keep);
    const auto covariance = profileCovariance(inRange, keep.size());
    std::vector<double> radii;
    for (const size_t k : keep)
        radii.push_back(p.r[k]);
    if (covariance) {
        p.shrinkage = covariance->shrinkage;
        p.fit = fitProfileCovariance(radii, covariance->mean, covariance->covariance);
        // The systematic: the same fit over a family of narrower ranges.
        std::vector<std::optional<double>> gammas;
        const size_t m = keep.size();
        for (size_t in = 0; in <= kSysTrim; ++in)
            for (size_t outer = 0; outer <= kSysTrim; ++outer) {
                // This also guards the unsigned subtraction below, which would wrap if the trims
                // exceeded m. The pair 0, 0 is the untrimmed range, so it belongs to the family.
                if (m < in + outer + kSysMinRadii)
                    continue;
                const size_t size = m - in - outer;
                std::vector<double> rs(radii.begin() + in, radii.begin() + in + size),
                    mean(covariance->mean.begin() + in, covariance->mean.begin() + in + size),
                    c(size * size);
                for (size_t i = 0; i < size; ++i)
                    for (size_t j = 0; j < size; ++j)
                        c[i * size + j] = covariance->covariance[(in + i) * m + in + j];
                if (const auto f = fitProfileCovariance(rs, mean, c))
                    gammas.push_back(f->gamma);
            }
        const Statistics spread = describe(gammas);
        // Half the spread of gamma over the ranges that could be fitted: 1.0, 1.1 and 1.2 give
        // 0.1. A single value has no spread to report.
        if (spread.n >= 2)
            p.gammaSys = (*spread.max - *spread.min) / 2.0;
    }
    if (!p.fit) {
        p.fitProblem = covariance ? "no gamma in (0, 5] fits the profile over the fit range (flat "
                                    "or rising?)"
                                  : "some fitted radius has the same profile in every run, so "
                                    "the covariance cannot weigh it";
        return p;
    }

    // The test: the same fit weighed by the runs' own covariance, unshrunk.
    const size_t k = keep.size() - 3;
    // A sample covariance from n runs has rank at most n - 1, so without more runs than radii it
    // can't be inverted and there is no test.
    if (p.n > keep.size())
        if (const auto f = fitProfileCovariance(radii, covariance->mean, covariance->sample)) {
            // Multiplying by k undoes the division in chi2Dof and gives back the full chi-square,
            // which is T^2 here.
            const double n = static_cast<double>(p.n), t2 = *f->chi2Dof * static_cast<double>(k);
            // Scales T^2 to an F value on k and n - k degrees of freedom: n = 20 and k = 5 give 15
            // / 95, so T^2 = 19 becomes F = 3.
            const double ratio =
                (n - static_cast<double>(k)) / ((n - 1.0) * static_cast<double>(k));
            p.test = FitTest{
                t2, k, p.n - k,
                fSurvival(ratio * t2, static_cast<double>(k), static_cast<double>(p.n - k))};
        }
    if (p.test && p.test->p < kFitTestLevel) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the profile fit fails its test: p = %.2g (Hotelling's T^2 = %.4g on %zu "
                      "and %zu degrees of freedom)",
                      p.test->p, p.test->t2, p.test->dof1, p.test->dof2);
        p.fitWarning = std::string(text) +
                       ": the mean profile departs from rho0 + A r^-gamma over the fitted radii";
    }

    // Neighbouring radii of one run correlate, so the fit's own errors, from
    // a covariance estimated over few runs and shrunk, understate: the
    // jackknife repeats the whole fit without each group of runs.
    const size_t groups = std::min(p.n, kJackknifeGroups);
    std::vector<std::optional<double>> rho0, A, gamma;
    std::vector<size_t> pick;
    for (size_t g = 0; g < groups; ++g) {
        // The integer bounds cut the runs into consecutive groups that cover each run once and
        // differ in size by at most one: 25 runs in 10 groups start 0-2, 2-5, 5-7.
        const size_t from = g * p.n / groups, to = (g + 1) * p.n / groups;
        pick.clear();
        for (size_t i = 0; i < p.n; ++i)
            if (i < from || i >= to)
                pick.push_back(i);
        if (const auto fit = fitRuns(profiles, pick, keep, p.r)) {
            rho0.push_back(fit->rho0);
            A.push_back(fit->A);
            gamma.push_back(fit->gamma);
        }
    }
    p.jackknife.groups = groups;
    // The three vectors grow together, so the length of one counts the fits that succeeded.
    p.jackknife.failed = groups - gamma.size();
    // One failed refit withholds all the errors, because the formula below assumes a value from
    // every group.
    if (p.jackknife.failed > 0) {
        const std::string without =
            "the profile fit fails without the runs of " + std::to_string(p.jackknife.failed) + " of " +
            std::to_string(groups) + (groups == p.n ? " runs left out in turn" : " groups") +
            ", so its parameters have no jackknife error";
        // Joined to a warning the test may already have left, so neither is lost.
        p.fitWarning += (p.fitWarning.empty() ? "" : "; ") + without;
        return p;
    }
    const auto jackknifeSe = [&](const std::vector<std::optional<double>> &values) {
        const Statistics s = describe(values);
        const double G = static_cast<double>(groups);
        // The jackknife error is sqrt((G - 1) / G * sum of squared deviations); as sd already
        // divides that sum by G - 1, the factor becomes (G - 1) / sqrt(G). G = 10 and sd = 0.02
        // give about 0.057.
        return s.sd ? std::optional(*s.sd * (G - 1.0) / std::sqrt(G)) : std::nullopt;
    };
    p.jackknife.rho0Se = jackknifeSe(rho0);
    p.jackknife.ASe = jackknifeSe(A);
    p.jackknife.gammaSe = jackknifeSe(gamma);
    return p;
}

} // namespace analysis
