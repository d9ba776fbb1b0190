// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/boxes.h"

#include <algorithm>
#include <cmath>

#include "analysis/radial.h"

namespace analysis {

// Counts centres in square boxes and turns the counts into box-counting and lacunarity curves. The
// constructor fits the grid to the extreme boxes and builds a table of sums with an extra row and
// column of zeros, from which count() gets a block in four reads. occupied() starts from that
// table and merges boxes level by level, while lacunarity() slides a block across it. An empty set
// leaves the table empty and the width 0, so both methods return before they call count().
BoxGrid::BoxGrid(AnyDiscs discs, int32_t radius)
{
    m_side = kBoxCells * radius;
    discs.visit([&](auto run) {
        if (run.empty())
            return;
        // A box's index is monotone in the coordinate (a rounded division by
        // a positive number, then floor): the extreme boxes are the extreme
        // coordinates'.
        const Bounds b = boundsOf(run);
        const auto [i0, j0] = boxOf(b.minX, b.minY);
        const auto [i1, j1] = boxOf(b.maxX, b.maxY);
        m_i0 = i0;
        m_j0 = j0;
        m_width = i1 - i0 + 1;
        m_height = j1 - j0 + 1;
        m_sums.assign(static_cast<size_t>((m_width + 1) * (m_height + 1)), 0);
        for (const auto &d : run) {
            const auto [i, j] = boxOf(d.X, d.Y);
            ++m_sums[at(i - i0 + 1, j - j0 + 1)];
        }
        // Row by row, left to right, so the three neighbours used are already final sums. Two
        // boxes side by side holding 3 and 5 become 3 and 8, and the second is read back as 8 - 3
        // = 5.
        for (int64_t j = 1; j <= m_height; ++j)
            for (int64_t i = 1; i <= m_width; ++i)
                m_sums[at(i, j)] +=
                    m_sums[at(i - 1, j)] + m_sums[at(i, j - 1)] - m_sums[at(i - 1, j - 1)];
    });
}

std::pair<int64_t, int64_t> BoxGrid::boxOf(double x, double y) const
{
    // The floor keeps boxes equal in size across the seed: with a side of 20, x = -3 lies in box
    // -1, where a plain cast would put it in box 0 together with x = 3.
    return {static_cast<int64_t>(std::floor(x / m_side)),
            static_cast<int64_t>(std::floor(y / m_side))};
}

std::vector<double> BoxGrid::occupied(int levels) const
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
        // Pairs are fixed to the seed's origin and not to the grid's corner, so the new width
        // comes from the end boxes and not from w / 2. Boxes -3..0 fall into -2, -1, -1 and 0:
        // three columns, where half of 4 would give two.
        const int64_t nw = ((i0 + w - 1) >> 1) - ni0 + 1, nh = ((j0 + h - 1) >> 1) - nj0 + 1;
        std::vector<uint8_t> coarse(static_cast<size_t>(nw * nh), 0);
        for (int64_t j = 0; j < h; ++j)
            for (int64_t i = 0; i < w; ++i)
                if (full[static_cast<size_t>(j * w + i)])
                    coarse[static_cast<size_t>((((j0 + j) >> 1) - nj0) * nw +
                                               (((i0 + i) >> 1) - ni0))] = 1;
        full = std::move(coarse);
        // The origin and size change together with the array, as the index into full depends on
        // all of them.
        i0 = ni0;
        j0 = nj0;
        w = nw;
        h = nh;
    }
    return out;
}

std::optional<double> BoxGrid::lacunarity(int64_t b) const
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
        // An unsigned sum that wrapped is smaller than what was added, which marks a carry into
        // the high word.
        high += low < row ? 1 : 0;
    }
    if (sum == 0)
        return std::nullopt;
    const double positions = static_cast<double>((m_width - b + 1) * (m_height - b + 1));
    const double total = static_cast<double>(sum);
    const double squares = static_cast<double>(high) * 0x1p64 + static_cast<double>(low);
    // Equal counts at all positions give 1, and clumping raises it: a single 3 among four
    // positions gives 4 * 9 / 9 = 4.
    return positions * squares / (total * total);
}

LogLogCurve boxCountsIn(const BoxGrid &grid, double maxD)
{
    std::vector<double> sides;
    // The doubling must match the levels of occupied(), so that sides[k] belongs to counts[k]. A
    // side of 20 with maxD = 200 gives 20, 40 and 80.
    for (double e = grid.side(); e <= maxD / 2.0; e *= 2.0)
        sides.push_back(e);
    std::vector<double> counts = grid.occupied(static_cast<int>(sides.size()));
    return logLogFit(std::move(sides), std::move(counts));
}

std::vector<CurvePoint> lacunarityIn(const BoxGrid &grid, double maxD)
{
    std::vector<CurvePoint> out;
    // A block can be within maxD / 2 and still not fit a long, thin grid; that size is then left
    // out of the curve.
    for (int64_t b = 1; static_cast<double>(b) * grid.side() <= maxD / 2.0; b *= 2)
        if (const std::optional<double> l = grid.lacunarity(b))
            out.push_back({static_cast<double>(b) * grid.side(), *l});
    return out;
}

LogLogCurve boxCounts(AnyDiscs discs, int32_t radius)
{
    // Builds a grid for this call alone; a caller that wants both measures can share one through
    // boxCountsIn and lacunarityIn.
    return boxCountsIn(BoxGrid(discs, radius), maxDistance(discs));
}

std::vector<CurvePoint> lacunarity(AnyDiscs discs, int32_t radius)
{
    return lacunarityIn(BoxGrid(discs, radius), maxDistance(discs));
}

} // namespace analysis
