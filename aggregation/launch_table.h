// Launches drawn with their trigonometry looked up: the two draws of an
// attempt take only 36000 and 9000 values, so a long run meets each value
// many times. Each is computed at its first draw in a run, by the same code
// as drawLaunch, and kept for the rest of the run.
#pragma once

#include <cstdint>

#include "launch.h"
#include "page_buffer.h"

namespace aggregation {

class LaunchTable {
public:
    // The slots come zeroed from the kernel, already mapped: a run's first
    // touches of fresh pages one by one would cost more than the table saves.
    LaunchTable() : m_points(kAngleDraws), m_turns(kDeflectionDraws) {}

    // Forgets every kept value, without touching the table: each slot
    // remembers the run it was computed in.
    void startRun()
    {
        if (++m_run == 0) {
            // After 2^32 runs the stamps wrap; clear them once.
            for (int32_t i = 0; i < kAngleDraws; ++i)
                m_points[i].run = 0;
            for (int32_t i = 0; i < kDeflectionDraws; ++i)
                m_turns[i].run = 0;
            m_run = 1;
        }
    }

    // Exactly drawLaunch(random): the same draws in the same order, and the
    // same values.
    Launch draw(RandomSource &random)
    {
        const int32_t angleDraw = random.Random(kAngleDraws);
        const int32_t deflectionDraw = random.Random(kDeflectionDraws);
        return launch(angleDraw, deflectionDraw);
    }

    // Exactly launchFromDraws(angleDraw, deflectionDraw).
    Launch launch(int32_t angleDraw, int32_t deflectionDraw)
    {
        PointSlot &point = m_points[static_cast<size_t>(angleDraw)];
        if (point.run != m_run) {
            point.START = launchPoint(angleDraw);
            point.run = m_run;
        }
        TurnSlot &turn = m_turns[static_cast<size_t>(deflectionDraw)];
        if (turn.run != m_run) {
            turn.turn = deflection(deflectionDraw);
            turn.run = m_run;
        }
        return launchFrom(point.START, turn.turn);
    }

private:
    struct PointSlot {
        TPOS START;
        uint32_t run; // the run it was computed in; 0 for none
    };
    struct TurnSlot {
        Turn turn;
        uint32_t run;
    };
    PageBuffer<PointSlot> m_points;
    PageBuffer<TurnSlot> m_turns;
    uint32_t m_run = 1; // slots start out stamped 0, so none is valid yet
};

} // namespace aggregation
