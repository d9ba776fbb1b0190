// SPDX-License-Identifier: GPL-3.0-or-later
#include "aggregation/fast_grid.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <utility>

#include "aggregation/bit_cast.h"

namespace aggregation {

namespace {

// A little over four times the spread: a disc is listed in at most four
// cells whatever the rounding of its cell range, and in 2.25 on average
// (2.25 per disc where about twice the spread gave 4, and a walk of fewer,
// fuller cells costs fewer instructions).
double cellSizeFor(double spread)
{
    return 4.001 * spread;
}

// Chunks are mapped as they are used, at least this many bytes at a time.
constexpr size_t kMapStep = size_t{2} << 20;

// The chunks a run reserving `capacity` (four a disc) is likely to fill:
// runs fill about one for two discs. A small run's chunks stay on small pages.
size_t likelyChunks(size_t capacity)
{
    return capacity / 8;
}

// The square of half-side `spread` about (x, y) as a range of cells counted
// from the origin's cell, and the half span in cells that holds it. Counted
// from the origin, a disc's cells do not move when the grid grows.
struct Square {
    double x0, x1, y0, y1; // whole numbers
    double needed;         // cells from the origin to each side
};
// floor(v) for the grid's coordinates, without a call into the C library.
inline double floorOf(double v)
{
    const auto t = static_cast<double>(static_cast<int64_t>(v));
    return t > v ? t - 1 : t;
}

inline Square squareOf(double x, double y, double spread, double inverseCell)
{
    Square q;
    q.x0 = floorOf((x - spread) * inverseCell);
    q.x1 = floorOf((x + spread) * inverseCell);
    q.y0 = floorOf((y - spread) * inverseCell);
    q.y1 = floorOf((y + spread) * inverseCell);
    q.needed = std::max(std::max(-q.x0, -q.y0), std::max(q.x1, q.y1) + 1);
    return q;
}

} // namespace

FastGrid::FastGrid() = default;
FastGrid::~FastGrid() = default;

void FastGrid::setSize(int32_t halfBlocks)
{
    m_halfBlocks = halfBlocks;
    halfCells = halfBlocks * static_cast<int32_t>(kCellsPerBlock);
    cells = 2 * halfCells;
    blocks = 2 * halfBlocks;
    lo = -static_cast<double>(halfCells) * cell;
    halfSpan = -lo;
}

int32_t FastGrid::nextHalfBlocks(int32_t halfBlocks) const
{
    return std::min(2 * halfBlocks, m_largestHalfBlocks);
}

void FastGrid::start(double spreadValue, int32_t count, double launchRadius)
{
    assert(spreadValue > 0 && count >= 0 && launchRadius > 0);
    spread = spreadValue;
    cell = cellSizeFor(spread);
    inverseCell = 1.0 / cell;
    // At most the launch circle with room to spare, as many blocks as cover it.
    const double largest = std::ceil((launchRadius + kLaunchMargin) / (kCellsPerBlock * cell));
    m_largestHalfBlocks = static_cast<int32_t>(std::clamp(largest, 1.0, double{1 << 20}));
    setSize(std::min(kFirstHalfBlocks, m_largestHalfBlocks));
    m_growths = 0;
    extent = 0;
    m_entryCount = 0;
    m_chunkCount = 0;
    outside.clear();

    const size_t cellCount = static_cast<size_t>(cells) * static_cast<size_t>(cells);
    const size_t words = cellCount / 64 + 1;
    if (cellCount > m_cellCapacity) {
        // Fresh mappings come zeroed.
        m_head = std::make_unique<PageBuffer<int32_t>>(cellCount);
        m_occupied = std::make_unique<PageBuffer<uint64_t>>(words);
        m_cellCapacity = cellCount;
    } else {
        std::memset(m_head->data(), 0, cellCount * sizeof(int32_t));
        std::memset(m_occupied->data(), 0, words * sizeof(uint64_t));
    }
    // A disc is listed in at most four cells, and each entry takes at most
    // a chunk of its own; chunk 0 stays unused.
    m_entryLimit = static_cast<size_t>(count + 1) * 4;
    const size_t chunkCount = m_entryLimit + 1;
    if (chunkCount > m_chunkCapacity) {
        // Reserved for the worst case, mapped as the lists fill.
        m_chunks = std::make_unique<PageBuffer<Chunk>>(chunkCount, false, likelyChunks(chunkCount));
        m_chunkCapacity = chunkCount;
        m_chunksMapped = 0;
    }
    mapChunks(1);
    m_clearance.assign(static_cast<size_t>(blocks) * static_cast<size_t>(blocks), kMaxClearance);
    m_pending.clear();

    head = m_head->data();
    chunks = m_chunks->data();
    occupied = m_occupied->data();
    clearance = m_clearance.data();
}

void FastGrid::mapChunks(size_t needed)
{
    // In one call rather than a fault a page, 2 MiB or an eighth of those
    // mapped at a time, so that the pages touched stay near those in use;
    // a small run, whose chunks are on small pages, maps less at a time.
    if (needed <= m_chunksMapped)
        return;
    const size_t likely = likelyChunks(m_chunkCapacity);
    const size_t least =
        likely * sizeof(Chunk) < kMapStep / 2 ? likely / 2 : kMapStep / sizeof(Chunk);
    const size_t step = std::max(least, m_chunksMapped / 8);
    const size_t upTo = std::min(m_chunkCapacity, std::max(needed, m_chunksMapped + step));
    m_chunks->mapRange(m_chunksMapped, upTo);
    m_chunksMapped = upTo;
    chunks = m_chunks->data(); // moved, where memory is not mapped as touched
}

void FastGrid::grow(int32_t halfBlocks)
{
    assert(halfBlocks > m_halfBlocks && halfBlocks <= m_largestHalfBlocks);
    const int32_t blockShift = halfBlocks - m_halfBlocks;
    const size_t shift = static_cast<size_t>(blockShift) * kCellsPerBlock;
    const auto oldCells = static_cast<size_t>(cells);
    const auto oldBlocks = static_cast<size_t>(blocks);
    const size_t oldCount = oldCells * oldCells;
    setSize(halfBlocks);
    const auto newCells = static_cast<size_t>(cells);
    const size_t cellCount = newCells * newCells;
    const size_t words = cellCount / 64 + 1;
    // The lists stay as they are: each cell's head moves to where the same
    // cell lies in the larger grid.
    auto moved = [&](size_t c) { return (c / oldCells + shift) * newCells + c % oldCells + shift; };
    if (cellCount > m_cellCapacity) {
        auto heads = std::make_unique<PageBuffer<int32_t>>(cellCount);
        auto bits = std::make_unique<PageBuffer<uint64_t>>(words);
        const int32_t *from = m_head->data();
        for (size_t c = 0; c < oldCount; ++c) {
            if (from[c] == 0)
                continue;
            const size_t to = moved(c);
            (*heads)[to] = from[c];
            (*bits)[to / 64] |= uint64_t{1} << (to % 64);
        }
        m_head = std::move(heads);
        m_occupied = std::move(bits);
        m_cellCapacity = cellCount;
    } else {
        // In place: every cell moves to a higher index, so going down from
        // the last, none is overwritten before it has moved.
        int32_t *heads = m_head->data();
        uint64_t *bits = m_occupied->data();
        std::memset(heads + oldCount, 0, (cellCount - oldCount) * sizeof(int32_t));
        std::memset(bits, 0, words * sizeof(uint64_t));
        for (size_t c = oldCount; c-- > 0;) {
            const int32_t e = heads[c];
            if (e == 0)
                continue;
            heads[c] = 0;
            const size_t to = moved(c);
            heads[to] = e;
            bits[to / 64] |= uint64_t{1} << (to % 64);
        }
    }
    // The clearance again from the blocks holding centres, now inside a
    // larger grid whose new blocks are empty.
    const std::vector<uint8_t> before = std::move(m_clearance);
    m_clearance.assign(static_cast<size_t>(blocks) * static_cast<size_t>(blocks), kMaxClearance);
    for (size_t b = 0; b < before.size(); ++b)
        if (before[b] == 0)
            markOccupied(static_cast<int32_t>(b % oldBlocks) + blockShift,
                         static_cast<int32_t>(b / oldBlocks) + blockShift);
    ++m_growths;

    head = m_head->data();
    occupied = m_occupied->data();
    clearance = m_clearance.data();
}

void FastGrid::add(float fx, float fy, int32_t index)
{
    const double x = fx;
    const double y = fy;
    const double squared = x * x + y * y;
    if (squared > extent * extent)
        extent = std::sqrt(squared);

    const Square q = squareOf(x, y, spread, inverseCell);
    if (q.needed > halfCells && m_halfBlocks < m_largestHalfBlocks) {
        int32_t size = m_halfBlocks;
        do
            size = nextHalfBlocks(size);
        while (size < m_largestHalfBlocks && q.needed > size * static_cast<double>(kCellsPerBlock));
        grow(size);
    }
    if (q.needed > halfCells) {
        outside.push_back(index);
        return;
    }
    const auto x0 = static_cast<int32_t>(q.x0) + halfCells,
               x1 = static_cast<int32_t>(q.x1) + halfCells;
    const auto y0 = static_cast<int32_t>(q.y0) + halfCells,
               y1 = static_cast<int32_t>(q.y1) + halfCells;
    // The size test above keeps every cell written below inside the grid.
    assert(x0 >= 0 && y0 >= 0 && x1 < cells && y1 < cells);
    assert(static_cast<size_t>(m_entryCount) + 4 <= m_entryLimit &&
           "more discs than start() was told");
    if (static_cast<size_t>(m_chunkCount) + 5 > m_chunksMapped)
        mapChunks(static_cast<size_t>(m_chunkCount) + 5);
    int32_t *heads = m_head->data();
    Chunk *pool = m_chunks->data();
    uint64_t *bits = m_occupied->data();
    for (int32_t cy = y0; cy <= y1; ++cy) {
        for (int32_t cx = x0; cx <= x1; ++cx) {
            const size_t c = static_cast<size_t>(cy) * cells + cx;
            ++m_entryCount;
            // Into the first unused place of the cell's first chunk, or a
            // new first chunk when that one is full.
            if (heads[c] != 0) {
                Entry *place = pool[heads[c]].entries;
                Entry *end = place + kChunkEntries;
                while (place != end && place->index >= 0)
                    ++place;
                if (place != end) {
                    *place = {fx, fy, index};
                    continue;
                }
            }
            Chunk &chunk = pool[++m_chunkCount];
            chunk.entries[0] = {fx, fy, index};
            for (int k = 1; k < kChunkEntries; ++k)
                chunk.entries[k] = kUnused;
            chunk.next = heads[c];
            heads[c] = m_chunkCount;
            bits[c / 64] |= uint64_t{1} << (c % 64);
        }
    }
    markOccupied((static_cast<int32_t>(floorOf(x * inverseCell)) + halfCells) /
                     static_cast<int32_t>(kCellsPerBlock),
                 (static_cast<int32_t>(floorOf(y * inverseCell)) + halfCells) /
                     static_cast<int32_t>(kCellsPerBlock));
}

std::string FastGrid::validate(std::span<const TPERLE> discs) const
{
    auto disc = [](int32_t i) { return "disc " + std::to_string(i); };
    auto at = [](size_t c, int32_t n) {
        return "cell (" + std::to_string(c % static_cast<size_t>(n)) + ", " +
               std::to_string(c / static_cast<size_t>(n)) + ")";
    };
    if (cells <= 0 || !head)
        return "not started";
    const size_t cellCount = static_cast<size_t>(cells) * static_cast<size_t>(cells);

    // The size: one of the sequence, laid out about the origin.
    int32_t size = std::min(kFirstHalfBlocks, m_largestHalfBlocks);
    while (size < m_halfBlocks)
        size = nextHalfBlocks(size);
    if (size != m_halfBlocks)
        return std::to_string(m_halfBlocks) + " blocks to each side is no size the grid grows to";
    if (halfCells != m_halfBlocks * static_cast<int32_t>(kCellsPerBlock) ||
        cells != 2 * halfCells || blocks != 2 * m_halfBlocks ||
        lo != -static_cast<double>(halfCells) * cell || halfSpan != -lo)
        return "the grid is not laid out as its size says";

    // Where each disc belongs: every cell its square of half-side `spread`
    // overlaps, or `outside` when the square leaves the grid.
    std::vector<std::pair<size_t, int32_t>> expected; // cell, disc
    std::vector<int32_t> expectedOutside;
    std::vector<bool> centreBlock(static_cast<size_t>(blocks) * static_cast<size_t>(blocks));
    double farthest = 0, needed = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(discs.size()); ++i) {
        const double x = discs[i].X, y = discs[i].Y;
        farthest = std::max(farthest, std::sqrt(x * x + y * y));
        const Square q = squareOf(x, y, spread, inverseCell);
        needed = std::max(needed, q.needed);
        if (q.needed > halfCells) {
            expectedOutside.push_back(i);
            continue;
        }
        for (auto cy = static_cast<size_t>(q.y0 + halfCells);
             cy <= static_cast<size_t>(q.y1 + halfCells); ++cy)
            for (auto cx = static_cast<size_t>(q.x0 + halfCells);
                 cx <= static_cast<size_t>(q.x1 + halfCells); ++cx)
                expected.emplace_back(cy * static_cast<size_t>(cells) + cx, i);
        const auto bx =
            static_cast<size_t>(std::floor(x * inverseCell) + halfCells) / kCellsPerBlock;
        const auto by =
            static_cast<size_t>(std::floor(y * inverseCell) + halfCells) / kCellsPerBlock;
        centreBlock[by * static_cast<size_t>(blocks) + bx] = true;
    }
    // Grown as far as the discs need and no further.
    int32_t fits = std::min(kFirstHalfBlocks, m_largestHalfBlocks);
    while (fits < m_largestHalfBlocks && needed > fits * static_cast<double>(kCellsPerBlock))
        fits = nextHalfBlocks(fits);
    if (fits != m_halfBlocks)
        return "the grid spans " + std::to_string(m_halfBlocks) +
               " blocks to each side where its discs need " + std::to_string(fits);

    // What the lists hold, each entry a copy of its disc's centre.
    std::vector<std::pair<size_t, int32_t>> listed;
    const uint64_t *bits = occupied;
    int32_t chained = 0;
    for (size_t c = 0; c < cellCount; ++c) {
        int32_t steps = 0;
        for (int32_t k = head[c]; k != 0; k = chunks[k].next) {
            if (k < 0 || k > m_chunkCount || ++steps > m_chunkCount)
                return at(c, cells) + ": its list leaves the chunks in use";
            ++chained;
            const Chunk &chunk = chunks[k];
            for (int j = 0; j < kChunkEntries; ++j) {
                const Entry &entry = chunk.entries[j];
                if (entry.index < 0) {
                    // Unused places: only at the end of a cell's first chunk.
                    if (j == 0 || k != head[c])
                        return at(c, cells) + ": a chunk other than its first has unused places";
                    if (std::any_of(chunk.entries + j, chunk.entries + kChunkEntries,
                                    [](const Entry &e) { return e.index >= 0; }))
                        return at(c, cells) + ": a used place follows an unused one";
                    break;
                }
                if (entry.index >= static_cast<int32_t>(discs.size()))
                    return at(c, cells) + " lists " + disc(entry.index) + ", not added";
                const TPERLE &d = discs[static_cast<size_t>(entry.index)];
                if (std::bit_cast<uint32_t>(entry.x) != std::bit_cast<uint32_t>(d.X) ||
                    std::bit_cast<uint32_t>(entry.y) != std::bit_cast<uint32_t>(d.Y))
                    return at(c, cells) + " lists " + disc(entry.index) + " at another centre";
                listed.emplace_back(c, entry.index);
            }
        }
        const bool bit = bits[c / 64] >> (c % 64) & 1;
        if (bit != (head[c] != 0))
            return at(c, cells) +
                   (bit ? " is marked occupied but empty" : " is occupied, unmarked");
    }
    for (size_t c = cellCount; c < (cellCount / 64 + 1) * 64; ++c)
        if (bits[c / 64] >> (c % 64) & 1)
            return "occupancy bit " + std::to_string(c) + " set past the last cell";
    if (chained != m_chunkCount)
        return std::to_string(m_chunkCount) + " chunks in use, " + std::to_string(chained) +
               " in the lists";
    if (listed.size() != static_cast<size_t>(m_entryCount))
        return std::to_string(m_entryCount) + " entries in use, " + std::to_string(listed.size()) +
               " in the lists";

    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    const auto differs =
        std::mismatch(expected.begin(), expected.end(), listed.begin(), listed.end());
    if (differs.first != expected.end() &&
        (differs.second == listed.end() || *differs.first < *differs.second))
        return at(differs.first->first, cells) + " does not list " + disc(differs.first->second);
    if (differs.second != listed.end())
        return at(differs.second->first, cells) + " lists " + disc(differs.second->second) +
               " out of its reach";

    std::vector<int32_t> out = outside;
    std::sort(out.begin(), out.end());
    if (out != expectedOutside) {
        const auto d =
            std::mismatch(expectedOutside.begin(), expectedOutside.end(), out.begin(), out.end());
        if (d.first != expectedOutside.end() && (d.second == out.end() || *d.first < *d.second))
            return disc(*d.first) + " reaches past the grid's edge but is not outside";
        return disc(*d.second) + " is outside but lies in the grid";
    }

    // The clearance, counted block by block.
    for (int32_t by = 0; by < blocks; ++by) {
        for (int32_t bx = 0; bx < blocks; ++bx) {
            int nearest = kMaxClearance;
            for (int32_t j = std::max(by - kMaxClearance, 0);
                 j <= std::min(by + kMaxClearance, blocks - 1); ++j)
                for (int32_t i = std::max(bx - kMaxClearance, 0);
                     i <= std::min(bx + kMaxClearance, blocks - 1); ++i)
                    if (centreBlock[static_cast<size_t>(j) * blocks + i])
                        nearest = std::min(nearest, std::max(std::abs(i - bx), std::abs(j - by)));
            const int stored = clearance[static_cast<size_t>(by) * blocks + bx];
            if (stored != nearest)
                return "block (" + std::to_string(bx) + ", " + std::to_string(by) +
                       ") has clearance " + std::to_string(stored) + ", counted " +
                       std::to_string(nearest);
        }
    }

    if (extent != farthest)
        return "extent " + std::to_string(extent) + ", farthest centre " + std::to_string(farthest);
    return {};
}

std::string FastGrid::validate(std::span<const TPERLE64> discs) const
{
    std::vector<TPERLE> rounded(discs.size());
    for (size_t i = 0; i < discs.size(); ++i)
        rounded[i] = {static_cast<float>(discs[i].X), static_cast<float>(discs[i].Y), false, 0.0f};
    return validate(rounded);
}

void FastGrid::markOccupied(int32_t bx, int32_t by)
{
    // Breadth-first from the new block, going on only where the distance
    // drops: the same values as a full recount, at the cost of the change.
    const size_t origin = static_cast<size_t>(by) * blocks + bx;
    if (m_clearance[origin] == 0)
        return;
    m_clearance[origin] = 0;
    m_pending.clear();
    m_pending.push_back(static_cast<uint32_t>(origin));
    for (size_t next = 0; next < m_pending.size(); ++next) {
        const uint32_t block = m_pending[next];
        const int value = m_clearance[block] + 1;
        if (value > kMaxClearance)
            continue;
        const int32_t x = static_cast<int32_t>(block % blocks),
                      y = static_cast<int32_t>(block / blocks);
        for (int32_t j = std::max(y - 1, 0); j <= std::min(y + 1, blocks - 1); ++j) {
            for (int32_t i = std::max(x - 1, 0); i <= std::min(x + 1, blocks - 1); ++i) {
                uint8_t &c = m_clearance[static_cast<size_t>(j) * blocks + i];
                if (c > value) {
                    c = static_cast<uint8_t>(value);
                    m_pending.push_back(static_cast<uint32_t>(j * blocks + i));
                }
            }
        }
    }
}

} // namespace aggregation
