// SPDX-License-Identifier: GPL-3.0-or-later
// The discs' centres in a grid of square cells, for the measures over pairs
// of neighbouring discs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "analysis/discs.h"

namespace analysis {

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
        const Bounds bounds = boundsOf(discs);
        m_minX = bounds.minX;
        m_minY = bounds.minY;
        const double width = bounds.maxX - bounds.minX, height = bounds.maxY - bounds.minY;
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
    std::span<const Point> points() const
    {
        return {m_points.get(), m_size};
    }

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
    int64_t column(double x) const
    {
        return index(x, m_minX, m_columns);
    }
    int64_t row(double y) const
    {
        return index(y, m_minY, m_rows);
    }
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

} // namespace analysis
