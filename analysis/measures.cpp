// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/measures.h"

#include "aggregation/bit_cast.h"
#include "aggregation/entries.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <utility>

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

// N(r) at the radii of each set, from one pass over the distances.
std::vector<std::vector<double>>
countWithinEach(std::span<const double> d, std::initializer_list<std::span<const double>> sets)
{
    std::vector<double> all;
    for (const auto &set : sets)
        all.insert(all.end(), set.begin(), set.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    const std::vector<double> within = countWithinDistances(d, all);
    std::vector<std::vector<double>> out;
    for (const auto &set : sets) {
        std::vector<double> counts;
        for (const double r : set)
            counts.push_back(within[static_cast<size_t>(
                std::lower_bound(all.begin(), all.end(), r) - all.begin())]);
        out.push_back(std::move(counts));
    }
    return out;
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
// stretches of memory. Coordinates keep the discs' own type: singles stay
// exact in half the memory, and every distance is taken in double.
template <class Coord> class CellList {
public:
    struct Point {
        Coord x, y;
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
        while ((width / cell + 1.0) * (height / cell + 1.0) > most)
            cell *= 2.0;
        // A point's cell is a monotone function of its coordinates, the same
        // for the points and for the bounds of a visit, which is all a visit
        // needs to find every point within its reach.
        m_perCell = 1.0 / cell;
        m_columns = static_cast<int64_t>(width * m_perCell) + 1;
        m_rows = static_cast<int64_t>(height * m_perCell) + 1;
        // Counts, then ends, then (filled from the back) starts of the cells;
        // the last entry stays n. A disc's cell is found twice rather than
        // kept: a list of them would cost more memory traffic than it saves.
        m_start.assign(static_cast<size_t>(m_columns * m_rows) + 1, 0);
        for (const Disc &d : discs)
            ++m_start[cellOf(d)];
        for (size_t c = 1; c < m_start.size(); ++c)
            m_start[c] += m_start[c - 1];
#ifdef __cpp_lib_smart_ptr_for_overwrite
        m_points = std::make_unique_for_overwrite<Point[]>(n);
#else
        m_points = std::unique_ptr<Point[]>(new Point[n]); // the same: left uninitialised
#endif
        m_size = n;
        for (size_t i = n; i-- > 0;)
            m_points[--m_start[cellOf(discs[i])]] = {static_cast<Coord>(discs[i].X),
                                                     static_cast<Coord>(discs[i].Y),
                                                     static_cast<uint32_t>(i)};
    }

    // Every point, cell by cell: neighbouring points lie near in memory.
    std::span<const Point> points() const { return {m_points.get(), m_size}; }

    // Calls f(point) for every point with |x - px| <= reach and |y - py| <=
    // reach, and for some others; never for a point outside the cells.
    template <class F> void visit(double px, double py, double reach, F &&f) const
    {
        if (m_size == 0)
            return;
        const int64_t c0 = column(px - reach), c1 = column(px + reach);
        const int64_t r0 = row(py - reach), r1 = row(py + reach);
        for (int64_t r = r0; r <= r1; ++r) {
            const uint32_t *const cells = m_start.data() + r * m_columns;
            for (const Point *p = m_points.get() + cells[c0],
                             *last = m_points.get() + cells[c1 + 1];
                 p != last; ++p)
                f(*p);
        }
    }

    // As visit, for the points that come after points()[at] in cell order:
    // each pair within reach is met once, from the one that comes first.
    template <class F> void visitLater(size_t at, double reach, F &&f) const
    {
        const Point *const all = m_points.get();
        const Point &q = all[at];
        const int64_t c0 = column(q.x - reach), c1 = column(q.x + reach);
        const int64_t r = row(q.y), r1 = row(q.y + reach);
        const uint32_t *const here = m_start.data() + r * m_columns;
        for (const Point *p = all + at + 1, *last = all + here[c1 + 1]; p < last; ++p)
            f(*p);
        for (int64_t below = r + 1; below <= r1; ++below) {
            const uint32_t *const cells = m_start.data() + below * m_columns;
            for (const Point *p = all + cells[c0], *last = all + cells[c1 + 1]; p != last; ++p)
                f(*p);
        }
    }

private:
    // Truncation is the floor for k >= 0, and anything below 1 is cell 0.
    int64_t index(double v, double origin, int64_t count) const
    {
        const double k = std::clamp((v - origin) * m_perCell, 0.0, static_cast<double>(count - 1));
        return static_cast<int64_t>(k);
    }
    int64_t column(double x) const { return index(x, m_minX, m_columns); }
    int64_t row(double y) const { return index(y, m_minY, m_rows); }
    template <class Disc> size_t cellOf(const Disc &d) const
    {
        return static_cast<size_t>(row(d.Y) * m_columns + column(d.X));
    }

    double m_minX = 0.0, m_minY = 0.0, m_perCell = 1.0;
    int64_t m_columns = 0, m_rows = 0;
    std::vector<uint32_t> m_start;
    std::unique_ptr<Point[]> m_points;
    size_t m_size = 0;
};

template <class Disc> CellList(std::span<const Disc>, double) -> CellList<decltype(Disc::X)>;

template <class Disc> double maxDistanceOf(std::span<const Disc> discs)
{
    double largest = 0.0;
    for (const auto &disc : discs)
        largest = std::max(largest, distance(disc));
    return largest;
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

// Each row's distance from the centre of mass of the rows before it, a block
// at a time, so that no list of them is kept.
template <class Disc> std::vector<CurvePoint> activeWidthOf(std::span<const Disc> discs)
{
    std::vector<CurvePoint> out;
    const auto rows = static_cast<int64_t>(discs.size());
    if (rows == 0)
        return out;
    double sx = discs[0].X, sy = discs[0].Y; // over the rows before the next
    std::vector<double> block;
    int k = 0;
    for (int64_t first = 1; first < rows; first *= 2, ++k) {
        const int64_t end = std::min(2 * first, rows);
        double squares = 0.0;
        int64_t freedom = 0;
        for (int64_t start = first; start < end; start += widthBlock(k)) {
            block.clear();
            for (int64_t n = start; n < std::min(start + widthBlock(k), end); ++n) {
                const auto &disc = discs[static_cast<size_t>(n)];
                const double before = static_cast<double>(n);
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
            freedom += static_cast<int64_t>(block.size()) - 1;
        }
        if (freedom > 0)
            out.push_back({std::sqrt(static_cast<double>(first) * static_cast<double>(end)),
                           std::sqrt(squares / static_cast<double>(freedom))});
    }
    return out;
}

template <class Disc> Gyration gyrationOf(std::span<const Disc> discs)
{
    Gyration g;
    if (discs.empty())
        return g;
    const auto [cx, cy] = centreOf(discs);
    const double n = static_cast<double>(discs.size());
    double sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (const auto &disc : discs) {
        const double dx = disc.X - cx;
        const double dy = disc.Y - cy;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }
    sxx /= n;
    syy /= n;
    sxy /= n;
    const double half = (sxx + syy) / 2.0;
    const double apart = (sxx - syy) / 2.0;
    const double root = std::sqrt(apart * apart + sxy * sxy);
    g.lambda1 = half + root;
    // Rounding can leave a hair below zero where the cloud is a line.
    g.lambda2 = std::max(half - root, 0.0);
    if (g.lambda1 + g.lambda2 > 0.0) {
        const double ratio = (g.lambda1 - g.lambda2) / (g.lambda1 + g.lambda2);
        g.asphericity = ratio * ratio;
    }
    return g;
}

// The counts of centres in the boxes of side e0 = kBoxCells * RADIUS over the
// lowest to the highest box any centre lies in, as a table of sums: sum(i, j)
// is the count in the boxes left of column i and below row j.
class BoxGrid {
public:
    template <class Disc> BoxGrid(std::span<const Disc> discs, int32_t radius)
    {
        m_side = kBoxCells * radius;
        if (discs.empty())
            return;
        // A box's index is monotone in the coordinate (a rounded division by
        // a positive number, then floor): the extreme boxes are the extreme
        // coordinates'.
        double minX = discs[0].X, maxX = minX, minY = discs[0].Y, maxY = minY;
        for (const Disc &d : discs) {
            minX = std::min<double>(minX, d.X);
            maxX = std::max<double>(maxX, d.X);
            minY = std::min<double>(minY, d.Y);
            maxY = std::max<double>(maxY, d.Y);
        }
        const auto [i0, j0] = boxOf(minX, minY);
        const auto [i1, j1] = boxOf(maxX, maxY);
        m_i0 = i0;
        m_j0 = j0;
        m_width = i1 - i0 + 1;
        m_height = j1 - j0 + 1;
        m_sums.assign(static_cast<size_t>((m_width + 1) * (m_height + 1)), 0);
        for (const Disc &d : discs) {
            const auto [i, j] = boxOf(d.X, d.Y);
            ++m_sums[at(i - i0 + 1, j - j0 + 1)];
        }
        for (int64_t j = 1; j <= m_height; ++j)
            for (int64_t i = 1; i <= m_width; ++i)
                m_sums[at(i, j)] +=
                    m_sums[at(i - 1, j)] + m_sums[at(i, j - 1)] - m_sums[at(i - 1, j - 1)];
    }

    double side() const { return m_side; }

    // The number of boxes of side e0 * 2^k that hold a centre, for k = 0..
    // levels - 1.
    std::vector<double> occupied(int levels) const
    {
        std::vector<double> out;
        if (m_width == 0)
            return out;
        // Occupancy at level 0, then each level from the one below.
        int64_t i0 = m_i0, j0 = m_j0, w = m_width, h = m_height;
        std::vector<uint8_t> full(static_cast<size_t>(w * h));
        for (int64_t j = 0; j < h; ++j)
            for (int64_t i = 0; i < w; ++i)
                full[static_cast<size_t>(j * w + i)] = count(i, j, 1) > 0;
        for (int level = 0; level < levels; ++level) {
            out.push_back(static_cast<double>(std::count(full.begin(), full.end(), 1)));
            // Arithmetic shifts: floor(i / 2) for negative boxes too.
            const int64_t ni0 = i0 >> 1, nj0 = j0 >> 1;
            const int64_t nw = ((i0 + w - 1) >> 1) - ni0 + 1, nh = ((j0 + h - 1) >> 1) - nj0 + 1;
            std::vector<uint8_t> coarse(static_cast<size_t>(nw * nh), 0);
            for (int64_t j = 0; j < h; ++j)
                for (int64_t i = 0; i < w; ++i)
                    if (full[static_cast<size_t>(j * w + i)])
                        coarse[static_cast<size_t>((((j0 + j) >> 1) - nj0) * nw +
                                                   (((i0 + i) >> 1) - ni0))] = 1;
            full = std::move(coarse);
            i0 = ni0;
            j0 = nj0;
            w = nw;
            h = nh;
        }
        return out;
    }

    // (W - b + 1) (H - b + 1) * sum M^2 / (sum M)^2 over the b x b boxes of
    // the grid; none where no such box fits.
    std::optional<double> lacunarity(int64_t b) const
    {
        if (b > m_width || b > m_height)
            return std::nullopt;
        uint64_t sum = 0;
        // sum M^2 in 128 bits, as high and low words.
        uint64_t high = 0, low = 0;
        for (int64_t j = 0; j + b <= m_height; ++j) {
            // A row's squares fit in 64 bits: at most 2^31 boxes of at most 2^31 centres.
            uint64_t row = 0;
            for (int64_t i = 0; i + b <= m_width; ++i) {
                const uint64_t m = count(i, j, b);
                sum += m;
                row += m * m;
            }
            low += row;
            high += low < row ? 1 : 0;
        }
        if (sum == 0)
            return std::nullopt;
        const double positions = static_cast<double>((m_width - b + 1) * (m_height - b + 1));
        const double total = static_cast<double>(sum);
        const double squares = static_cast<double>(high) * 0x1p64 + static_cast<double>(low);
        return positions * squares / (total * total);
    }

private:
    std::pair<int64_t, int64_t> boxOf(double x, double y) const
    {
        return {static_cast<int64_t>(std::floor(x / m_side)),
                static_cast<int64_t>(std::floor(y / m_side))};
    }
    size_t at(int64_t i, int64_t j) const { return static_cast<size_t>(j * (m_width + 1) + i); }
    // Centres in the b x b boxes from box (i, j) of the grid.
    uint64_t count(int64_t i, int64_t j, int64_t b) const
    {
        return m_sums[at(i + b, j + b)] - m_sums[at(i, j + b)] - m_sums[at(i + b, j)] +
               m_sums[at(i, j)];
    }

    double m_side = 1.0;
    int64_t m_i0 = 0, m_j0 = 0, m_width = 0, m_height = 0;
    std::vector<uint32_t> m_sums;
};

LogLogCurve boxCountsIn(const BoxGrid &grid, double maxD)
{
    std::vector<double> sides;
    for (double e = grid.side(); e <= maxD / 2.0; e *= 2.0)
        sides.push_back(e);
    std::vector<double> counts = grid.occupied(static_cast<int>(sides.size()));
    return logLogFit(std::move(sides), std::move(counts));
}

std::vector<CurvePoint> lacunarityIn(const BoxGrid &grid, double maxD)
{
    std::vector<CurvePoint> out;
    for (int64_t b = 1; static_cast<double>(b) * grid.side() <= maxD / 2.0; b *= 2)
        if (const std::optional<double> l = grid.lacunarity(b))
            out.push_back({static_cast<double>(b) * grid.side(), *l});
    return out;
}

// The cells of the overlaps and of C(r): three times the overlaps' reach,
// which measured fastest at 10^6 discs (fewer cells to count and clear than
// at one reach, for a few more candidates). C(r) reads a row's cells across
// its reach as one stretch, so cells finer than its reach cost it little.
double cellSize(int32_t radius)
{
    return 3.0 * (2.0 * radius - kOverlapSlack);
}

// Each pair is met once, from the disc that comes first in cell order; the
// later of the two in the run is the one it marks.
template <class Coord> Overlaps overlapsIn(const CellList<Coord> &cells, int32_t radius)
{
    const double near = 2.0 * radius - kOverlapSlack;
    const double deep = radius;
    // sqrt only for the candidates near the bound: its comparison decides.
    const double nearSquared = near * near * (1.0 + 1e-9);
    const auto points = cells.points();
    // Per point in cell order: 1 if an earlier disc lies nearer than `near`,
    // 2 if one lies nearer than `deep`.
    std::vector<uint8_t> marks(points.size(), 0);
    for (size_t at = 0; at < points.size(); ++at) {
        const auto &q = points[at];
        cells.visitLater(at, near, [&](const auto &p) {
            const double dx = static_cast<double>(q.x) - p.x, dy = static_cast<double>(q.y) - p.y;
            const double squared = dx * dx + dy * dy;
            if (squared >= nearSquared)
                return;
            const double d = std::sqrt(squared);
            const size_t later = p.index > q.index ? static_cast<size_t>(&p - points.data()) : at;
            marks[later] |= static_cast<uint8_t>((d < near ? 1 : 0) | (d < deep ? 2 : 0));
        });
    }
    Overlaps out;
    for (const uint8_t m : marks) {
        out.overlaps += m & 1;
        out.deep += m >> 1;
    }
    return out;
}

// C(r)'s bin of a squared distance, from a table over the leading bits of
// the double (its exponent and six bits more, monotone in the value). A slot
// the table cannot decide, one that reaches within a hair of an edge, takes
// the distance itself, compared with the edges as the definition says.
class CorrelationBins {
public:
    explicit CorrelationBins(std::vector<double> edges) : m_edges(std::move(edges))
    {
        const double first = m_edges.front(), last = m_edges.back();
        m_lowest = first * first * (1.0 - 1e-9);
        m_highest = last * last * (1.0 + 1e-9);
        m_firstSlot = slot(m_lowest);
        for (uint64_t k = m_firstSlot; k <= slot(m_highest); ++k) {
            const double lo = std::bit_cast<double>(k << kDropped);
            const double hi = std::bit_cast<double>((k + 1) << kDropped);
            int bin = exactBin(lo);
            for (const double e : m_edges)
                if (e * e * (1.0 + 2e-9) >= lo && e * e * (1.0 - 2e-9) <= hi)
                    bin = kUndecided;
            m_table.push_back(static_cast<int8_t>(bin));
        }
    }

    size_t size() const { return m_edges.size() - 1; }
    const std::vector<double> &edges() const { return m_edges; }

    // -1 outside the bins.
    int binOf(double squared) const
    {
        if (!(squared >= m_lowest && squared <= m_highest))
            return -1;
        const int bin = m_table[slot(squared) - m_firstSlot];
        return bin == kUndecided ? exactBin(squared) : bin;
    }

private:
    static constexpr int kDropped = 52 - 6;
    static constexpr int kUndecided = -2;
    static uint64_t slot(double positive) { return std::bit_cast<uint64_t>(positive) >> kDropped; }

    int exactBin(double squared) const
    {
        const double d = std::sqrt(squared);
        if (d < m_edges.front() || d >= m_edges.back())
            return -1;
        return static_cast<int>(std::upper_bound(m_edges.begin(), m_edges.end(), d) -
                                m_edges.begin() - 1);
    }

    std::vector<double> m_edges;
    std::vector<int8_t> m_table;
    uint64_t m_firstSlot = 0;
    double m_lowest = 0.0, m_highest = 0.0;
};

// The origins taken in cell order; the counts are whole numbers, the same in
// any order.
template <class Coord>
std::vector<CurvePoint> correlationIn(const CellList<Coord> &cells, int32_t radius, double maxD)
{
    std::vector<double> edges = correlationEdges(radius, maxD);
    if (edges.size() < 2)
        return {};
    const CorrelationBins bins(std::move(edges));
    const std::vector<double> &e = bins.edges();
    const auto stride =
        static_cast<uint32_t>(correlationStride(static_cast<int64_t>(cells.points().size())));
    std::vector<uint64_t> pairs(bins.size(), 0);
    // origins[k]: the origins whose ring of bin k lies inside the cluster.
    std::vector<uint64_t> origins(bins.size(), 0);
    for (const auto &q : cells.points()) {
        if (q.index % stride != 0)
            continue;
        const double x = q.x, y = q.y;
        const double from = std::sqrt(x * x + y * y);
        // The bins k < inside have e_k+1 <= max_distance - |x_i|.
        size_t inside = 0;
        while (inside < bins.size() && from + e[inside + 1] <= maxD)
            ++origins[inside++];
        if (inside == 0)
            continue;
        const int last = static_cast<int>(inside);
        cells.visit(x, y, e[inside], [&](const auto &p) {
            const double dx = x - p.x, dy = y - p.y;
            if (const int k = bins.binOf(dx * dx + dy * dy); k >= 0 && k < last)
                ++pairs[static_cast<size_t>(k)];
        });
    }
    std::vector<CurvePoint> out;
    for (size_t k = 0; k < bins.size(); ++k) {
        const double area = std::numbers::pi * (e[k + 1] * e[k + 1] - e[k] * e[k]);
        out.push_back({std::sqrt(e[k] * e[k + 1]),
                       static_cast<double>(pairs[k]) / static_cast<double>(origins[k]) / area});
    }
    return out;
}

template <class Disc> Analysis analyseDiscs(std::span<const Disc> discs, int32_t radius)
{
    Analysis a;
    std::vector<double> d = distances(discs);
    const double maxD = d.empty() ? 0.0 : *std::max_element(d.begin(), d.end());
    a.measures.rg = radiusOfGyrationOf(discs);
    std::vector<double> massRadii = logSpacedRadii(4.0 * radius, maxD / 2.0);
    a.profileRadii = profileRadii(static_cast<int64_t>(discs.size()) - 1, radius);
    const std::vector<double> slopeAt = slopeRadii(radius, maxD / 2.0);
    std::vector<std::vector<double>> within =
        countWithinEach(d, {massRadii, a.profileRadii, slopeAt});
    a.massRadius = logLogFit(std::move(massRadii), std::move(within[0]));
    if (a.massRadius.fit) {
        a.measures.dMassRadius = a.massRadius.fit->slope;
        a.measures.dMassRadiusFitSe = a.massRadius.fit->slopeSe;
    }
    a.growth = growthOf(discs);
    if (a.growth.fit) {
        a.measures.dGrowth = a.growth.fit->slope;
        a.measures.dGrowthFitSe = a.growth.fit->slopeSe;
    }
    if (!a.profileRadii.empty()) {
        a.measures.densityProfile = densityFromCounts(std::move(within[1]), radius, a.profileRadii);
        a.measures.profileOuterRadius = a.profileRadii.back();
    }
    a.measures.localSlopeMassRadius = localSlopes(slopeAt, within[2]);
    a.measures.localSlopeGrowth = localSlopeGrowth(a.growth);
    a.measures.rgCurve = rgCurve(a.growth);
    a.measures.activeZone = activeZoneFromDistances(d);
    a.measures.activeWidth = activeWidthOf(discs);
    // The distances are done with: the cell list need not share memory with them.
    std::vector<double>().swap(d);
    a.measures.gyration = gyrationOf(discs);
    {
        const BoxGrid boxes(discs, radius);
        a.boxCounts = boxCountsIn(boxes, maxD);
        if (a.boxCounts.fit) {
            a.measures.boxDimension = -a.boxCounts.fit->slope;
            a.measures.boxDimensionFitSe = a.boxCounts.fit->slopeSe;
        }
        a.measures.lacunarity = lacunarityIn(boxes, maxD);
    }
    const CellList cells(discs, cellSize(radius));
    const Overlaps overlaps = overlapsIn(cells, radius);
    a.measures.overlaps = overlaps.overlaps;
    a.measures.deepOverlaps = overlaps.deep;
    a.measures.correlation = correlationIn(cells, radius, maxD);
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

std::optional<double> profileOuterRadius(int64_t count, int32_t radius)
{
    const double extent = kProfileExtent * radius * std::sqrt(static_cast<double>(count));
    if (!(extent > 4.0 * radius) || !std::isfinite(extent))
        return std::nullopt;
    // Two significant digits, rounded down: 147.05 -> 140, 29.4 -> 29, 5.88 -> 5.8.
    const int exponent = static_cast<int>(std::floor(std::log10(extent))) - 1;
    const double outer =
        exponent >= 0 ? std::floor(extent / std::pow(10.0, exponent)) * std::pow(10.0, exponent)
                      : std::floor(extent * std::pow(10.0, -exponent)) / std::pow(10.0, -exponent);
    if (!(outer > 4.0 * radius))
        return std::nullopt;
    return outer;
}

std::vector<double> profileRadii(int64_t count, int32_t radius)
{
    const auto outer = profileOuterRadius(count, radius);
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

std::vector<CurvePoint> activeWidth(Discs discs)
{
    return activeWidthOf(discs);
}
std::vector<CurvePoint> activeWidth(Discs64 discs)
{
    return activeWidthOf(discs);
}
Gyration gyration(Discs discs)
{
    return gyrationOf(discs);
}
Gyration gyration(Discs64 discs)
{
    return gyrationOf(discs);
}
LogLogCurve boxCounts(Discs discs, int32_t radius)
{
    return boxCountsIn(BoxGrid(discs, radius), maxDistanceOf(discs));
}
LogLogCurve boxCounts(Discs64 discs, int32_t radius)
{
    return boxCountsIn(BoxGrid(discs, radius), maxDistanceOf(discs));
}
std::vector<CurvePoint> lacunarity(Discs discs, int32_t radius)
{
    return lacunarityIn(BoxGrid(discs, radius), maxDistanceOf(discs));
}
std::vector<CurvePoint> lacunarity(Discs64 discs, int32_t radius)
{
    return lacunarityIn(BoxGrid(discs, radius), maxDistanceOf(discs));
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
    return correlationIn(CellList(discs, cellSize(radius)), radius, maxD);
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
