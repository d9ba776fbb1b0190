// SPDX-License-Identifier: GPL-3.0-or-later
// Pair measures of one aggregate, over neighbouring discs: overlaps and the
// density-density correlation C(r). One cell list serves them all.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "analysis/cell_list.h"
#include "analysis/curves.h"
#include "analysis/discs.h"

namespace analysis {

// Discs whose centre lies nearer than 2 * RADIUS - 0.01 (overlaps) and nearer
// than RADIUS (deep) to the centre of an earlier disc, each disc counted once;
// distances sqrt(dx * dx + dy * dy) in double. A cell list: linear in the
// number of discs.
//
// In the same pass, the pairs of discs in contact: centres nearer than
// 2 * RADIUS + 0.01, overlapping pairs included. A disc comes to rest up to
// 0.01 px inside contact with its partner, or past it by the rounding of the
// stored singles (about 1e-4 px at 1000 px from the seed); the slack past
// contact mirrors the overlaps' slack before it. The mean coordination
// number is each disc's count of such neighbours averaged over all discs,
// seed included: 2 * pairs / discs.
inline constexpr double kOverlapSlack = 0.01;
inline constexpr double kContactSlack = 0.01;
struct Overlaps {
    int64_t overlaps = 0;
    int64_t deep = 0;
    int64_t contacts = 0; // pairs, each once
    int64_t discs = 0;    // the seed too
    double coordination() const
    {
        return discs > 0 ? 2.0 * static_cast<double>(contacts) / static_cast<double>(discs) : 0.0;
    }
};
Overlaps countOverlaps(AnyDiscs discs, int32_t radius);

// The density-density correlation C(r): with edges e_k = 4 * RADIUS *
// 2^(k/4), k = 0..K, e_K the last edge at or below min(64 * RADIUS,
// max_distance / 2), and the origins the rows i with i mod s = 0, s =
// ceil(rows / 2000), C at r = sqrt(e_k * e_k+1) is the number of ordered
// pairs (i origin, j any other row) with e_k <= |x_i - x_j| < e_k+1, divided
// by the number of origins and by pi * (e_k+1^2 - e_k^2): the mean density of
// centres at distance r from a centre, px^-2. Its log-log slope is D - 2.
// An origin counts in bin k only where its ring lies inside the cluster's
// circle, |x_i| + e_k+1 <= max_distance (the number of origins is those that
// count in the bin): rings that reach past the edge would count the empty
// space outside as the cluster's, and the slope would fall there.
// At most 2000 origins, each with the discs within its reach: linear in the
// number of discs, however far the reach spans the cluster.
inline constexpr double kCorrelationOuter = 64.0; // in radii
inline constexpr int64_t kCorrelationOrigins = 2000;
std::vector<double> correlationEdges(int32_t radius, double maxDistance);
int64_t correlationStride(int64_t rows);
std::vector<CurvePoint> correlation(AnyDiscs discs, int32_t radius);

// The cell list of a run's pair measures, in the run's own coordinates:
// cells of three times the overlaps' reach, which measured fastest at 10^6
// discs (fewer cells to count and clear than at one reach, for a few more
// candidates). C(r) reads a row's cells across its reach as one stretch, so
// cells finer than its reach cost it little.
class PairCells {
public:
    PairCells(AnyDiscs discs, int32_t radius);

    int32_t radius() const { return m_radius; }
    // f(cells) with the cell list of the run's coordinate type.
    template <class F> decltype(auto) visit(F &&f) const
    {
        return std::visit(std::forward<F>(f), m_cells);
    }

private:
    int32_t m_radius;
    std::variant<CellList<float>, CellList<double>> m_cells;
};

// countOverlaps (with the contacts) and correlation on the cells of a run whose max_distance is
// `maxD`.
Overlaps overlapsIn(const PairCells &cells);
std::vector<CurvePoint> correlationIn(const PairCells &cells, double maxD);

} // namespace analysis
