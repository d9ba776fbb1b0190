// SPDX-License-Identifier: GPL-3.0-or-later
// Where the fast engine finds the discs a flight line can reach: cell lists,
// an occupancy bitset and coarse clearance blocks over the cluster.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "aggregation/page_buffer.h"
#include "aggregation/store.h"

namespace aggregation {

// The grid is a square of cells about the origin, with cell boundaries at
// whole multiples of `cell`. It starts small and grows (its half span
// doubled, up to the launch circle plus kLaunchMargin) when a disc's square
// would leave it, so its memory follows the cluster, not the launch circle.
//
// Invariants, after start() and each add() of the discs 0..NR:
// - the grid spans [lo, -lo) on both axes, lo = -halfCells * cell, in
//   2 * halfCells cells and 2 * halfCells / kCellsPerBlock blocks a side;
//   halfCells / kCellsPerBlock is the first of the sizes kFirstHalfBlocks,
//   twice that, four times..., capped at the largest, whose grid holds the
//   square of every disc, or the largest;
// - each disc is listed in every cell that the square of half-side `spread`
//   about its centre overlaps, or, if that square leaves the largest grid,
//   in `outside`; so the discs a flight line can reach are all listed in the
//   cells the line passes through, or in `outside`;
// - a cell's bit in `occupied` is set exactly when its list is not empty;
// - `clearance` holds, per block of kCellsPerBlock² cells, the Chebyshev
//   distance in blocks to the nearest block holding the centre of a disc
//   listed in the cells (not `outside`, which is always checked), capped at
//   kMaxClearance;
// - `extent` is the largest centre distance from the origin.
// validate() recounts them from scratch.
class FastGrid {
public:
    static constexpr uint32_t kCellsPerBlock = 12;
    static constexpr int kMaxClearance = 4;
    // The first grid's half span, in blocks.
    static constexpr int32_t kFirstHalfBlocks = 1;
    // How far past the launch circle the grid grows at most; discs beyond
    // are kept `outside`.
    static constexpr double kLaunchMargin = 100.0;

    struct Entry {
        float x, y;    // the disc's centre, as in the store
        int32_t index; // its index in the store
    };
    // A chunk's unused place: a centre that is not a number, which no
    // distance test passes, so that a walk reads a chunk's places without
    // a branch on which are used.
    static constexpr Entry kUnused = {std::numeric_limits<float>::quiet_NaN(),
                                      std::numeric_limits<float>::quiet_NaN(), -1};
    // A cell's list is a chain of chunks of one cache line each, so that a
    // walk reads a cell's discs in a line or two rather than one scattered
    // entry at a time. Only the first chunk of a chain may have unused places,
    // and those come last.
    static constexpr int kChunkEntries = 5;
    struct alignas(64) Chunk {
        Entry entries[kChunkEntries];
        int32_t next; // next chunk of the same cell, 0 at the end
    };

    FastGrid();
    ~FastGrid();
    FastGrid(const FastGrid &) = delete;
    FastGrid &operator=(const FastGrid &) = delete;

    // Empties the grid for a run of at most `count` discs after the seed,
    // each listed where it lies within `spread` of a cell, launched from
    // `launchRadius` about the origin. Keeps memory from earlier runs where
    // it is large enough.
    void start(double spread, int32_t count, double launchRadius);
    // Lists the disc `index` with centre (x, y), growing the grid first if
    // its square would leave it.
    void add(float x, float y, int32_t index);

    // Rebuilds the lists, the occupancy bits, `outside`, the clearance and
    // the extent from scratch for the discs 0..discs.size()-1, each added
    // once at its index, and compares: empty when all hold, else the first
    // difference. For tests: it costs a pass over every cell.
    std::string validate(std::span<const TPERLE> discs) const;
    // The same for a double-precision run, whose centres the grid lists
    // rounded to float, as add() takes them.
    std::string validate(std::span<const TPERLE64> discs) const;

    // What the grid holds memory for: cells (heads) and chunks, however
    // many are in use; the grid's size now and at most; and how often it
    // grew since start().
    size_t cellCapacity() const { return m_cellCapacity; }
    size_t chunkCapacity() const { return m_chunkCapacity; }
    int32_t largestHalfCells() const
    {
        return m_largestHalfBlocks * static_cast<int32_t>(kCellsPerBlock);
    }
    int32_t growths() const { return m_growths; }

    double spread = 0;
    double cell = 0;
    double inverseCell = 0;
    int32_t halfCells = 0; // cells from the origin to each side
    double lo = 0;         // the grid's low edge on both axes, -halfCells * cell
    double halfSpan = 0;   // -lo
    int32_t cells = 0;     // per side
    int32_t blocks = 0;    // per side
    double extent = 0;
    // Chunks are numbered from 1, so that zeroed memory means "empty".
    const int32_t *head = nullptr;
    const Chunk *chunks = nullptr;
    // One bit per cell: a small array that stays in cache, so that empty
    // cells cost no trip to the lists.
    const uint64_t *occupied = nullptr;
    const uint8_t *clearance = nullptr;
    std::vector<int32_t> outside; // discs past the largest grid's edge, always checked

private:
    void setSize(int32_t halfBlocks);
    void grow(int32_t halfBlocks);
    int32_t nextHalfBlocks(int32_t halfBlocks) const;
    void markOccupied(int32_t blockX, int32_t blockY);
    void mapChunks(size_t needed);

    size_t m_chunksMapped = 0; // chunks whose pages are mapped
    int32_t m_halfBlocks = 0, m_largestHalfBlocks = 0;
    int32_t m_growths = 0;
    int32_t m_entryCount = 0, m_chunkCount = 0;
    size_t m_entryLimit = 0; // entries the discs start() was told of can take
    size_t m_cellCapacity = 0, m_chunkCapacity = 0;
    std::unique_ptr<PageBuffer<int32_t>> m_head;
    std::unique_ptr<PageBuffer<Chunk>> m_chunks;
    std::unique_ptr<PageBuffer<uint64_t>> m_occupied;
    std::vector<uint8_t> m_clearance;
    std::vector<uint32_t> m_pending; // work list of markOccupied
};

} // namespace aggregation
