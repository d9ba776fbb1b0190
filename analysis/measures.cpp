// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/measures.h"

#include "aggregation/entries.h"

#include <algorithm>
#include <cmath>

namespace analysis {

namespace {

double distance(const aggregation::TPERLE &disc)
{
    const double x = disc.X;
    const double y = disc.Y;
    return std::sqrt(x * x + y * y);
}

std::vector<double> distances(Discs discs)
{
    std::vector<double> out(discs.size());
    std::transform(discs.begin(), discs.end(), out.begin(), distance);
    return out;
}

// N(r) at each of the ascending radii from the centres' distances.
std::vector<double> countWithinDistances(std::span<const double> d, std::span<const double> radii)
{
    std::vector<double> counts(radii.size(), 0.0);
    for (const double di : d) {
        const auto k = std::lower_bound(radii.begin(), radii.end(), di) - radii.begin();
        if (k < static_cast<std::ptrdiff_t>(radii.size()))
            counts[static_cast<size_t>(k)] += 1.0;
    }
    for (size_t k = 1; k < counts.size(); ++k)
        counts[k] += counts[k - 1];
    return counts;
}

// How many different values `v` holds.
size_t distinctValues(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return static_cast<size_t>(std::unique(v.begin(), v.end()) - v.begin());
}

// A slope needs three different values on each axis: a cumulative count that
// has not moved across the radii (a few discs) carries no dimension, and its
// exact zero slope would read as D = 0 ± 0.
LogLogCurve logLogFit(std::vector<double> x, std::vector<double> y)
{
    if (distinctValues(x) < 3 || distinctValues(y) < 3)
        return LogLogCurve{std::move(x), std::move(y), std::nullopt};
    std::vector<double> lx(x.size()), ly(y.size());
    std::transform(x.begin(), x.end(), lx.begin(), [](double v) { return std::log(v); });
    std::transform(y.begin(), y.end(), ly.begin(), [](double v) { return std::log(v); });
    LogLogCurve curve{std::move(x), std::move(y), fitLine(lx, ly)};
    return curve;
}

LogLogCurve massRadiusFromDistances(std::span<const double> d, double maxD, int32_t radius)
{
    std::vector<double> radii = logSpacedRadii(4.0 * radius, maxD / 2.0);
    std::vector<double> counts = countWithinDistances(d, radii);
    return logLogFit(std::move(radii), std::move(counts));
}

std::vector<double> densityFromCounts(std::vector<double> counts, int32_t radius,
                                      std::span<const double> radii)
{
    const double area = static_cast<double>(radius) * radius;
    for (size_t k = 0; k < counts.size(); ++k)
        counts[k] = counts[k] * area / (radii[k] * radii[k]);
    return counts;
}

} // namespace

double maxDistance(Discs discs)
{
    double largest = 0.0;
    for (const auto &disc : discs)
        largest = std::max(largest, distance(disc));
    return largest;
}

double radiusOfGyration(Discs discs)
{
    if (discs.empty())
        return 0.0;
    double cx = 0.0, cy = 0.0;
    for (const auto &disc : discs) {
        cx += disc.X;
        cy += disc.Y;
    }
    const double n = static_cast<double>(discs.size());
    cx /= n;
    cy /= n;
    double sum = 0.0;
    for (const auto &disc : discs) {
        const double dx = disc.X - cx;
        const double dy = disc.Y - cy;
        sum += dx * dx + dy * dy;
    }
    return std::sqrt(sum / n);
}

std::vector<double> logSpacedRadii(double inner, double outer)
{
    if (!(inner > 0.0 && inner < outer))
        return {};
    std::vector<double> radii(kRadiusCount);
    const double lo = std::log(inner);
    const double step = (std::log(outer) - lo) / (kRadiusCount - 1);
    for (int k = 0; k < kRadiusCount; ++k)
        radii[k] = std::exp(lo + step * k);
    radii.front() = inner;
    radii.back() = outer;
    return radii;
}

std::vector<double> countWithin(Discs discs, std::span<const double> radii)
{
    return countWithinDistances(distances(discs), radii);
}

std::vector<int64_t> growthSizes(int64_t discs)
{
    constexpr int64_t kFirst = 32;
    std::vector<int64_t> sizes;
    for (int64_t n = kFirst; n < discs; n *= 2)
        sizes.push_back(n);
    if (discs >= kFirst)
        sizes.push_back(discs);
    return sizes;
}

LogLogCurve growth(Discs discs)
{
    std::vector<double> rg, n;
    for (const int64_t size : growthSizes(static_cast<int64_t>(discs.size()))) {
        rg.push_back(radiusOfGyration(discs.first(static_cast<size_t>(size))));
        n.push_back(static_cast<double>(size));
    }
    return logLogFit(std::move(rg), std::move(n));
}

std::optional<double> profileOuterRadius(int32_t radius)
{
    // Every entry has its own disc radius; its row holds the outer radius.
    for (const aggregation::EntryRow &row : aggregation::kEntries)
        if (row.settings.RADIUS == radius)
            return row.profileOuterRadius;
    return std::nullopt;
}

std::vector<double> profileRadii(int32_t radius)
{
    const auto outer = profileOuterRadius(radius);
    return outer ? logSpacedRadii(4.0 * radius, *outer) : std::vector<double>{};
}

std::vector<double> densityProfile(Discs discs, int32_t radius, std::span<const double> radii)
{
    return densityFromCounts(countWithin(discs, radii), radius, radii);
}

Analysis analyse(Discs discs, int32_t radius)
{
    Analysis a;
    const std::vector<double> d = distances(discs);
    const double maxD = d.empty() ? 0.0 : *std::max_element(d.begin(), d.end());
    a.measures.rg = radiusOfGyration(discs);
    a.massRadius = massRadiusFromDistances(d, maxD, radius);
    if (a.massRadius.fit) {
        a.measures.dMassRadius = a.massRadius.fit->slope;
        a.measures.dMassRadiusFitSe = a.massRadius.fit->slopeSe;
    }
    a.growth = growth(discs);
    if (a.growth.fit) {
        a.measures.dGrowth = a.growth.fit->slope;
        a.measures.dGrowthFitSe = a.growth.fit->slopeSe;
    }
    a.profileRadii = profileRadii(radius);
    if (!a.profileRadii.empty())
        a.measures.densityProfile =
            densityFromCounts(countWithinDistances(d, a.profileRadii), radius, a.profileRadii);
    return a;
}

} // namespace analysis
