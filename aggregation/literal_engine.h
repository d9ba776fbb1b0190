// SPDX-License-Identifier: GPL-3.0-or-later
// Steps every launch and march exactly as defined: the reference engine.
#pragma once

#include <cstdint>
#include <span>

#include "aggregation/outcome.h"
#include "aggregation/store.h"

namespace aggregation {

class LiteralEngine {
public:
    LiteralEngine(int32_t radius, std::span<TPERLE> store) : m_radius(radius), m_store(store) {}
    // Uses and overwrites the scratch fields INBAHN and ENTFERNUNG of discs 0..NR-1.
    Outcome attempt(const Launch &launch, int32_t NR, TPOS &TESTPOS);
    void added(int32_t) {}

private:
    int32_t m_radius;
    std::span<TPERLE> m_store;
};

static_assert(GrowthEngine<LiteralEngine>);

} // namespace aggregation
