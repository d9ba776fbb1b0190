// SPDX-License-Identifier: GPL-3.0-or-later
// The random walk as its rules state it, every disc looked at for every
// jump and step: the reference the fast walk engine is checked against.
#pragma once

#include <cstdint>
#include <span>

#include "aggregation/walk.h"

namespace aggregation {

template <class RealT> class BasicWalkLiteral {
public:
    using Real = RealT;
    using Disc = DiscOf<Real>;
    BasicWalkLiteral(const WalkParams &params, std::span<Disc> store)
        : m_params(params), m_store(store)
    {
    }
    // Walks disc NR from the launch circle of radius a until it sticks to one
    // of the discs 0..NR-1 of the store; returns its centre.
    PosOf<Real> walk(int32_t NR, double a, RandomSource &random, WalkCounts &counts);
    void added(int32_t) {}

private:
    WalkParams m_params;
    std::span<Disc> m_store;
};

using WalkLiteral = BasicWalkLiteral<float>;
using WalkLiteral64 = BasicWalkLiteral<double>;

extern template class BasicWalkLiteral<float>;
extern template class BasicWalkLiteral<double>;

} // namespace aggregation
