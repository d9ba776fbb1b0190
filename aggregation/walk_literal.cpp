// SPDX-License-Identifier: GPL-3.0-or-later
#include "aggregation/walk_literal.h"

#include <cassert>
#include <limits>

namespace aggregation {

// Moves one walker from the launch circle until it sticks, choosing one of three moves on each
// turn of the loop. A walker at or beyond the far radius goes through returnFrom, one with at
// least a step of free distance jumps, and any other takes a single step tested against discs
// 0..NR-1. The order of draws is part of the result: one direction at launch, one per turn, and a
// sticking draw only on contact when stick is below 1. The store is only read, so the caller must
// write the returned centre into it before walking the next disc.
template <class Real>
PosOf<Real> BasicWalkLiteral<Real>::walk(int32_t NR, double a, RandomSource &random,
                                         WalkCounts &counts)
{
    // Without a disc to touch, the loop could never reach its return. NR may equal the store's
    // size, because entry NR itself is not read here.
    assert(NR >= 1 && static_cast<size_t>(NR) <= m_store.size());
    const int32_t R = m_params.radius;
    const double reach = touchReach(R);
    const double step = walkStep(R);
    const double far2 = farSquared(a, R);

    WalkPoint w = launchOn(a, direction(random.Random(kDirectionDraws)));
    for (;;) {
        const double r2 = w.x * w.x + w.y * w.y;
        if (r2 >= far2) {
            w = returnFrom(w, std::sqrt(r2), a, direction(random.Random(kDirectionDraws)));
            ++counts.returns;
            continue;
        }
        double nearest = std::numeric_limits<double>::infinity();
        for (int32_t i = 0; i < NR; ++i) {
            const double dx = w.x - static_cast<double>(m_store[i].X);
            const double dy = w.y - static_cast<double>(m_store[i].Y);
            const double d2 = dx * dx + dy * dy;
            if (d2 < nearest)
                nearest = d2;
        }
        const double free = freeDistance(nearest, R);
        if (free >= step) {
            w = jumpFrom(w, free, direction(random.Random(kDirectionDraws)));
            ++counts.jumps;
            continue;
        }
        const Direction z = direction(random.Random(kDirectionDraws));
        const Flight f{w.x, w.y, z.c, z.s};
        ++counts.steps;
        // The first disc touched along the step; equal distances go to the lower index.
        int32_t first = -1;
        double shortest = 0;
        for (int32_t i = 0; i < NR; ++i) {
            double t;
            // t is read only after stepTouches has returned true, and shortest means nothing until
            // first is set, hence the test of first before the comparison.
            if (stepTouches(f, step, m_store[i].X, m_store[i].Y, reach, t) &&
                (first < 0 || t < shortest)) {
                first = i;
                shortest = t;
            }
        }
        if (first < 0) {
            w = stepEnd(f, step);
            continue;
        }
        if (m_params.stick < 1.0 && !sticks(random.Random(kStickDraws), m_params.stick)) {
            // The walker stays where the step began and walks on from there.
            ++counts.bounces;
            continue;
        }
        return touchPoint<Real>(f, shortest);
    }
}

template class BasicWalkLiteral<float>;
template class BasicWalkLiteral<double>;

} // namespace aggregation
