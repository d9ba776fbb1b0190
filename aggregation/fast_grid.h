// SPDX-License-Identifier: GPL-3.0-or-later
// Where the fast engine finds the discs a flight line can reach: cell lists,
// an occupancy bitset and coarse clearance blocks over the launch circle.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "aggregation/page_buffer.h"
#include "aggregation/store.h"

namespace aggregation {

// Invariants, after start() and each add() of the discs 0..NR:
// - each disc is listed in every cell that the square of half-side `spread`
//   about its centre overlaps, or, if that square leaves the grid, in
//   `outside`; so the discs a flight line can reach are all listed in the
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

    struct Entry {
        float x, y;    // the disc's centre, as in the store
        int32_t index; // its index in the store
        int32_t next;  // next entry of the same cell, 0 at the end
    };

    FastGrid();
    ~FastGrid();
    FastGrid(const FastGrid &) = delete;
    FastGrid &operator=(const FastGrid &) = delete;

    // Empties the grid for a run of at most `count` discs after the seed,
    // each listed where it lies within `spread` of a cell, launched from a
    // circle of `launchRadius`. Keeps memory from earlier runs where it is
    // large enough.
    void start(double spread, int32_t count, double launchRadius);
    // Lists the disc `index` with centre (x, y).
    void add(float x, float y, int32_t index);

    // Rebuilds the lists, the occupancy bits, `outside`, the clearance and
    // the extent from scratch for the discs 0..discs.size()-1, each added
    // once at its index, and compares: empty when all hold, else the first
    // difference. For tests: it costs a pass over every cell.
    std::string validate(std::span<const TPERLE> discs) const;

    double halfSpan = 0; // the grid spans [-halfSpan, cells * cell - halfSpan) on both axes
    double spread = 0;
    double cell = 0;
    double inverseCell = 0;
    int32_t cells = 0;  // per side
    int32_t blocks = 0; // per side
    double extent = 0;
    // Entries are numbered from 1, so that zeroed memory means "empty".
    const int32_t *head = nullptr;
    const Entry *entries = nullptr;
    // One bit per cell: a small array that stays in cache, so that empty
    // cells cost no trip to the lists.
    const uint64_t *occupied = nullptr;
    const uint8_t *clearance = nullptr;
    std::vector<int32_t> outside; // discs too near the grid's edge, always checked

private:
    void markOccupied(int32_t blockX, int32_t blockY);

    int32_t m_entryCount = 0;
    size_t m_cellCapacity = 0, m_entryCapacity = 0;
    std::unique_ptr<PageBuffer<int32_t>> m_head;
    std::unique_ptr<PageBuffer<Entry>> m_entries;
    std::unique_ptr<PageBuffer<uint64_t>> m_occupied;
    std::vector<uint8_t> m_clearance;
    std::vector<uint32_t> m_pending; // work list of markOccupied
};

} // namespace aggregation
