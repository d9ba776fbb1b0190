// SPDX-License-Identifier: GPL-3.0-or-later
// An engine that grows the identical aggregate without stepping: a grid finds
// the discs near a flight line, and the march is entered just before contact.
#pragma once

#include <cstdint>
#include <span>

#include "aggregation/fast_grid.h"
#include "aggregation/outcome.h"
#include "aggregation/store.h"

namespace aggregation {

class FastEngine {
public:
    // For a run of at most `count` discs after the seed into `store`, with
    // its grids in `grid`, which it empties and lists the seed in.
    FastEngine(int32_t radius, int32_t count, std::span<TPERLE> store, FastGrid &grid);
    Outcome attempt(const Launch &launch, int32_t NR, TPOS &TESTPOS);
    // Lists the store's disc NR in the grids.
    void added(int32_t NR);

private:
    enum class Scan { Miss, NoPartner, Partner };
    struct Best {
        bool hit = false;              // some disc passes the hit test
        int32_t index = -1;            // the partner so far
        float distance = 2.0f * WEITE; // its distance from the launch point
    };

    Scan findPartner(const Launch &l, int32_t &KLEB) const;
    Outcome march(const Launch &l, const TPERLE &partner, TPOS &TESTPOS) const;
    void consider(const Launch &l, float x, float y, int32_t i, Best &best) const;

    float m_reach; // 2 * RADIUS, as the hit test and the march compare it
    std::span<TPERLE> m_store;
    FastGrid &m_grid;
};

static_assert(GrowthEngine<FastEngine>);

} // namespace aggregation
