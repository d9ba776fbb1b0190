// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/radial.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace analysis {

namespace {

// The coordinates become double before they are squared, so the products are formed in double
// whatever type the disc stores. The result is the distance from the origin, the point the seed
// distances in this file are measured from.
template <class Disc> double distance(const Disc &disc)
{
    const double x = disc.X;
    const double y = disc.Y;
    return std::sqrt(x * x + y * y);
}

// N(r) at each of the ascending radii from the centres' distances.
std::vector<double> countWithinDistances(std::span<const double> d, std::span<const double> radii)
{
    std::vector<double> counts(radii.size(), 0.0);
    for (const double di : d) {
        // lower_bound gives the first radius not less than di, so a centre exactly on a radius
        // counts as within it. With radii 4, 8, 16, a distance of 8 goes to index 1, 8.5 to index
        // 2, and 17 falls past the end and is dropped.
        const auto k = std::lower_bound(radii.begin(), radii.end(), di) - radii.begin();
        if (k < static_cast<std::ptrdiff_t>(radii.size()))
            counts[static_cast<size_t>(k)] += 1.0;
    }
    // Until here each entry holds only the centres between its radius and the one before. The
    // running sum makes them cumulative: 3, 2, 5 becomes 3, 5, 10. This is why the radii must
    // ascend.
    for (size_t k = 1; k < counts.size(); ++k)
        counts[k] += counts[k - 1];
    return counts;
}

// The centre of mass of the centres, summed in order; at least one disc.
template <class Disc> std::pair<double, double> centreOf(std::span<const Disc> discs)
{
    double cx = 0.0, cy = 0.0;
    for (const auto &disc : discs) {
        cx += disc.X;
        cy += disc.Y;
    }
    const double n = static_cast<double>(discs.size());
    return {cx / n, cy / n};
}

template <class Disc> double radiusOfGyrationOf(std::span<const Disc> discs)
{
    // Must come before centreOf, which divides by the number of discs.
    if (discs.empty())
        return 0.0;
    const auto [cx, cy] = centreOf(discs);
    const double n = static_cast<double>(discs.size());
    double sum = 0.0;
    for (const auto &disc : discs) {
        const double dx = disc.X - cx;
        const double dy = disc.Y - cy;
        sum += dx * dx + dy * dy;
    }
    return std::sqrt(sum / n);
}

} // namespace

double maxDistance(AnyDiscs discs)
{
    return discs.visit([](auto run) {
        double largest = 0.0;
        for (const auto &disc : run)
            largest = std::max(largest, distance(disc));
        return largest;
    });
}

double radiusOfGyration(AnyDiscs discs)
{
    return discs.visit([](auto run) { return radiusOfGyrationOf(run); });
}

std::vector<double> centreDistances(AnyDiscs discs)
{
    return discs.visit([](auto run) {
        std::vector<double> out(run.size());
        std::transform(run.begin(), run.end(), out.begin(),
                       [](const auto &disc) { return distance(disc); });
        return out;
    });
}

std::vector<double> logSpacedRadii(double inner, double outer)
{
    // Written as a negated condition so that a NaN in either bound also gives no radii. inner must
    // be positive for its logarithm to be finite.
    if (!(inner > 0.0 && inner < outer))
        return {};
    std::vector<double> radii(kRadiusCount);
    const double lo = std::log(inner);
    // 16 radii have 15 gaps between them, hence the minus one. From 20 to 140 the step is ln(7) /
    // 15 = 0.130, so each radius is about 1.14 times the one before.
    const double step = (std::log(outer) - lo) / (kRadiusCount - 1);
    for (int k = 0; k < kRadiusCount; ++k)
        radii[k] = std::exp(lo + step * k);
    // exp(log(x)) can miss x by a rounding error. Setting both ends exactly keeps a centre that
    // lies right on the outer radius inside the count.
    radii.front() = inner;
    radii.back() = outer;
    return radii;
}

std::vector<double> countWithin(AnyDiscs discs, std::span<const double> radii)
{
    return countWithinDistances(centreDistances(discs), radii);
}

std::vector<std::vector<double>>
countWithinEach(std::span<const double> distances,
                std::initializer_list<std::span<const double>> sets)
{
    // The sets are merged into one ascending list, counted once, and each set then reads its own
    // radii back from the shared counts: {4, 8} and {4, 6} are counted at 4, 6, 8.
    std::vector<double> all;
    for (const auto &set : sets)
        all.insert(all.end(), set.begin(), set.end());
    std::sort(all.begin(), all.end());
    // unique removes only neighbouring equals, so the sort has to come first.
    all.erase(std::unique(all.begin(), all.end()), all.end());
    const std::vector<double> within = countWithinDistances(distances, all);
    std::vector<std::vector<double>> out;
    for (const auto &set : sets) {
        std::vector<double> counts;
        // Each r was copied unchanged into `all`, so the search lands on an equal element and the
        // index is in range. Counts come out in the set's own order.
        for (const double r : set)
            counts.push_back(within[static_cast<size_t>(
                std::lower_bound(all.begin(), all.end(), r) - all.begin())]);
        out.push_back(std::move(counts));
    }
    return out;
}

std::vector<int64_t> growthSizes(int64_t discs)
{
    constexpr int64_t kFirst = 32;
    std::vector<int64_t> sizes;
    // The loop stops strictly below `discs`, so the push after it never repeats a size: 100 gives
    // 32, 64, 100; 64 gives 32, 64; 31 gives none.
    for (int64_t n = kFirst; n < discs; n *= 2)
        sizes.push_back(n);
    if (discs >= kFirst)
        sizes.push_back(discs);
    return sizes;
}

LogLogCurve growth(AnyDiscs discs)
{
    return discs.visit([](auto run) {
        std::vector<double> rg, n;
        for (const int64_t size : growthSizes(static_cast<int64_t>(run.size()))) {
            // Each prefix has its own centre of mass, so Rg is computed afresh for each. As the
            // sizes double, the prefixes together hold fewer than three times the run's discs.
            rg.push_back(radiusOfGyrationOf(run.first(static_cast<size_t>(size))));
            n.push_back(static_cast<double>(size));
        }
        return logLogFit(std::move(rg), std::move(n));
    });
}

std::optional<double> profileOuterRadius(int64_t count, int32_t radius)
{
    const double extent = kProfileExtent * radius * std::sqrt(static_cast<double>(count));
    // The negated test also turns away NaN, which a negative count gives through the square root.
    // log10 below needs a finite, positive extent.
    if (!(extent > 4.0 * radius) || !std::isfinite(extent))
        return std::nullopt;
    // Two significant digits, rounded down: 147.05 -> 140, 29.4 -> 29, 5.88 -> 5.8.
    const int exponent = static_cast<int>(std::floor(std::log10(extent))) - 1;
    // A negative exponent is applied as a positive power of ten, since 0.1 has no exact double:
    // 5.88 has exponent -1 and becomes floor(58.8) / 10 = 5.8. 147.05 has exponent 1 and becomes
    // floor(14.705) * 10 = 140.
    const double outer =
        exponent >= 0 ? std::floor(extent / std::pow(10.0, exponent)) * std::pow(10.0, exponent)
                      : std::floor(extent * std::pow(10.0, -exponent)) / std::pow(10.0, -exponent);
    // Rounding down can undo the first test: 19 discs of radius 5 give an extent of 20.27, which
    // passes, but it rounds to 20, which is not beyond 4 * 5.
    if (!(outer > 4.0 * radius))
        return std::nullopt;
    return outer;
}

std::vector<double> profileRadii(int64_t count, int32_t radius)
{
    const auto outer = profileOuterRadius(count, radius);
    return outer ? logSpacedRadii(4.0 * radius, *outer) : std::vector<double>{};
}

std::vector<double> densityProfile(AnyDiscs discs, int32_t radius, std::span<const double> radii)
{
    return densityFromCounts(countWithin(discs, radii), radius, radii);
}

std::vector<double> densityFromCounts(std::vector<double> counts, int32_t radius,
                                      std::span<const double> radii)
{
    // The cast makes the square a double product, so a large radius cannot overflow int32_t.
    const double area = static_cast<double>(radius) * radius;
    // `counts` is the function's own copy and is turned into the result in place; `radii` must be
    // at least as long. 40 centres within 50 at radius 5 give 40 * 25 / 2500 = 0.4.
    for (size_t k = 0; k < counts.size(); ++k)
        counts[k] = counts[k] * area / (radii[k] * radii[k]);
    return counts;
}

std::vector<double> slopeRadii(int32_t radius, double outer)
{
    std::vector<double> radii;
    for (int k = 0;; ++k) {
        // Computed from k each time, so rounding does not build up from radius to radius. Radius 5
        // gives 20, 28.28, 40, 56.57. The loop ends because r grows past a finite `outer`, which
        // needs a positive radius.
        const double r = 4.0 * radius * std::pow(2.0, 0.5 * k);
        if (!(r <= outer))
            return radii;
        radii.push_back(r);
    }
}

std::vector<CurvePoint> localSlopeMassRadius(AnyDiscs discs, int32_t radius)
{
    const std::vector<double> d = centreDistances(discs);
    // max_element returns the end iterator for an empty list, which must not be dereferenced. The
    // distances are kept and used again for the counts.
    const double maxD = d.empty() ? 0.0 : *std::max_element(d.begin(), d.end());
    const std::vector<double> radii = slopeRadii(radius, maxD / 2.0);
    return localSlopes(radii, countWithinDistances(d, radii));
}

std::vector<CurvePoint> localSlopeGrowth(const LogLogCurve &growth)
{
    // growth() has x = Rg(n), y = n; the slope is that of ln n against ln Rg,
    // placed at n.
    std::vector<CurvePoint> out;
    // k + 1 < size, not k < size - 1, which would wrap round for an empty curve.
    for (size_t k = 0; k + 1 < growth.x.size(); ++k) {
        const double rg0 = growth.x[k], rg1 = growth.x[k + 1];
        const double n0 = growth.y[k], n1 = growth.y[k + 1];
        // Skips pairs whose logarithm is not finite or whose difference of logarithms would be a
        // zero divisor. Otherwise n from 32 to 64 with Rg from 20 to 30 gives ln 2 / ln 1.5 =
        // 1.71, placed at n = 45.3.
        if (!(rg0 > 0.0 && rg1 > 0.0) || rg0 == rg1)
            continue;
        out.push_back(
            {std::sqrt(n0 * n1), (std::log(n1) - std::log(n0)) / (std::log(rg1) - std::log(rg0))});
    }
    return out;
}

std::vector<CurvePoint> rgCurve(const LogLogCurve &growth)
{
    std::vector<CurvePoint> out;
    for (size_t k = 0; k < growth.x.size(); ++k)
        out.push_back({growth.y[k], growth.x[k]});
    return out;
}

std::vector<ZoneBin> activeZone(AnyDiscs discs)
{
    return activeZoneFromDistances(centreDistances(discs));
}

std::vector<ZoneBin> activeZoneFromDistances(std::span<const double> d)
{
    std::vector<ZoneBin> bins;
    const auto rows = static_cast<int64_t>(d.size());
    // Starts at row 1, which leaves the seed out. 10 rows give [1, 2), [2, 4), [4, 8), [8, 10).
    for (int64_t first = 1; first < rows; first *= 2) {
        ZoneBin bin;
        bin.nMin = first;
        bin.nMax = std::min(2 * first, rows);
        const auto part =
            d.subspan(static_cast<size_t>(bin.nMin), static_cast<size_t>(bin.nMax - bin.nMin));
        double sum = 0.0;
        for (const double v : part)
            sum += v;
        bin.mean = sum / static_cast<double>(part.size());
        // The sample sd divides by size - 1, so a bin of one disc, as the first one is, keeps sd
        // empty.
        if (part.size() > 1) {
            double squares = 0.0;
            for (const double v : part)
                squares += (v - bin.mean) * (v - bin.mean);
            bin.sd = std::sqrt(squares / static_cast<double>(part.size() - 1));
        }
        bins.push_back(bin);
    }
    return bins;
}

// Each row's distance from the centre of mass of the rows before it, a block
// at a time, so that no list of them is kept.
std::vector<CurvePoint> activeWidth(AnyDiscs discs)
{
    return discs.visit([](auto run) {
        std::vector<CurvePoint> out;
        const auto rows = static_cast<int64_t>(run.size());
        if (rows == 0)
            return out;
        double sx = run[0].X, sy = run[0].Y; // over the rows before the next
        std::vector<double> block;
        int k = 0;
        for (int64_t first = 1; first < rows; first *= 2, ++k) {
            const int64_t end = std::min(2 * first, rows);
            double squares = 0.0;
            int64_t freedom = 0;
            // Bin k = 4, rows 16 to 31, has four blocks of 4 rows and so 4 * 3 = 12 degrees of
            // freedom. Deviations are taken from each block's own mean, which keeps a drift
            // between blocks out of the width.
            for (int64_t start = first; start < end; start += widthBlock(k)) {
                block.clear();
                for (int64_t n = start; n < std::min(start + widthBlock(k), end); ++n) {
                    const auto &disc = run[static_cast<size_t>(n)];
                    const double before = static_cast<double>(n);
                    // sx and sy hold exactly rows 0..n-1 here. The row's own coordinates are added
                    // only after its distance is taken; otherwise it would pull the centre toward
                    // itself.
                    const double dx = disc.X - sx / before, dy = disc.Y - sy / before;
                    block.push_back(std::sqrt(dx * dx + dy * dy));
                    sx += disc.X;
                    sy += disc.Y;
                }
                double sum = 0.0;
                for (const double v : block)
                    sum += v;
                const double mean = sum / static_cast<double>(block.size());
                for (const double v : block)
                    squares += (v - mean) * (v - mean);
                // A block of one row adds nothing to either sum, as it lies on its own mean.
                freedom += static_cast<int64_t>(block.size()) - 1;
            }
            // Bins k = 0 and 1 have blocks of one row, so the earliest point can come from k = 2,
            // rows 4 to 7.
            if (freedom > 0)
                out.push_back({std::sqrt(static_cast<double>(first) * static_cast<double>(end)),
                               std::sqrt(squares / static_cast<double>(freedom))});
        }
        return out;
    });
}

Gyration gyration(AnyDiscs discs)
{
    return discs.visit([](auto run) {
        Gyration g;
        if (run.empty())
            return g;
        const auto [cx, cy] = centreOf(run);
        const double n = static_cast<double>(run.size());
        double sxx = 0.0, syy = 0.0, sxy = 0.0;
        for (const auto &disc : run) {
            const double dx = disc.X - cx;
            const double dy = disc.Y - cy;
            sxx += dx * dx;
            syy += dy * dy;
            sxy += dx * dy;
        }
        sxx /= n;
        syy /= n;
        sxy /= n;
        // The eigenvalues of a symmetric 2 x 2 matrix are half its trace plus and minus `root`.
        // With sxx = 10, syy = 4, sxy = 4: half is 7, apart 3, root 5, so they are 12 and 2, and
        // the asphericity is (10 / 14)^2 = 0.51.
        const double half = (sxx + syy) / 2.0;
        const double apart = (sxx - syy) / 2.0;
        const double root = std::sqrt(apart * apart + sxy * sxy);
        g.lambda1 = half + root;
        // Rounding can leave a hair below zero where the cloud is a line.
        g.lambda2 = std::max(half - root, 0.0);
        // Both are 0 when the centres coincide, as with a single disc. The ratio would be 0 / 0,
        // so asphericity stays empty.
        if (g.lambda1 + g.lambda2 > 0.0) {
            const double ratio = (g.lambda1 - g.lambda2) / (g.lambda1 + g.lambda2);
            g.asphericity = ratio * ratio;
        }
        return g;
    });
}

} // namespace analysis
