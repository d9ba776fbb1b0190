// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/pairs.h"

#include "aggregation/bit_cast.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "analysis/radial.h"

namespace analysis {

namespace {

// The cells of the overlaps and of C(r): three times the overlaps' reach.
double cellSize(int32_t radius)
{
    return 3.0 * (2.0 * radius - kOverlapSlack);
}

// Each pair is met once, from the disc that comes first in cell order; the
// later of the two in the run is the one it marks.
template <class Coord> Overlaps overlapsOf(const CellList<Coord> &cells, int32_t radius)
{
    const double near = 2.0 * radius - kOverlapSlack;
    const double deep = radius;
    const double contact = 2.0 * radius + kContactSlack;
    // sqrt only for the candidates near the bound: its comparison decides.
    const double contactSquared = contact * contact * (1.0 + 1e-9);
    const auto points = cells.points();
    // Per point in cell order: 1 if an earlier disc lies nearer than `near`,
    // 2 if one lies nearer than `deep`.
    std::vector<uint8_t> marks(points.size(), 0);
    Overlaps out;
    for (size_t at = 0; at < points.size(); ++at) {
        const auto &q = points[at];
        cells.visitLater(at, contact, [&](const auto &p) {
            const double dx = static_cast<double>(q.x) - p.x, dy = static_cast<double>(q.y) - p.y;
            const double squared = dx * dx + dy * dy;
            if (squared >= contactSquared)
                return;
            const double d = std::sqrt(squared);
            out.contacts += d < contact ? 1 : 0;
            const size_t later = p.index > q.index ? static_cast<size_t>(&p - points.data()) : at;
            marks[later] |= static_cast<uint8_t>((d < near ? 1 : 0) | (d < deep ? 2 : 0));
        });
    }
    out.discs = static_cast<int64_t>(points.size());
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
std::vector<CurvePoint> correlationOf(const CellList<Coord> &cells, int32_t radius, double maxD)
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

} // namespace

PairCells::PairCells(AnyDiscs discs, int32_t radius)
    : m_radius(radius),
      m_cells(discs.visit([&](auto run) -> std::variant<CellList<float>, CellList<double>> {
          return CellList(run, cellSize(radius));
      }))
{
}

Overlaps overlapsIn(const PairCells &cells)
{
    return cells.visit([&](const auto &list) { return overlapsOf(list, cells.radius()); });
}

std::vector<CurvePoint> correlationIn(const PairCells &cells, double maxD)
{
    return cells.visit([&](const auto &list) { return correlationOf(list, cells.radius(), maxD); });
}

Overlaps countOverlaps(AnyDiscs discs, int32_t radius)
{
    return overlapsIn(PairCells(discs, radius));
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

std::vector<CurvePoint> correlation(AnyDiscs discs, int32_t radius)
{
    return correlationIn(PairCells(discs, radius), maxDistance(discs));
}

} // namespace analysis
