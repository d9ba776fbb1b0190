// An engine that grows the identical aggregate without stepping: a grid finds
// the discs near a flight line, and the march is entered just before contact.
#pragma once

#include <cstdint>
#include <vector>

#include "engine.h"

namespace aggregation {

class FastEngine {
public:
    explicit FastEngine(int32_t radius);
    Outcome attempt(const Launch &launch, int32_t NR, TPOS &TESTPOS);
    // Records PERLEN[NR] in the grid.
    void added(int32_t NR);

    // Grid geometry, exposed for tests.
    float cellSize() const { return m_cell; }

private:
    enum class Scan { Miss, NoPartner, Partner };
    Scan findPartner(const Launch &l, int32_t &KLEB) const;
    Outcome march(const Launch &l, const TPERLE &partner, TPOS &TESTPOS) const;
    void consider(const Launch &l, int32_t i, bool &hit, int32_t &best, float &bestDistance) const;

    float m_reach;       // 2 * RADIUS, as the hit test and the march compare it
    float m_cell;        // grid cell size in pixels
    double m_origin;     // model coordinate of the grid's first cell edge
    int32_t m_cells;     // cells per side
    double m_extent = 0;  // largest centre distance from the origin so far
    std::vector<int32_t> m_head;      // first disc of each cell, -1 if none
    std::vector<int32_t> m_next;      // next disc in the same cell
    std::vector<int32_t> m_outside;   // discs beyond the grid, always checked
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
        int64_t firstStep;  // k of the segment's first value
        float first;        // its value
        float delta;        // exact increment per step within the segment
    };
    std::vector<Segment> m_segments;
    int64_t m_lastStep = 0;
};

}  // namespace aggregation
