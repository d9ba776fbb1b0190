// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/ensemble.h"

#include <algorithm>
#include <cmath>

namespace analysis {

namespace {

// Standard deviation and standard error from n values' sum of squared deviations.
void spread(Statistics &s, double squares)
{
    if (s.n < 2)
        return;
    s.sd = std::sqrt(squares / static_cast<double>(s.n - 1));
    s.se = *s.sd / std::sqrt(static_cast<double>(s.n));
}

// splitmix64: a small generator whose output is the same everywhere, unlike
// the standard library's distributions.
class SplitMix {
public:
    explicit SplitMix(uint64_t seed) : m_state(seed) {}
    uint64_t next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A draw from 0..n-1: next() mod n (its bias, n / 2^64, is far below
    // anything a resample can show).
    size_t below(size_t n) { return static_cast<size_t>(next() % n); }

private:
    uint64_t m_state;
};

// The mean profile and its standard error at the radii `keep` of the runs
// `pick` of `profiles`, and its fit.
std::optional<ProfileFit> fitRuns(const std::vector<const std::vector<double> *> &profiles,
                                  std::span<const size_t> pick, std::span<const size_t> keep,
                                  std::span<const double> r, std::vector<double> *meanOut,
                                  std::vector<std::optional<double>> *seOut)
{
    std::vector<std::optional<double>> values(pick.size());
    std::vector<double> radii, mean, errors;
    for (const size_t k : keep) {
        for (size_t i = 0; i < pick.size(); ++i)
            values[i] = (*profiles[pick[i]])[k];
        const Statistics s = describe(values);
        radii.push_back(r[k]);
        mean.push_back(*s.mean);
        errors.push_back(s.se.value_or(0.0)); // one run: no se, an unweighted fit
        if (meanOut) {
            meanOut->push_back(*s.mean);
            seOut->push_back(s.se);
        }
    }
    return fitProfile(radii, mean, errors);
}

std::optional<double> sampleSd(const std::vector<std::optional<double>> &values)
{
    return describe(values).sd;
}

// The mean curve over runs, at each x in ascending order; each point's sum
// runs in the order of the runs.
std::vector<CurveSummary> meanCurve(std::span<const Measures> runs,
                                    std::vector<CurvePoint> Measures::*curve)
{
    std::map<double, std::vector<std::optional<double>>> byX;
    for (const Measures &m : runs)
        for (const CurvePoint &p : m.*curve)
            byX[p.x].push_back(p.y);
    std::vector<CurveSummary> out;
    for (const auto &[x, values] : byX)
        out.push_back({x, describe(values)});
    return out;
}

std::vector<ZoneSummary> meanZone(std::span<const Measures> runs)
{
    std::map<std::pair<int64_t, int64_t>,
             std::pair<std::vector<std::optional<double>>, std::vector<std::optional<double>>>>
        byBin;
    for (const Measures &m : runs)
        for (const ZoneBin &b : m.activeZone) {
            auto &[means, sds] = byBin[{b.nMin, b.nMax}];
            means.push_back(b.mean);
            sds.push_back(b.sd);
        }
    std::vector<ZoneSummary> out;
    for (const auto &[bin, values] : byBin)
        out.push_back(
            {bin.first, bin.second, describe(values.first), describe(values.second).mean});
    return out;
}

} // namespace

Statistics describe(std::span<const std::optional<double>> values)
{
    Statistics s;
    double sum = 0.0;
    for (const auto &v : values) {
        if (!v)
            continue;
        ++s.n;
        sum += *v;
        s.min = s.min ? std::min(*s.min, *v) : *v;
        s.max = s.max ? std::max(*s.max, *v) : *v;
    }
    if (s.n == 0)
        return s;
    const double mean = sum / static_cast<double>(s.n);
    double squares = 0.0;
    for (const auto &v : values)
        if (v)
            squares += (*v - mean) * (*v - mean);
    s.mean = mean;
    spread(s, squares);
    return s;
}

MeasureSummary summarizeMeasures(std::span<const Measures> runs, int32_t radius,
                                 const FitRange &range)
{
    MeasureSummary out;
    const auto column = [&](auto field) {
        std::vector<std::optional<double>> values;
        values.reserve(runs.size());
        for (const Measures &m : runs)
            values.push_back(field(m));
        return describe(values);
    };
    out.rg = column([](const Measures &m) -> std::optional<double> { return m.rg; });
    out.dMassRadius = column([](const Measures &m) { return m.dMassRadius; });
    out.dMassRadiusFitSe = column([](const Measures &m) { return m.dMassRadiusFitSe; });
    out.dGrowth = column([](const Measures &m) { return m.dGrowth; });
    out.dGrowthFitSe = column([](const Measures &m) { return m.dGrowthFitSe; });
    const auto count = [](std::optional<int64_t> v) {
        return v ? std::optional<double>(static_cast<double>(*v)) : std::nullopt;
    };
    out.overlaps = column([&](const Measures &m) { return count(m.overlaps); });
    out.deepOverlaps = column([&](const Measures &m) { return count(m.deepOverlaps); });
    out.localSlopeMassRadius = meanCurve(runs, &Measures::localSlopeMassRadius);
    out.localSlopeGrowth = meanCurve(runs, &Measures::localSlopeGrowth);
    out.rgCurve = meanCurve(runs, &Measures::rgCurve);
    out.correlation = meanCurve(runs, &Measures::correlation);
    out.activeZone = meanZone(runs);
    out.activeWidth = meanCurve(runs, &Measures::activeWidth);
    out.lacunarity = meanCurve(runs, &Measures::lacunarity);
    out.lambda1 = column([](const Measures &m) {
        return m.gyration ? std::optional(m.gyration->lambda1) : std::nullopt;
    });
    out.lambda2 = column([](const Measures &m) {
        return m.gyration ? std::optional(m.gyration->lambda2) : std::nullopt;
    });
    out.asphericity = column(
        [](const Measures &m) { return m.gyration ? m.gyration->asphericity : std::nullopt; });
    out.boxDimension = column([](const Measures &m) { return m.boxDimension; });
    out.boxDimensionFitSe = column([](const Measures &m) { return m.boxDimensionFitSe; });

    // Profiles at the entry's radii; a run without one counts as missing.
    ProfileSummary &p = out.profile;
    p.r = profileRadii(radius);
    std::vector<const std::vector<double> *> profiles;
    for (const Measures &m : runs)
        if (m.densityProfile && !p.r.empty() && m.densityProfile->size() == p.r.size())
            profiles.push_back(&*m.densityProfile);
    p.n = profiles.size();
    if (p.n == 0)
        return out;
    // The mean and its error at every radius; the fit over those in range.
    std::vector<size_t> all(p.r.size()), keep, runsInOrder(p.n);
    for (size_t k = 0; k < p.r.size(); ++k) {
        all[k] = k;
        const double inRadii = p.r[k] / radius;
        if (inRadii >= range.min && inRadii <= range.max)
            keep.push_back(k);
    }
    for (size_t i = 0; i < p.n; ++i)
        runsInOrder[i] = i;
    fitRuns(profiles, runsInOrder, all, p.r, &p.mean, &p.se);
    p.range = range;
    if (!keep.empty()) {
        p.rMin = p.r[keep.front()];
        p.rMax = p.r[keep.back()];
    }
    p.fit = fitRuns(profiles, runsInOrder, keep, p.r, nullptr, nullptr);
    if (!p.fit || p.n < 2)
        return out;

    // Neighbouring radii of one run correlate, so the fit's own errors, from
    // weights that treat the points as independent, understate; resampling
    // runs keeps each run's profile whole.
    SplitMix random(kBootstrapSeed);
    std::vector<size_t> pick(p.n);
    std::vector<std::optional<double>> rho0, A, gamma;
    for (int b = 0; b < kBootstrapSamples; ++b) {
        for (size_t &i : pick)
            i = random.below(p.n);
        if (const auto fit = fitRuns(profiles, pick, keep, p.r, nullptr, nullptr)) {
            rho0.push_back(fit->rho0);
            A.push_back(fit->A);
            gamma.push_back(fit->gamma);
        }
    }
    p.bootstrap.fits = gamma.size();
    p.bootstrap.rho0Se = sampleSd(rho0);
    p.bootstrap.ASe = sampleSd(A);
    p.bootstrap.gammaSe = sampleSd(gamma);
    return out;
}

} // namespace analysis
