// SPDX-License-Identifier: GPL-3.0-or-later
// The values the march parameter FAKTOR takes, looked up instead of stepped.
#pragma once

#include <cstdint>
#include <vector>

namespace aggregation {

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
