// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/measures.h"

#include "aggregation/entries.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace analysis {

namespace {

template <class Disc> double distance(const Disc &disc)
{
    const double x = disc.X;
    const double y = disc.Y;
    return std::sqrt(x * x + y * y);
}

template <class Disc> std::vector<double> distances(std::span<const Disc> discs)
{
    std::vector<double> out(discs.size());
    std::transform(discs.begin(), discs.end(), out.begin(), distance<Disc>);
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

// Points in a grid of square cells, stored cell by cell (each cell's points
// in index order), so that the neighbours of a point are read from a few
// stretches of memory.
class CellList {
public:
    struct Point {
        double x, y;
        uint32_t index;
    };

    template <class Disc> CellList(std::span<const Disc> discs, double cell)
    {
        const size_t n = discs.size();
        if (n == 0)
            return;
        double minX = discs[0].X, maxX = minX, minY = discs[0].Y, maxY = minY;
        for (const Disc &d : discs) {
            minX = std::min<double>(minX, d.X);
            maxX = std::max<double>(maxX, d.X);
            minY = std::min<double>(minY, d.Y);
            maxY = std::max<double>(maxY, d.Y);
        }
        m_minX = minX;
        m_minY = minY;
        const double width = maxX - minX, height = maxY - minY;
        // A straggly set would need more cells than points: larger cells
        // find the same neighbours among more candidates.
        const double most = 4.0 * static_cast<double>(n) + 1024.0;
        m_cell = cell;
        while ((width / m_cell + 1.0) * (height / m_cell + 1.0) > most)
            m_cell *= 2.0;
        m_columns = static_cast<int64_t>(width / m_cell) + 1;
        m_rows = static_cast<int64_t>(height / m_cell) + 1;
        m_start.assign(static_cast<size_t>(m_columns * m_rows) + 1, 0);
        std::vector<uint32_t> cellOf(n);
        for (size_t i = 0; i < n; ++i) {
            cellOf[i] = static_cast<uint32_t>(row(discs[i].Y) * m_columns + column(discs[i].X));
            ++m_start[cellOf[i] + 1];
        }
        for (size_t c = 1; c < m_start.size(); ++c)
            m_start[c] += m_start[c - 1];
        std::vector<uint32_t> next(m_start.begin(), m_start.end() - 1);
        m_points.resize(n);
        for (size_t i = 0; i < n; ++i)
            m_points[next[cellOf[i]]++] = {discs[i].X, discs[i].Y, static_cast<uint32_t>(i)};
    }

    // Every point, cell by cell: neighbouring points lie near in memory.
    std::span<const Point> points() const { return m_points; }

    // Calls f(point) for every point with |x - px| <= reach and |y - py| <=
    // reach, and for some others; never for a point outside the cells.
    template <class F> void visit(double px, double py, double reach, F &&f) const
    {
        if (m_points.empty())
            return;
        const int64_t c0 = column(px - reach), c1 = column(px + reach);
        const int64_t r0 = row(py - reach), r1 = row(py + reach);
        for (int64_t r = r0; r <= r1; ++r) {
            const size_t base = static_cast<size_t>(r * m_columns);
            const Point *first = m_points.data() + m_start[base + static_cast<size_t>(c0)];
            const Point *last = m_points.data() + m_start[base + static_cast<size_t>(c1) + 1];
            for (const Point *p = first; p != last; ++p)
                f(*p);
        }
    }

private:
    int64_t index(double v, double origin, int64_t count) const
    {
        const double k = std::floor((v - origin) / m_cell);
        return k < 0 ? 0 : k >= static_cast<double>(count) ? count - 1 : static_cast<int64_t>(k);
    }
    int64_t column(double x) const { return index(x, m_minX, m_columns); }
    int64_t row(double y) const { return index(y, m_minY, m_rows); }

    double m_minX = 0.0, m_minY = 0.0, m_cell = 1.0;
    int64_t m_columns = 0, m_rows = 0;
    std::vector<uint32_t> m_start;
    std::vector<Point> m_points;
};

template <class Disc> double maxDistanceOf(std::span<const Disc> discs)
{
    double largest = 0.0;
    for (const auto &disc : discs)
        largest = std::max(largest, distance(disc));
    return largest;
}

template <class Disc> double radiusOfGyrationOf(std::span<const Disc> discs)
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

template <class Disc> LogLogCurve growthOf(std::span<const Disc> discs)
{
    std::vector<double> rg, n;
    for (const int64_t size : growthSizes(static_cast<int64_t>(discs.size()))) {
        rg.push_back(radiusOfGyrationOf(discs.first(static_cast<size_t>(size))));
        n.push_back(static_cast<double>(size));
    }
    return logLogFit(std::move(rg), std::move(n));
}

std::vector<CurvePoint> localSlopeMassRadiusFromDistances(std::span<const double> d, double maxD,
                                                          int32_t radius)
{
    const std::vector<double> radii = slopeRadii(radius, maxD / 2.0);
    return localSlopes(radii, countWithinDistances(d, radii));
}

std::vector<ZoneBin> activeZoneFromDistances(std::span<const double> d)
{
    std::vector<ZoneBin> bins;
    const auto rows = static_cast<int64_t>(d.size());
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

// The overlaps' cells: their reach, so that a disc's overlaps lie in its
// 3 x 3 cells.
double cellSize(int32_t radius)
{
    return 2.0 * radius - kOverlapSlack;
}

// C(r)'s cells: a quarter of the reach, so that an origin visits about 10 x
// 10 cells, and few candidates lie beyond the reach.
double correlationCellSize(int32_t radius, double maxD)
{
    return std::max(std::min(kCorrelationOuter * radius, maxD / 2.0) / 4.0, cellSize(radius));
}

// In cell order, which keeps the neighbours' cells in the cache; each disc
// is counted once whatever the order.
Overlaps overlapsIn(const CellList &cells, int32_t radius)
{
    Overlaps out;
    const double near = 2.0 * radius - kOverlapSlack;
    const double deep = radius;
    // sqrt only for the candidates near the bound: its comparison decides.
    const double nearSquared = near * near * (1.0 + 1e-9);
    for (const CellList::Point &q : cells.points()) {
        double nearest = INFINITY;
        cells.visit(q.x, q.y, near, [&](const CellList::Point &p) {
            const double dx = q.x - p.x, dy = q.y - p.y;
            const double squared = dx * dx + dy * dy;
            if (p.index < q.index && squared < nearSquared)
                nearest = std::min(nearest, std::sqrt(squared));
        });
        out.overlaps += nearest < near;
        out.deep += nearest < deep;
    }
    return out;
}

// The origins taken in cell order; the counts are whole numbers, the same in
// any order.
std::vector<CurvePoint> correlationIn(const CellList &cells, int32_t radius, double maxD)
{
    const std::vector<double> edges = correlationEdges(radius, maxD);
    if (edges.size() < 2)
        return {};
    const double inner = edges.front(), outer = edges.back();
    const auto stride =
        static_cast<uint32_t>(correlationStride(static_cast<int64_t>(cells.points().size())));
    // Squared bounds a little wide, so that the exact distance decides.
    const double innerSquared = inner * inner * (1.0 - 1e-9);
    const double outerSquared = outer * outer * (1.0 + 1e-9);
    std::vector<uint64_t> pairs(edges.size() - 1, 0);
    uint64_t origins = 0;
    for (const CellList::Point &q : cells.points()) {
        if (q.index % stride != 0)
            continue;
        ++origins;
        cells.visit(q.x, q.y, outer, [&](const CellList::Point &p) {
            const double dx = q.x - p.x, dy = q.y - p.y;
            const double squared = dx * dx + dy * dy;
            if (squared < innerSquared || squared > outerSquared || p.index == q.index)
                return;
            const double d = std::sqrt(squared);
            if (d < inner || d >= outer)
                return;
            const auto k = std::upper_bound(edges.begin(), edges.end(), d) - edges.begin() - 1;
            ++pairs[static_cast<size_t>(k)];
        });
    }
    std::vector<CurvePoint> out;
    for (size_t k = 0; k + 1 < edges.size(); ++k) {
        const double e0 = edges[k], e1 = edges[k + 1];
        const double area = std::numbers::pi * (e1 * e1 - e0 * e0);
        out.push_back({std::sqrt(e0 * e1),
                       static_cast<double>(pairs[k]) / static_cast<double>(origins) / area});
    }
    return out;
}

template <class Disc> Analysis analyseDiscs(std::span<const Disc> discs, int32_t radius)
{
    Analysis a;
    const std::vector<double> d = distances(discs);
    const double maxD = d.empty() ? 0.0 : *std::max_element(d.begin(), d.end());
    a.measures.rg = radiusOfGyrationOf(discs);
    a.massRadius = massRadiusFromDistances(d, maxD, radius);
    if (a.massRadius.fit) {
        a.measures.dMassRadius = a.massRadius.fit->slope;
        a.measures.dMassRadiusFitSe = a.massRadius.fit->slopeSe;
    }
    a.growth = growthOf(discs);
    if (a.growth.fit) {
        a.measures.dGrowth = a.growth.fit->slope;
        a.measures.dGrowthFitSe = a.growth.fit->slopeSe;
    }
    a.profileRadii = profileRadii(radius);
    if (!a.profileRadii.empty())
        a.measures.densityProfile =
            densityFromCounts(countWithinDistances(d, a.profileRadii), radius, a.profileRadii);
    a.measures.localSlopeMassRadius = localSlopeMassRadiusFromDistances(d, maxD, radius);
    a.measures.localSlopeGrowth = localSlopeGrowth(a.growth);
    a.measures.rgCurve = rgCurve(a.growth);
    a.measures.activeZone = activeZoneFromDistances(d);
    const Overlaps overlaps = overlapsIn(CellList(discs, cellSize(radius)), radius);
    a.measures.overlaps = overlaps.overlaps;
    a.measures.deepOverlaps = overlaps.deep;
    a.measures.correlation =
        correlationIn(CellList(discs, correlationCellSize(radius, maxD)), radius, maxD);
    return a;
}

} // namespace

double maxDistance(Discs discs)
{
    return maxDistanceOf(discs);
}
double maxDistance(Discs64 discs)
{
    return maxDistanceOf(discs);
}
double radiusOfGyration(Discs discs)
{
    return radiusOfGyrationOf(discs);
}
double radiusOfGyration(Discs64 discs)
{
    return radiusOfGyrationOf(discs);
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

std::vector<double> countWithin(Discs64 discs, std::span<const double> radii)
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
    return growthOf(discs);
}
LogLogCurve growth(Discs64 discs)
{
    return growthOf(discs);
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

std::vector<double> densityProfile(Discs64 discs, int32_t radius, std::span<const double> radii)
{
    return densityFromCounts(countWithin(discs, radii), radius, radii);
}

std::vector<CurvePoint> localSlopes(std::span<const double> x, std::span<const double> y)
{
    std::vector<CurvePoint> out;
    for (size_t k = 0; k + 1 < x.size() && k + 1 < y.size(); ++k) {
        const double x0 = x[k], x1 = x[k + 1], y0 = y[k], y1 = y[k + 1];
        if (!(x0 > 0.0 && x1 > 0.0 && y0 > 0.0 && y1 > 0.0) || x0 == x1)
            continue;
        out.push_back(
            {std::sqrt(x0 * x1), (std::log(y1) - std::log(y0)) / (std::log(x1) - std::log(x0))});
    }
    return out;
}

std::vector<double> slopeRadii(int32_t radius, double outer)
{
    std::vector<double> radii;
    for (int k = 0;; ++k) {
        const double r = 4.0 * radius * std::pow(2.0, 0.5 * k);
        if (!(r <= outer))
            return radii;
        radii.push_back(r);
    }
}

std::vector<CurvePoint> localSlopeMassRadius(Discs discs, int32_t radius)
{
    const std::vector<double> d = distances(discs);
    return localSlopeMassRadiusFromDistances(d, maxDistance(discs), radius);
}

std::vector<CurvePoint> localSlopeMassRadius(Discs64 discs, int32_t radius)
{
    const std::vector<double> d = distances(discs);
    return localSlopeMassRadiusFromDistances(d, maxDistance(discs), radius);
}

std::vector<CurvePoint> localSlopeGrowth(const LogLogCurve &growth)
{
    // growth() has x = Rg(n), y = n; the slope is that of ln n against ln Rg,
    // placed at n.
    std::vector<CurvePoint> out;
    for (size_t k = 0; k + 1 < growth.x.size(); ++k) {
        const double rg0 = growth.x[k], rg1 = growth.x[k + 1];
        const double n0 = growth.y[k], n1 = growth.y[k + 1];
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

std::vector<ZoneBin> activeZone(Discs discs)
{
    return activeZoneFromDistances(distances(discs));
}
std::vector<ZoneBin> activeZone(Discs64 discs)
{
    return activeZoneFromDistances(distances(discs));
}

namespace {

template <class Disc> Overlaps overlapsOf(std::span<const Disc> discs, int32_t radius)
{
    return overlapsIn(CellList(discs, cellSize(radius)), radius);
}

template <class Disc>
std::vector<CurvePoint> correlationOf(std::span<const Disc> discs, int32_t radius)
{
    const double maxD = maxDistanceOf(discs);
    return correlationIn(CellList(discs, correlationCellSize(radius, maxD)), radius, maxD);
}

} // namespace

Overlaps countOverlaps(Discs discs, int32_t radius)
{
    return overlapsOf(discs, radius);
}
Overlaps countOverlaps(Discs64 discs, int32_t radius)
{
    return overlapsOf(discs, radius);
}

std::vector<double> correlationEdges(int32_t radius, double maxDistance)
{
    const double outer = std::min(kCorrelationOuter * radius, maxDistance / 2.0);
    std::vector<double> edges;
    for (int k = 0;; ++k) {
        const double e = 4.0 * radius * std::pow(2.0, 0.25 * k);
        if (!(e <= outer))
            return edges;
        edges.push_back(e);
    }
}

int64_t correlationStride(int64_t rows)
{
    return std::max<int64_t>(1, (rows + kCorrelationOrigins - 1) / kCorrelationOrigins);
}

std::vector<CurvePoint> correlation(Discs discs, int32_t radius)
{
    return correlationOf(discs, radius);
}

std::vector<CurvePoint> correlation(Discs64 discs, int32_t radius)
{
    return correlationOf(discs, radius);
}

Analysis analyse(Discs discs, int32_t radius)
{
    return analyseDiscs(discs, radius);
}
Analysis analyse(Discs64 discs, int32_t radius)
{
    return analyseDiscs(discs, radius);
}

} // namespace analysis
