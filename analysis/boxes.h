// SPDX-License-Identifier: GPL-3.0-or-later
// Box measures of one aggregate: box counting and lacunarity, over one grid
// of square boxes.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/curves.h"
#include "analysis/discs.h"

namespace analysis {

// Box counting and lacunarity share one grid of square boxes of side
// kBoxCells * RADIUS, anchored at the seed: a centre (x, y) lies in box
// (floor(x / e0), floor(y / e0)), e0 = 4 * RADIUS, and in box
// (floor(i / 2^k), floor(j / 2^k)) of side e0 * 2^k.
inline constexpr double kBoxCells = 4.0;

// N(e) = the number of boxes of side e = e0 * 2^k, k = 0, 1, ... while e <=
// max_distance / 2, that hold a centre. The fit's slope is -D; D needs
// three sizes.
LogLogCurve boxCounts(AnyDiscs discs, int32_t radius);

// Gliding-box lacunarity over the counts of centres in the boxes of side e0
// from the lowest to the highest box any centre lies in (a W x H grid): for
// a box of b x b of them, b = 1, 2, 4, ... while b * e0 <= max_distance / 2,
// M is the count inside it at each of the (W - b + 1) * (H - b + 1)
// positions, and the lacunarity (W - b + 1) (H - b + 1) * sum M^2 / (sum
// M)^2. x = b * e0, y = the lacunarity.
std::vector<CurvePoint> lacunarity(AnyDiscs discs, int32_t radius);

// The counts of centres in the boxes of side e0 = kBoxCells * RADIUS over the
// lowest to the highest box any centre lies in, as a table of sums: sum(i, j)
// is the count in the boxes left of column i and below row j. One grid
// serves every box measure of a run.
class BoxGrid {
public:
    BoxGrid(AnyDiscs discs, int32_t radius);

    double side() const { return m_side; }

    // The number of boxes of side e0 * 2^k that hold a centre, for k = 0..
    // levels - 1.
    std::vector<double> occupied(int levels) const;

    // (W - b + 1) (H - b + 1) * sum M^2 / (sum M)^2 over the b x b boxes of
    // the grid; none where no such box fits.
    std::optional<double> lacunarity(int64_t b) const;

private:
    std::pair<int64_t, int64_t> boxOf(double x, double y) const;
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

// boxCounts and lacunarity on a grid of the run, whose max_distance is `maxD`.
LogLogCurve boxCountsIn(const BoxGrid &grid, double maxD);
std::vector<CurvePoint> lacunarityIn(const BoxGrid &grid, double maxD);

} // namespace analysis
