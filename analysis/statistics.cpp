// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/statistics.h"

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

MeasureSummary summarizeMeasures(std::span<const Measures> runs,
                                 std::span<const double> maxDistance, int64_t count, int32_t radius,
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
    const auto asDouble = [](std::optional<int64_t> v) {
        return v ? std::optional<double>(static_cast<double>(*v)) : std::nullopt;
    };
    out.overlaps = column([&](const Measures &m) { return asDouble(m.overlaps); });
    out.deepOverlaps = column([&](const Measures &m) { return asDouble(m.deepOverlaps); });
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

    out.profile = summarizeProfile(runs, maxDistance, count, radius, range);
    return out;
}

} // namespace analysis
