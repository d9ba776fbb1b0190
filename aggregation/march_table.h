// SPDX-License-Identifier: GPL-3.0-or-later
// The values the march parameter FAKTOR takes, looked up instead of stepped.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace aggregation {

// The march parameter takes the same values in every march of a run: the
// running sum of the run's step in the run's precision, up to where the
// march ends (marchEnd, or where the step no longer changes it). This table
// gives its k-th value directly.
template <class Real> class BasicFaktorTable {
public:
    // The table for the entries' step in single precision.
    static const BasicFaktorTable &instance();
    // The table for `step`, shared by the runs that use it.
    static std::shared_ptr<const BasicFaktorTable> forStep(Real step);

    explicit BasicFaktorTable(Real step);
    // The value after k steps; valid for 0 <= k <= lastStep().
    Real at(int64_t k) const;
    // The first k >= 1 whose value is at least t, or lastStep() + 1 if none.
    int64_t firstAtLeast(double t) const;
    // The last step the march takes.
    int64_t lastStep() const { return m_lastStep; }
    Real step() const { return m_step; }

private:
    struct Segment {
        int64_t firstStep; // k of the segment's first value
        Real first;        // its value
        Real delta;        // exact increment per step within the segment
    };
    Real m_step;
    std::vector<Segment> m_segments;
    int64_t m_lastStep = 0;
    Real m_lastValue = 0;
};

using FaktorTable = BasicFaktorTable<float>;
using FaktorTable64 = BasicFaktorTable<double>;

extern template class BasicFaktorTable<float>;
extern template class BasicFaktorTable<double>;

} // namespace aggregation
