// SPDX-License-Identifier: GPL-3.0-or-later
#include "aggregation/walk_index.h"

#include <cassert>
#include <cmath>
#include <limits>
#include <map>

namespace aggregation {

namespace {

// Pruning keeps every cell whose box, widened by the slack, lies within the
// limit times this: far above the rounding of any squared distance.
constexpr double kLimitFactor = 1.0 + 0x1p-40;

// A cell holding at most this many centres is searched by looking at each:
// cheaper than telling its children apart.
constexpr uint32_t kScanAtMost = 24;

} // namespace

// The 2 x 2 grid set here exists only to be grown: grow() makes it 4 x 4 tiles with 128 leaves
// left of the origin, and builds the coarse levels and the slack, which no other method sets. The
// initialisers read one another, so m_h0, m_inverse and m_toLeaf2 must stay declared in that
// order.
template <class Real>
WalkIndex<Real>::WalkIndex(int32_t radius)
    : m_h0(1.375 * static_cast<double>(radius)), m_inverse(1.0 / m_h0),
      m_toLeaf2(m_inverse * m_inverse * (1.0 + 0x1p-30))
{
    assert(radius > 0);
    m_G = 1;
    m_tiles = 2;
    m_originLeaf = kTileLeaves;
    m_directory.assign(4, 0);
    grow();
}

// Counted from the origin, so negative on its left; callers add m_originLeaf. The floor matters
// there: with R = 8, h0 is 11 and v = -5 gives leaf -1, where truncation would give 0 and merge
// the two leaves beside the origin.
template <class Real> int64_t WalkIndex<Real>::leafOf(double v) const
{
    return static_cast<int64_t>(std::floor(v * m_inverse));
}

// Null for a tile outside the grid or without centres. The pointer leads into m_tilePool, so it
// holds only until an add() that creates a tile.
template <class Real>
const typename WalkIndex<Real>::Tile *WalkIndex<Real>::tileAt(int64_t ti, int64_t tj) const
{
    if (ti < 0 || tj < 0 || ti >= m_tiles || tj >= m_tiles)
        return nullptr;
    const int32_t slot = m_directory[static_cast<size_t>(tj * m_tiles + ti)];
    return slot ? &m_tilePool[static_cast<size_t>(slot) - 1] : nullptr;
}

template <class Real> void WalkIndex<Real>::grow()
{
    // Twice the tiles a side about the same origin: every tile keeps its
    // leaves and moves in the directory by half the old side.
    const int64_t oldTiles = m_tiles;
    // Going from 2 to 4 tiles a side, tile 0 becomes tile 1 and m_originLeaf goes from 64 to 128:
    // its first leaf is still 64 left of the origin, so neither entries nor Morton indices change.
    const int64_t shift = oldTiles / 2;
    m_G += 1;
    m_tiles = oldTiles * 2;
    m_originLeaf = (m_tiles / 2) * kTileLeaves;
    std::vector<int32_t> directory(static_cast<size_t>(m_tiles * m_tiles), 0);
    for (int64_t tj = 0; tj < oldTiles; ++tj)
        for (int64_t ti = 0; ti < oldTiles; ++ti)
            directory[static_cast<size_t>((tj + shift) * m_tiles + ti + shift)] =
                m_directory[static_cast<size_t>(tj * oldTiles + ti)];
    m_directory = std::move(directory);
    // The levels lie end to end, finest first: with m_G = 2 they take 16, 4 and 1 bytes and start
    // at 0, 16 and 20.
    size_t total = 0;
    for (int m = 0; m <= m_G; ++m) {
        m_coarseStart[static_cast<size_t>(m)] = total;
        total += static_cast<size_t>((m_tiles >> m) * (m_tiles >> m));
    }
    m_coarse.assign(total, 0);
    // Levels must be filled in rising order, since each cell is the OR of four cells of the level
    // below. At m = 0 there is none, and the bytes come from the directory.
    for (int m = 0; m <= m_G; ++m) {
        const int64_t n = m_tiles >> m;
        uint8_t *level = m_coarse.data() + m_coarseStart[static_cast<size_t>(m)];
        const uint8_t *below =
            m_coarse.data() + m_coarseStart[static_cast<size_t>(m > 0 ? m - 1 : 0)];
        for (int64_t j = 0; j < n; ++j)
            for (int64_t i = 0; i < n; ++i) {
                uint8_t &bit = level[j * n + i];
                if (m == 0) {
                    bit = m_directory[static_cast<size_t>(j * n + i)] != 0;
                    continue;
                }
                const int64_t nb = 2 * n;
                bit = below[2 * j * nb + 2 * i] | below[2 * j * nb + 2 * i + 1] |
                      below[(2 * j + 1) * nb + 2 * i] | below[(2 * j + 1) * nb + 2 * i + 1];
            }
    }
    // A centre's leaf is its coordinate over h0, rounded, and floored: it may
    // lie a few last places of the grid's half span outside; the walker's
    // leaf units are rounded as much. Far less than this, in leaves:
    m_slack = std::ldexp(1.0, kTileShift + m_G - 40) + 0x1p-30;
}

// The centre goes into its tile's entries at the place its Morton index demands, which moves later
// entries and may reallocate them; a hint taken before the call must not be used after it.
template <class Real> void WalkIndex<Real>::add(Real x, Real y, int32_t index)
{
    const double tileSide = kTileLeaves * m_h0;
    const double far =
        std::max(std::fabs(static_cast<double>(x)), std::fabs(static_cast<double>(y)));
    // With R = 8 a tile is 704 pixels wide and the first grid reaches 1408 from the origin, so a
    // coordinate of 703 fits and one of 704 makes the grid grow. A far centre may need several
    // doublings.
    while (far + tileSide >= static_cast<double>(m_originLeaf) * m_h0)
        grow();

    const int64_t li = leafOf(x) + m_originLeaf;
    const int64_t lj = leafOf(y) + m_originLeaf;
    const int64_t ti = li >> kTileShift, tj = lj >> kTileShift;
    int32_t &slot = m_directory[static_cast<size_t>(tj * m_tiles + ti)];
    // A tile is created with its first centre, and its cell is marked on every level so that
    // searches from above can reach it. The slot is read after the pool has grown, which makes it
    // the index plus one and leaves 0 for no tile. The reference stays good because only the pool
    // grows here, not the directory.
    if (slot == 0) {
        m_tilePool.emplace_back();
        slot = static_cast<int32_t>(m_tilePool.size());
        for (int m = 0; m <= m_G; ++m) {
            const int64_t n = m_tiles >> m;
            m_coarse[m_coarseStart[static_cast<size_t>(m)] +
                     static_cast<size_t>((tj >> m) * n + (ti >> m))] = 1;
        }
    }
    Tile &tile = m_tilePool[static_cast<size_t>(slot) - 1];
    // The low six bits are the place within the tile, the rest the tile: leaf 130 is column 2 of
    // tile 2.
    const uint32_t k = mortonOf(static_cast<uint32_t>(li & (kTileLeaves - 1)),
                                static_cast<uint32_t>(lj & (kTileLeaves - 1)));
    const uint64_t bit = uint64_t{1} << (k & 63);
    if (tile.bits[k >> 6] & bit) {
        // A second centre in one leaf: only discs overlapping by far more
        // than the walk's rounding get here. Always looked at.
        m_overflow.push_back({x, y, index});
        return;
    }
    const uint32_t at = tile.rank(k);
    tile.entries.insert(tile.entries.begin() + static_cast<std::ptrdiff_t>(at), Entry{x, y, index});
    tile.bits[k >> 6] |= bit;
    // Only words after the leaf's own count it: k = 70 lies in word 1, so prefix[2] to prefix[64]
    // rise and prefix[1] stays. The last one is the tile's total.
    for (uint32_t word = (k >> 6) + 1; word <= kLeavesPerTile / 64; ++word)
        ++tile.prefix[word];
}

// The distance is not squared; callers square it and add both axes. Slack aside, a cell from 4 to
// 8 is 2 away from a walker at 10 and 0 away from one at 5. The slack can only make a gap smaller,
// so rounding at an edge does not prune a cell that matters.
template <class Real> inline double WalkIndex<Real>::gap(double lo, double hi, double at) const
{
    // max(before, 0) + max(after, 0), at most one of them positive; max(d, 0)
    // as (d + |d|) / 2, exact, and without a branch that a search mispredicts.
    const double before = lo - m_slack - at, after = at - hi - m_slack;
    return 0.5 * (before + std::fabs(before)) + 0.5 * (after + std::fabs(after));
}

// An empty run, including a hint's null pointers, changes nothing. On success the whole run is
// remembered, not the single entry, because the run is what the next search looks at first.
template <class Real>
void WalkIndex<Real>::scan(const Entry *first, const Entry *end, Search &s) const
{
    // Each centre: a loop without a branch on the data.
    double best2 = s.best2;
    for (const Entry *e = first; e != end; ++e) {
        const double dx = s.x - static_cast<double>(e->x);
        const double dy = s.y - static_cast<double>(e->y);
        const double d2 = dx * dx + dy * dy;
        best2 = d2 < best2 ? d2 : best2;
    }
    if (best2 < s.best2) {
        s.best2 = best2;
        // With R = 8, a centre 22 pixels away has best2 = 484, or 4 in squared leaves, so cells
        // more than about 2 leaves away are pruned from here on. The min keeps a tighter limit
        // that the caller's bound already gave.
        s.limit = std::min(s.limit, best2 * m_toLeaf2);
        s.found = {first, end};
    }
}

// Splits the cell into quarters until few enough entries remain to scan. A leaf holds at most one
// entry, so level 0 is scanned and level - 1 never goes below 0.
template <class Real>
void WalkIndex<Real>::searchTile(const Tile &tile, int level, uint32_t c, uint32_t r, uint32_t m,
                                 uint32_t first, uint32_t end, double i0, double j0,
                                 Search &s) const
{
    if (end - first <= kScanAtMost) {
        scan(tile.entries.data() + first, tile.entries.data() + end, s);
        return;
    }
    // The four children's entries, in Morton order: bounds[k] .. bounds[k + 1].
    const uint32_t leaves = uint32_t{1} << (2 * (level - 1));
    // A level l cell covers 4^l consecutive Morton leaves. At level 2 with m = 3 these are 48 to
    // 63, and the children start at 48, 52, 56 and 60.
    const uint32_t k0 = m << (2 * level);
    const uint32_t bounds[5] = {first, tile.rank(k0 + leaves), tile.rank(k0 + 2 * leaves),
                                tile.rank(k0 + 3 * leaves), end};
    // The one on the walker's side first: it most likely holds the nearest
    // centre, and what it finds prunes the others.
    const double half = static_cast<double>(1 << (level - 1));
    const double xl = i0 + static_cast<double>(2 * c) * half, xm = xl + half;
    const double yl = j0 + static_cast<double>(2 * r) * half, ym = yl + half;
    const double gx[2] = {gap(xl, xm, s.u), gap(xm, xm + half, s.u)};
    const double gy[2] = {gap(yl, ym, s.v), gap(ym, ym + half, s.v)};
    const uint32_t ax = s.u >= xm, ay = s.v >= ym;
    for (uint32_t k = 0; k < 4; ++k) {
        // Flipping the bits of k visits the walker's own side first and the diagonal child last:
        // with ax = 1, ay = 0 the order (a, b) is (1, 0), (0, 0), (1, 1), (0, 1).
        const uint32_t a = ax ^ (k & 1), b = ay ^ (k >> 1);
        const uint32_t child = b << 1 | a;
        // The limit is read anew for each child, since the one before may have lowered it.
        if (bounds[child] == bounds[child + 1] || gx[a] * gx[a] + gy[b] * gy[b] > s.limit)
            continue;
        searchTile(tile, level - 1, 2 * c + a, 2 * r + b, 4 * m + child, bounds[child],
                   bounds[child + 1], i0, j0, s);
    }
}

// The cell must be marked occupied: at tile level the tile is dereferenced without a null check.
// The recursion keeps this by testing each child's byte before descending.
template <class Real>
void WalkIndex<Real>::searchCoarse(int level, int64_t i, int64_t j, Search &s) const
{
    const double i0 = static_cast<double>(i << level), j0 = static_cast<double>(j << level);
    if (level == kTileShift) {
        const Tile &tile = *tileAt(i, j);
        searchTile(tile, kTileShift, 0, 0, 0, 0, static_cast<uint32_t>(tile.entries.size()), i0, j0,
                   s);
        return;
    }
    // The bytes read are the children's, one level down: for a level 8 cell, m = 1.
    const int m = level - 1 - kTileShift;
    const int64_t n = m_tiles >> m;
    const uint8_t *bits = m_coarse.data() + m_coarseStart[static_cast<size_t>(m)];
    const double half = static_cast<double>(int64_t{1} << (level - 1));
    const double xm = i0 + half, ym = j0 + half;
    const double gx[2] = {gap(i0, xm, s.u), gap(xm, xm + half, s.u)};
    const double gy[2] = {gap(j0, ym, s.v), gap(ym, ym + half, s.v)};
    const int64_t ax = s.u >= xm, ay = s.v >= ym;
    for (int k = 0; k < 4; ++k) {
        const int64_t a = ax ^ (k & 1), b = ay ^ (k >> 1);
        if (!bits[(2 * j + b) * n + 2 * i + a] || gx[a] * gx[a] + gy[b] * gy[b] > s.limit)
            continue;
        searchCoarse(level - 1, 2 * i + a, 2 * j + b, s);
    }
}

// Takes a limit from bound2, tightens it with the overflow and the hint, then searches at most
// four cells. best2 starts at infinity, not at bound2, so the result always comes from a centre
// actually looked at and the hint can be set even when the bound is already the least.
template <class Real>
double WalkIndex<Real>::nearestSquared(WalkPoint w, double bound2, Hint &hint) const
{
    Search s{leafUnits(w.x),
             leafUnits(w.y),
             w.x,
             w.y,
             std::numeric_limits<double>::infinity(),
             bound2 * m_toLeaf2,
             {}};
    // Overflow entries are in no tile, so this is the only place they are found. Both scans come
    // before the level is chosen, because a lower limit allows smaller cells.
    scan(m_overflow.data(), m_overflow.data() + m_overflow.size(), s);
    scan(hint.first, hint.end, s);
    const int top = kTileShift + m_G;
    // The level whose cells are at least twice the bound across: every
    // centre that can be nearest lies in the 2 x 2 cells about the walker's
    // nearest corner.
    const double reach = std::sqrt(s.limit) + 2 * m_slack;
    // A limit of 4 gives a reach just over 2, so a side of at least a little over 4 is needed and
    // level 3, 8 leaves across, is taken.
    int level = 0;
    while (level < top && static_cast<double>(int64_t{1} << level) < 2.0 * reach)
        ++level;
    if (level == top) {
        if (m_coarse[m_coarseStart[static_cast<size_t>(m_G)]])
            searchCoarse(top, 0, 0, s);
    } else {
        const double side = static_cast<double>(int64_t{1} << level);
        const double half = 0.5 * side;
        // The corner nearest the walker: cells (ci - 1 .. ci) x (cj - 1 .. cj).
        const auto ci = static_cast<int64_t>(std::floor((s.u + half) / side));
        const auto cj = static_cast<int64_t>(std::floor((s.v + half) / side));
        const int64_t n = (m_tiles * kTileLeaves) >> level;
        const double xc = static_cast<double>(ci) * side, yc = static_cast<double>(cj) * side;
        const double gx[2] = {gap(xc - side, xc, s.u), gap(xc, xc + side, s.u)};
        const double gy[2] = {gap(yc - side, yc, s.v), gap(yc, yc + side, s.v)};
        // Negative when the cells are larger than a tile; it is used only after the branch for
        // whole tiles has moved on.
        const int shift = kTileShift - level;
        const int64_t ax = s.u >= xc, ay = s.v >= yc;
        for (int k = 0; k < 4; ++k) {
            const int64_t a = ax ^ (k & 1), b = ay ^ (k >> 1);
            const int64_t i = ci - 1 + a, j = cj - 1 + b;
            // Near the edge some of the four cells fall outside the grid, where add() lists no
            // centres.
            if (i < 0 || j < 0 || i >= n || j >= n)
                continue;
            if (gx[a] * gx[a] + gy[b] * gy[b] > s.limit)
                continue;
            if (level >= kTileShift) {
                const int m = level - kTileShift;
                if (m_coarse[m_coarseStart[static_cast<size_t>(m)] +
                             static_cast<size_t>(j * (m_tiles >> m) + i)])
                    searchCoarse(level, i, j, s);
                continue;
            }
            const Tile *tile = tileAt(i >> shift, j >> shift);
            if (!tile)
                continue;
            // At level 3 a tile has 8 cells a side, so the mask is 7 and i = 21 is column 5 of
            // tile 2.
            const auto mask = static_cast<int64_t>((kTileLeaves >> level) - 1);
            const auto c = static_cast<uint32_t>(i & mask), r = static_cast<uint32_t>(j & mask);
            const uint32_t m = mortonOf(c, r);
            // For a tile's last cell, (m + 1) << (2 * level) is 4096, which rank() answers from
            // the final prefix, the tile's total.
            const uint32_t first = tile->rank(m << (2 * level));
            const uint32_t end = tile->rank((m + 1) << (2 * level));
            if (first == end)
                continue;
            searchTile(*tile, level, c, r, m, first, end,
                       static_cast<double>((i >> shift) << kTileShift),
                       static_cast<double>((j >> shift) << kTileShift), s);
        }
    }
    // When no centre was scanned, the caller's hint stays as it was.
    if (s.found.first)
        hint = s.found;
    return s.best2;
}

// Expects the discs to have been added in index order, since that decides which of two centres in
// one leaf is listed and which overflows.
template <class Real>
std::string WalkIndex<Real>::validate(std::span<const DiscOf<Real>> discs) const
{
    // Where each disc belongs, from scratch: the first centre of a leaf is
    // listed there, later ones overflow.
    std::map<std::pair<int64_t, int64_t>, int32_t> leaves; // (row, column) -> disc
    size_t overflow = 0;
    const double tileSide = kTileLeaves * m_h0;
    for (size_t k = 0; k < discs.size(); ++k) {
        const double x = discs[k].X, y = discs[k].Y;
        if (std::max(std::fabs(x), std::fabs(y)) + tileSide >=
            static_cast<double>(m_originLeaf) * m_h0)
            return "disc " + std::to_string(k) + " lies within a tile of the grid's edge";
        const auto key = std::make_pair(leafOf(y) + m_originLeaf, leafOf(x) + m_originLeaf);
        if (!leaves.emplace(key, static_cast<int32_t>(k)).second)
            ++overflow;
    }
    if (overflow != m_overflow.size())
        return "overflow holds " + std::to_string(m_overflow.size()) + " discs, not " +
               std::to_string(overflow);
    size_t listed = 0;
    for (int64_t tj = 0; tj < m_tiles; ++tj)
        for (int64_t ti = 0; ti < m_tiles; ++ti) {
            const Tile *tile = tileAt(ti, tj);
            // Level 0 starts at offset 0, so the tile's directory position serves directly as its
            // index.
            const bool coarse = m_coarse[static_cast<size_t>(tj * m_tiles + ti)] != 0;
            if (!tile) {
                if (coarse)
                    return "an empty tile is marked occupied";
                continue;
            }
            if (!coarse)
                return "an occupied tile is not marked";
            // The tile's centres in Morton order, from the discs.
            std::map<uint32_t, int32_t> inTile;
            for (uint32_t r = 0; r < static_cast<uint32_t>(kTileLeaves); ++r)
                for (uint32_t c = 0; c < static_cast<uint32_t>(kTileLeaves); ++c) {
                    const auto it = leaves.find({tj * kTileLeaves + r, ti * kTileLeaves + c});
                    if (it != leaves.end())
                        inTile[mortonOf(c, r)] = it->second;
                }
            uint32_t n = 0;
            // n is the running count of entries before leaf k, so a prefix is compared at the
            // start of its word, before that word's leaves are counted.
            for (uint32_t k = 0; k < static_cast<uint32_t>(kLeavesPerTile); ++k) {
                if (k % 64 == 0 && tile->prefix[k / 64] != n)
                    return "a tile's prefix count is wrong";
                const bool bit = tile->bits[k >> 6] >> (k & 63) & 1;
                const auto it = inTile.find(k);
                if (bit != (it != inTile.end()))
                    return "a leaf's bit disagrees with the discs";
                if (!bit)
                    continue;
                if (n >= tile->entries.size())
                    return "a tile has fewer entries than leaves";
                const Entry &e = tile->entries[n++];
                const DiscOf<Real> &d = discs[static_cast<size_t>(it->second)];
                if (e.index != it->second || e.x != d.X || e.y != d.Y)
                    return "a leaf lists the wrong disc";
            }
            // Entries left over after the last occupied leaf show only here, as the loop above
            // stops at the leaves it knows.
            if (tile->prefix[kLeavesPerTile / 64] != n || tile->entries.size() != n)
                return "a tile holds entries beyond its leaves";
            listed += n;
        }
    // A disc whose tile was never created passes the tile loop unnoticed, because absent tiles are
    // skipped; the total reveals it.
    if (listed + m_overflow.size() != discs.size())
        return "the tiles list " + std::to_string(listed) + " discs, not " +
               std::to_string(discs.size() - m_overflow.size());
    // Each cell is recounted from the tiles themselves, not from the level below, so one wrong
    // level cannot hide another. Level 0 was compared in the tile loop.
    for (int m = 1; m <= m_G; ++m) {
        const int64_t n = m_tiles >> m;
        for (int64_t j = 0; j < n; ++j)
            for (int64_t i = 0; i < n; ++i) {
                bool any = false;
                for (int64_t tj = j << m; tj < (j + 1) << m; ++tj)
                    for (int64_t ti = i << m; ti < (i + 1) << m; ++ti)
                        any = any || tileAt(ti, tj) != nullptr;
                if (any != (m_coarse[m_coarseStart[static_cast<size_t>(m)] +
                                     static_cast<size_t>(j * n + i)] != 0))
                    return "a coarse level " + std::to_string(m) + " cell is wrong";
            }
    }
    return {};
}

// Counts capacity, not size, so spare room in the vectors is included; the index object itself is
// not.
template <class Real> size_t WalkIndex<Real>::bytes() const
{
    size_t total = m_tilePool.capacity() * sizeof(Tile) + m_directory.capacity() * sizeof(int32_t) +
                   m_overflow.capacity() * sizeof(Entry);
    for (const Tile &t : m_tilePool)
        total += t.entries.capacity() * sizeof(Entry);
    total += m_coarse.capacity();
    return total;
}

// The header declares these two instantiations extern, and the members above are defined only
// here, so another Real would need its own line in both places.
template class WalkIndex<float>;
template class WalkIndex<double>;

} // namespace aggregation
