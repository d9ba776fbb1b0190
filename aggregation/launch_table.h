// SPDX-License-Identifier: GPL-3.0-or-later
// Launches drawn with their trigonometry looked up: the two draws of an
// attempt take only 36000 and at most 18000 values, so a long run meets each
// value many times. Each is computed at its first draw in a run, by the same
// code as drawLaunch, and kept for the rest of the run.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>

#include "aggregation/launch.h"
#include "aggregation/page_buffer.h"

namespace aggregation {

template <class Real> class BasicLaunchTable {
public:
    BasicLaunchTable() : m_points(kAngleDraws), m_turns(kMostDeflectionDraws) {}

    // Forgets every kept value: clears the small bitsets, not the values.
    // The run's launches have this shape.
    void startRun(LaunchShape shape = {})
    {
        assert(shape.deflection >= 1 && shape.deflection <= kMostDeflection);
        m_shape = shape;
        std::memset(m_knownPoints, 0, sizeof m_knownPoints);
        std::memset(m_knownTurns, 0, sizeof m_knownTurns);
    }

    // Exactly drawLaunch(random, shape): the same draws in the same order,
    // and the same values.
    BasicLaunch<Real> draw(RandomSource &random)
    {
        const Draws d = drawAttempt(random, m_shape.deflection);
        return launch(d.angle, d.deflection);
    }

    // Exactly launchFromDraws(angleDraw, deflectionDraw, shape).
    BasicLaunch<Real> launch(int32_t angleDraw, int32_t deflectionDraw)
    {
        const auto a = static_cast<uint32_t>(angleDraw), d = static_cast<uint32_t>(deflectionDraw);
        assert(a < kAngleDraws && d < static_cast<uint32_t>(deflectionDraws(m_shape.deflection)));
        if (firstSight(m_knownPoints, a))
            m_points[a] = launchPoint<Real>(angleDraw, m_shape.launchRadius);
        if (firstSight(m_knownTurns, d))
            m_turns[d] = deflection<Real>(deflectionDraw, m_shape.deflection);
        return launchFrom<Real>(m_points[a], m_turns[d]);
    }

private:
    // Whether value i is new to the run; marks it known.
    static bool firstSight(uint64_t *known, uint32_t i)
    {
        const uint64_t bit = uint64_t{1} << (i % 64);
        const bool seen = known[i / 64] & bit;
        known[i / 64] |= bit;
        return !seen;
    }

    LaunchShape m_shape;
    // The values, on pages mapped in one go; and which of them this run has
    // computed, in bitsets small enough to stay in cache.
    PageBuffer<PosOf<Real>> m_points;
    PageBuffer<Turn> m_turns;
    uint64_t m_knownPoints[(kAngleDraws + 63) / 64] = {};
    uint64_t m_knownTurns[(kMostDeflectionDraws + 63) / 64] = {};
};

using LaunchTable = BasicLaunchTable<float>;
using LaunchTable64 = BasicLaunchTable<double>;

// Whether a run of this many discs gains from the table. At about three
// attempts a disc, a run of 15000 draws the table's 45000 values about once
// each; shorter runs meet most values only once, and the table's fresh memory
// then costs more than the trigonometry it saves.
inline constexpr int32_t kTabulateFrom = 15000;
inline bool worthTabulating(int32_t discs)
{
    return discs >= kTabulateFrom;
}

} // namespace aggregation
