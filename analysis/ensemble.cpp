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

MeasureSummary summarizeMeasures(std::span<const Measures> runs, int32_t radius)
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
    std::vector<std::optional<double>> values(p.n);
    std::vector<double> errors;
    for (size_t k = 0; k < p.r.size(); ++k) {
        for (size_t i = 0; i < p.n; ++i)
            values[i] = (*profiles[i])[k];
        const Statistics s = describe(values);
        p.mean.push_back(*s.mean);
        p.se.push_back(s.se);
        errors.push_back(s.se.value_or(0.0)); // one run: no se, an unweighted fit
    }
    p.fit = fitProfile(p.r, p.mean, errors);
    return out;
}

void GrowthEnsemble::add(const LogLogCurve &growth)
{
    ++m_runs;
    for (size_t i = 0; i < growth.x.size(); ++i) {
        Running &r = m_rg[growth.y[i]];
        ++r.n;
        const double delta = growth.x[i] - r.mean;
        r.mean += delta / static_cast<double>(r.n);
        r.m2 += delta * (growth.x[i] - r.mean);
    }
}

MeanCurve GrowthEnsemble::rgBySize() const
{
    MeanCurve out;
    for (const auto &[n, r] : m_rg) {
        if (r.n != m_runs)
            continue;
        Statistics s;
        s.n = r.n;
        spread(s, r.m2);
        out.x.push_back(n);
        out.mean.push_back(r.mean);
        out.se.push_back(s.se);
    }
    return out;
}

} // namespace analysis
