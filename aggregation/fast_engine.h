// An engine that grows the identical aggregate without stepping: a grid finds
// the discs near a flight line, and the march is entered just before contact.
#pragma once

#include <cstdint>
#include <vector>

#include "engine.h"
#include "page_buffer.h"

namespace aggregation {

class FastEngine {
public:
    // Sized for a run of at most `count` discs after the seed.
    FastEngine(int32_t radius, int32_t count);
    Outcome attempt(const Launch &launch, int32_t NR, TPOS &TESTPOS);
    // Records PERLEN[NR] in the grids.
    void added(int32_t NR);

private:
    enum class Scan { Miss, NoPartner, Partner };
    struct Entry {
        float x, y;    // the disc's centre, as in PERLEN
        int32_t index; // its index in PERLEN
        int32_t next;  // next entry of the same cell, 0 at the end
    };
    struct Best {
        bool hit = false;              // some disc passes the hit test
        int32_t index = -1;            // the partner so far
        float distance = 2.0f * WEITE; // its distance from the launch point
    };

    Scan findPartner(const Launch &l, int32_t &KLEB) const;
    Outcome march(const Launch &l, const TPERLE &partner, TPOS &TESTPOS) const;
    void consider(const Launch &l, float x, float y, int32_t i, Best &best) const;
    void markOccupied(int32_t blockX, int32_t blockY);

    float m_reach;                  // 2 * RADIUS, as the hit test and the march compare it
    double m_spread;                // reach plus the rounding margin
    double m_extent = 0;            // largest centre distance from the origin so far
    std::vector<int32_t> m_outside; // discs too near the grid's edge, always checked

    // Each cell lists every disc whose centre lies within m_spread of the
    // cell (by a square), so the discs that a flight line can reach are all
    // listed in the cells the line itself passes through.
    double m_cell;
    double m_inverseCell;
    int32_t m_cells; // per side
    // Entries are numbered from 1, so that zeroed memory means "empty".
    int32_t *m_head;
    Entry *m_entries;
    int32_t m_entryCount = 0;
    // One bit per cell, set when its list is not empty: a small array that
    // stays in cache, so that empty cells cost no trip to the lists.
    uint64_t *m_occupied;

    // Coarse blocks, each holding the Chebyshev distance in blocks to the
    // nearest block with a disc centre (capped): the walk jumps empty space.
    int32_t m_blocks;
    uint8_t *m_clearance;
    std::vector<uint32_t> *m_pending; // work list of markOccupied

    // The grids' memory, kept for the next run on the same thread: mapping
    // it anew costs a small run more than its growth. One engine at a time
    // per thread, as runs are.
    struct Memory;
    static Memory &memory(size_t cells, size_t entries, size_t blocks);
};

// The march parameter takes the same values in every march: the running
// single-precision sum of STEP. This table gives its k-th value directly.
class FaktorTable {
public:
    static const FaktorTable &instance();
    // The value after k steps; valid for 0 <= k <= lastStep().
    float at(int64_t k) const;
    // The first k >= 1 whose value is at least t, or lastStep() + 1 if none.
    int64_t firstAtLeast(double t) const;
    // The step after which adding STEP no longer changes the value.
    int64_t lastStep() const { return m_lastStep; }

private:
    FaktorTable();
    struct Segment {
        int64_t firstStep; // k of the segment's first value
        float first;       // its value
        float delta;       // exact increment per step within the segment
    };
    std::vector<Segment> m_segments;
    int64_t m_lastStep = 0;
    float m_lastValue = 0.0f;
};

} // namespace aggregation
