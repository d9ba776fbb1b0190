// SPDX-License-Identifier: GPL-3.0-or-later
// Where the fast walk engine finds the discs near a walker: square cells in a
// pyramid, whose finest cells (leaves) are small enough to hold one centre
// each. It answers the two questions the walk asks of all discs: the least
// squared distance of a centre from the walker, exactly as a pass over every
// disc computes it, and which discs lie near enough for a step to touch.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "aggregation/launch.h"
#include "aggregation/walk.h"

namespace aggregation {

// Invariants, after each add() of discs 0..n:
// - the leaves are squares of side h0 = 1.375 R with corners at whole
//   multiples of h0 from the origin; a disc is listed in the leaf
//   floor(x / h0), floor(y / h0) (each quotient rounded, then its floor), or,
//   should that leaf already hold one (discs overlapping by more than 0.05 R,
//   which the walk never places), in `overflow`;
// - 64 x 64 leaves form a tile, 2^G x 2^G tiles the grid about the origin,
//   which holds every centre at least a tile inside its edge;
// - a tile numbers its leaves in Morton order (the bits of column and row
//   interleaved, the column's lowest first), so that the leaves of every
//   aligned square of 2^l x 2^l leaves (a level l cell) are consecutive; a
//   bit per leaf says whether it holds a centre, and the tile's entries are
//   its centres in that order, so that a cell's centres are consecutive too;
//   prefix[k] counts the entries before leaf 64 k;
// - the grid's coarse levels 6 + m (m = 0..G, a cell 2^m x 2^m tiles) hold
//   a byte per cell, set exactly when a tile inside it holds a centre.
// validate() recounts them from scratch.
template <class Real> class WalkIndex {
public:
    static constexpr int kTileShift = 6;
    static constexpr int32_t kTileLeaves = int32_t{1} << kTileShift;

    struct Entry {
        Real x, y;
        int32_t index;
    };

    explicit WalkIndex(int32_t radius);

    // Lists disc `index` with centre (x, y), growing the grid first if the
    // centre would come within a tile of its edge.
    void add(Real x, Real y, int32_t index);

    // A run of entries to look at first: where the last search found the
    // nearest centre, most likely near the next one's. Valid until the next add().
    struct Hint {
        const Entry *first = nullptr, *end = nullptr;
    };

    // The least of (w.x - X) * (w.x - X) + (w.y - Y) * (w.y - Y) over the
    // listed discs, each difference and product in double: the value a pass
    // over every disc gets. `bound2` must be at least that least: the same
    // value for some disc (the seed's) is. The hint's entries are looked at
    // first; it is set to those among which the least was found.
    double nearestSquared(WalkPoint w, double bound2, Hint &hint) const;

    // Calls f(entry) for every listed disc within `radius` of w, and perhaps
    // some a little farther.
    template <class F> void near(WalkPoint w, double radius, F &&f) const;

    // Rebuilds everything from the discs 0..discs.size()-1 and compares:
    // empty when all holds, else the first difference.
    std::string validate(std::span<const DiscOf<Real>> discs) const;

    // Memory held: tiles, their entries, the directory and coarse levels.
    size_t bytes() const;
    size_t overflowCount() const { return m_overflow.size(); }

private:
    static constexpr int kLeavesPerTile = kTileLeaves * kTileLeaves;
    struct Tile {
        uint64_t bits[kLeavesPerTile / 64] = {}; // a leaf's bit: Morton index k, word k / 64
        uint16_t prefix[kLeavesPerTile / 64 + 1] = {};
        std::vector<Entry> entries;
        // The entries before Morton leaf k, 0 <= k <= 4096.
        uint32_t rank(uint32_t k) const;
    };
    // A search in leaf units: the walker counted in leaves from the grid's
    // corner, where a level l cell (i, j) spans [i 2^l, (i + 1) 2^l] on each
    // axis, widened by the slack.
    struct Search {
        double u, v;  // the walker in leaf units
        double x, y;  // the walker in pixels
        double best2; // the least squared distance found, pixels
        double limit; // cells farther than this, squared leaf units, are pruned
        Hint found;   // the entries among which best2 was found
    };

    void grow();
    int64_t leafOf(double v) const;
    const Tile *tileAt(int64_t ti, int64_t tj) const;
    double leafUnits(double v) const;
    // A cell's squared gap from the walker along one axis pair.
    double gap(double lo, double hi, double at) const;
    // Looks at each entry in [first, end).
    void scan(const Entry *first, const Entry *end, Search &s) const;
    // Search a coarse cell (level >= 6) known to hold centres.
    void searchCoarse(int level, int64_t i, int64_t j, Search &s) const;
    // Search the tile's cell (level, c, r), Morton index m, whose entries are
    // first .. end - 1; (i0, j0) the tile's corner in leaves.
    void searchTile(const Tile &tile, int level, uint32_t c, uint32_t r, uint32_t m, uint32_t first,
                    uint32_t end, double i0, double j0, Search &s) const;

    double m_h0;              // leaf side
    double m_inverse;         // 1 / h0, rounded
    double m_toLeaf2;         // turns squared pixels into squared leaf units, a little larger
    double m_slack;           // margin of a cell's edges, leaf units
    int m_G = 0;              // log2 of tiles a side
    int64_t m_tiles = 0;      // tiles a side
    int64_t m_originLeaf = 0; // the origin's leaf index: leaves left of it
    std::vector<int32_t> m_directory; // tile index + 1, or 0
    std::vector<Tile> m_tilePool;
    // Level 6 + m, m = 0..G: one byte a cell, 2^(G - m) a side, from
    // m_coarseStart[m] on.
    std::vector<uint8_t> m_coarse;
    std::array<size_t, 40> m_coarseStart{};
    std::vector<Entry> m_overflow;
};

// The number of set bits, without an instruction the baseline lacks.
inline uint32_t bitCount(uint64_t x)
{
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return static_cast<uint32_t>((x * 0x0101010101010101ull) >> 56);
}

// The Morton index of a tile's column c and row r, 0 <= c, r < 64.
inline uint32_t mortonOf(uint32_t c, uint32_t r)
{
    auto spread = [](uint32_t v) {
        v = (v | (v << 4)) & 0x0F0Fu;
        v = (v | (v << 2)) & 0x3333u;
        v = (v | (v << 1)) & 0x5555u;
        return v;
    };
    return spread(c) | spread(r) << 1;
}

template <class Real> inline uint32_t WalkIndex<Real>::Tile::rank(uint32_t k) const
{
    const uint32_t word = k >> 6, bit = k & 63;
    if (bit == 0)
        return prefix[word];
    return prefix[word] + bitCount(bits[word] & ((uint64_t{1} << bit) - 1));
}

template <class Real> inline double WalkIndex<Real>::leafUnits(double v) const
{
    return v * m_inverse + static_cast<double>(m_originLeaf);
}

template <class Real>
template <class F>
void WalkIndex<Real>::near(WalkPoint w, double radius, F &&f) const
{
    for (const Entry &e : m_overflow)
        f(e);
    // The cells at the level that is at least twice the radius across: the
    // square of the radius about w meets at most 2 x 2 of them.
    const double reach = radius * m_inverse * (1.0 + 0x1p-30) + m_slack;
    int level = 0;
    while (level < kTileShift && static_cast<double>(int64_t{1} << level) < 2.0 * reach)
        ++level;
    const double u = leafUnits(w.x), v = leafUnits(w.y);
    const double cell = static_cast<double>(int64_t{1} << level);
    const auto i0 = static_cast<int64_t>(std::floor((u - reach) / cell));
    const auto i1 = static_cast<int64_t>(std::floor((u + reach) / cell));
    const auto j0 = static_cast<int64_t>(std::floor((v - reach) / cell));
    const auto j1 = static_cast<int64_t>(std::floor((v + reach) / cell));
    const int shift = kTileShift - level;
    const auto mask = static_cast<int64_t>((kTileLeaves >> level) - 1);
    for (int64_t j = j0; j <= j1; ++j)
        for (int64_t i = i0; i <= i1; ++i) {
            const Tile *tile = tileAt(i >> shift, j >> shift);
            if (!tile)
                continue;
            const uint32_t m =
                mortonOf(static_cast<uint32_t>(i & mask), static_cast<uint32_t>(j & mask));
            const uint32_t end = tile->rank((m + 1) << (2 * level));
            for (uint32_t k = tile->rank(m << (2 * level)); k < end; ++k)
                f(tile->entries[k]);
        }
}

extern template class WalkIndex<float>;
extern template class WalkIndex<double>;

} // namespace aggregation
