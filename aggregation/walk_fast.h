// SPDX-License-Identifier: GPL-3.0-or-later
// The random walk grown without looking at every disc: an index finds the
// nearest centre and the discs a step can touch. The same walkers, draw for
// draw, as the literal engine's, and so the same cluster bit for bit.
#pragma once

#include <cstdint>
#include <span>

#include "aggregation/walk.h"
#include "aggregation/walk_index.h"

namespace aggregation {

template <class RealT> class BasicWalkFast {
public:
    using Real = RealT;
    using Disc = DiscOf<Real>;
    // Lists the store's seed, disc 0.
    BasicWalkFast(const WalkParams &params, std::span<Disc> store);
    PosOf<Real> walk(int32_t NR, double a, RandomSource &random, WalkCounts &counts);
    // Lists the store's disc NR.
    void added(int32_t NR);
    const WalkIndex<Real> &index() const { return m_index; }

private:
    WalkParams m_params;
    std::span<Disc> m_store;
    WalkIndex<Real> m_index;
};

using WalkFast = BasicWalkFast<float>;
using WalkFast64 = BasicWalkFast<double>;

extern template class BasicWalkFast<float>;
extern template class BasicWalkFast<double>;

} // namespace aggregation
