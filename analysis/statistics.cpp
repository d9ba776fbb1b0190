// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/statistics.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace analysis {

namespace {

// Standard deviation and standard error from n values' sum of squared deviations.
void spread(Statistics &s, double squares)
{
    // One value has no spread: n - 1 would be 0, so sd and se stay empty.
    if (s.n < 2)
        return;
    // For 2, 4 and 6 the squares sum to 8, giving sd = sqrt(8 / 2) = 2 and se = 2 / sqrt(3), about
    // 1.155.
    s.sd = std::sqrt(squares / static_cast<double>(s.n - 1));
    s.se = *s.sd / std::sqrt(static_cast<double>(s.n));
}

} // namespace

Statistics describe(std::span<const std::optional<double>> values)
{
    Statistics s;
    double sum = 0.0;
    for (const auto &v : values) {
        // Missing values are left out of n as well as the sum, so they do not pull the mean
        // towards zero.
        if (!v)
            continue;
        ++s.n;
        sum += *v;
        s.min = s.min ? std::min(*s.min, *v) : *v;
        s.max = s.max ? std::max(*s.max, *v) : *v;
    }
    // With nothing present, n is 0 and the other members stay empty; this also avoids dividing by
    // zero.
    if (s.n == 0)
        return s;
    const double mean = sum / static_cast<double>(s.n);
    double squares = 0.0;
    // A second pass, since the deviations need the finished mean.
    for (const auto &v : values)
        if (v)
            squares += (*v - mean) * (*v - mean);
    s.mean = mean;
    spread(s, squares);
    return s;
}

// The mean curve over runs, at each x in ascending order; each point's sum
// runs in the order of the runs.
std::vector<CurveSummary> meanCurve(std::span<const Measures> runs, CurveMember curve)
{
    // Points are grouped by exactly equal x, so values differing in the last bit form separate
    // points. The map supplies the ascending order.
    std::map<double, std::vector<std::optional<double>>> byX;
    for (const Measures &m : runs)
        for (const CurvePoint &p : m.*curve)
            byX[p.x].push_back(p.y);
    std::vector<CurveSummary> out;
    for (const auto &[x, values] : byX)
        out.push_back({x, describe(values)});
    return out;
}

std::vector<ZoneSummary> meanBins(std::span<const Measures> runs, BinsMember bins)
{
    // Keyed by both bounds: bins with the same nMin but different nMax stay apart, and the output
    // is sorted by nMin, then nMax.
    std::map<std::pair<int64_t, int64_t>,
             std::pair<std::vector<std::optional<double>>, std::vector<std::optional<double>>>>
        byBin;
    for (const Measures &m : runs)
        for (const ZoneBin &b : m.*bins) {
            auto &[means, sds] = byBin[{b.nMin, b.nMax}];
            means.push_back(b.mean);
            sds.push_back(b.sd);
        }
    std::vector<ZoneSummary> out;
    // Of the sds just their mean is kept: runs with sds 1 and 3 give 2.
    for (const auto &[bin, values] : byBin)
        out.push_back(
            {bin.first, bin.second, describe(values.first), describe(values.second).mean});
    return out;
}

Statistics describeMember(std::span<const Measures> runs, NumberMember member)
{
    std::vector<std::optional<double>> values;
    values.reserve(runs.size());
    for (const Measures &m : runs)
        values.push_back(std::visit(
            [&](auto of) -> std::optional<double> {
                const auto &v = m.*of;
                // Must be if constexpr, because the other branch dereferences v and would not
                // compile for a plain double. Counts are converted to double, exact up to 2^53.
                if constexpr (std::is_same_v<std::decay_t<decltype(v)>, double>)
                    return v;
                else
                    return v ? std::optional<double>(static_cast<double>(*v)) : std::nullopt;
            },
            member));
    return describe(values);
}

GyrationSummary describeGyration(std::span<const Measures> runs, GyrationMember gyration)
{
    std::vector<std::optional<double>> lambda1, lambda2, asphericity;
    for (const Measures &m : runs) {
        const std::optional<Gyration> &g = m.*gyration;
        lambda1.push_back(g ? std::optional(g->lambda1) : std::nullopt);
        lambda2.push_back(g ? std::optional(g->lambda2) : std::nullopt);
        // asphericity is itself optional, so it can be missing in a run that has both lambdas, and
        // its n may be smaller than theirs.
        asphericity.push_back(g ? g->asphericity : std::nullopt);
    }
    return {describe(lambda1), describe(lambda2), describe(asphericity)};
}

} // namespace analysis
