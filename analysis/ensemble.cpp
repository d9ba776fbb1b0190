#include "analysis/ensemble.h"

#include <algorithm>
#include <cmath>

#include "analysis/record.h"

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
    out.dMassRadiusSe = column([](const Measures &m) { return m.dMassRadiusSe; });
    out.dGrowth = column([](const Measures &m) { return m.dGrowth; });
    out.dGrowthSe = column([](const Measures &m) { return m.dGrowthSe; });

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

void appendStatistics(std::string &json, std::string_view key, const Statistics &s)
{
    appendKey(json, key);
    json += "{\"n\": " + std::to_string(s.n) + ", \"mean\": ";
    appendNumber(json, s.mean);
    json += ", \"sd\": ";
    appendNumber(json, s.sd);
    json += ", \"se\": ";
    appendNumber(json, s.se);
    json += ", \"min\": ";
    appendNumber(json, s.min);
    json += ", \"max\": ";
    appendNumber(json, s.max);
    json += '}';
}

void appendMeasureSummary(std::string &json, const MeasureSummary &summary)
{
    appendStatistics(json, key::rg, summary.rg);
    appendStatistics(json, key::dMassRadius, summary.dMassRadius);
    appendStatistics(json, key::dMassRadiusSe, summary.dMassRadiusSe);
    appendStatistics(json, key::dGrowth, summary.dGrowth);
    appendStatistics(json, key::dGrowthSe, summary.dGrowthSe);

    const ProfileSummary &p = summary.profile;
    appendKey(json, key::densityProfile);
    json += "{\"n\": " + std::to_string(p.n) + ", \"r\": ";
    appendNumbers(json, p.r);
    json += ", \"mean\": ";
    appendNumbers(json, p.mean);
    json += ", \"se\": [";
    for (size_t k = 0; k < p.se.size(); ++k) {
        json += k ? ", " : "";
        appendNumber(json, p.se[k]);
    }
    json += "]}";

    appendKey(json, key::profileFit);
    if (!p.fit) {
        json += "null";
        return;
    }
    const std::pair<std::string_view, double> members[] = {
        {"rho0", p.fit->rho0}, {"rho0_se", p.fit->rho0Se}, {"A", p.fit->A},
        {"A_se", p.fit->ASe},  {"gamma", p.fit->gamma},    {"gamma_se", p.fit->gammaSe}};
    json += '{';
    for (size_t i = 0; i < std::size(members); ++i) {
        json += i ? ", \"" : "\"";
        json += members[i].first;
        json += "\": ";
        appendNumber(json, members[i].second);
    }
    json += '}';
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
