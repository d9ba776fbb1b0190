// SPDX-License-Identifier: GPL-3.0-or-later
// What every measure takes: the discs of one aggregate, the seed (index 0, at
// the origin) followed by the placed discs in the order of placement, from a
// single- or a double-precision run.
#pragma once

#include <algorithm>
#include <concepts>
#include <span>
#include <variant>

#include "aggregation/store.h"

namespace analysis {

using Discs = std::span<const aggregation::TPERLE>;
// The discs of a double-precision run; every measure takes either, and gives
// for single discs exactly what it gave before double runs existed.
using Discs64 = std::span<const aggregation::TPERLE64>;

// The discs of a run in either precision. A measure is one function of it:
// its body is written once, for both disc types (visit).
class AnyDiscs {
public:
    AnyDiscs(Discs discs) : m_discs(discs) {}
    AnyDiscs(Discs64 discs) : m_discs(discs) {}
    // A vector or array of either kind of disc.
    template <std::convertible_to<Discs> Range> AnyDiscs(const Range &discs) : m_discs(Discs(discs))
    {
    }
    template <std::convertible_to<Discs64> Range>
    AnyDiscs(const Range &discs) : m_discs(Discs64(discs))
    {
    }

    // f(discs) with the span of the run's own disc type.
    template <class F> decltype(auto) visit(F &&f) const
    {
        return std::visit(std::forward<F>(f), m_discs);
    }

private:
    std::variant<Discs, Discs64> m_discs;
};

// The smallest and largest coordinates of the centres, in double; all 0 for
// no discs.
struct Bounds {
    double minX = 0.0, maxX = 0.0, minY = 0.0, maxY = 0.0;
};
template <class Disc> Bounds boundsOf(std::span<const Disc> discs)
{
    if (discs.empty())
        return {};
    Bounds b{discs[0].X, discs[0].X, discs[0].Y, discs[0].Y};
    for (const Disc &d : discs) {
        b.minX = std::min<double>(b.minX, d.X);
        b.maxX = std::max<double>(b.maxX, d.X);
        b.minY = std::min<double>(b.minY, d.Y);
        b.maxY = std::max<double>(b.maxY, d.Y);
    }
    return b;
}

} // namespace analysis
