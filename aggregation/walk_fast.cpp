// SPDX-License-Identifier: GPL-3.0-or-later
#include "aggregation/walk_fast.h"

#include <cassert>
#include <limits>

namespace aggregation {

// Grows a walk one walker at a time, asking a spatial index for the nearest centre and for the
// discs a step could touch. Construction lists disc 0, so the store must hold it by then; any
// later disc must be in the store before added() is called for it, and walk() sees only listed
// discs. Each turn of a walker's loop is a return from afar, a jump or a short step, and the loop
// ends at a touch that sticks.
template <class Real>
BasicWalkFast<Real>::BasicWalkFast(const WalkParams &params, std::span<Disc> store)
    : m_params(params), m_store(store), m_index(params.radius)
{
    added(0);
}

template <class Real> void BasicWalkFast<Real>::added(int32_t NR)
{
    m_index.add(m_store[NR].X, m_store[NR].Y, NR);
}

template <class Real>
PosOf<Real> BasicWalkFast<Real>::walk(int32_t NR, double a, RandomSource &random,
                                      WalkCounts &counts)
{
    assert(NR >= 1 && static_cast<size_t>(NR) <= m_store.size());
    (void)NR;
    const int32_t R = m_params.radius;
    const double reach = touchReach(R);
    const double step = walkStep(R);
    const double far2 = farSquared(a, R);

    WalkPoint w = launchOn(a, direction(random.Random(kDirectionDraws)));
    // Where the last search found the nearest disc: the next looks there first.
    typename WalkIndex<Real>::Hint hint;
    for (;;) {
        const double r2 = w.x * w.x + w.y * w.y;
        if (r2 >= far2) {
            w = returnFrom(w, std::sqrt(r2), a, direction(random.Random(kDirectionDraws)));
            ++counts.returns;
            continue;
        }
        // The seed lies r2 away: the nearest is no farther.
        const double nearest2 = m_index.nearestSquared(w, r2, hint);
        const double free = freeDistance(nearest2, R);
        // With R = 4 the step is 2 and the reach 8: a nearest centre 11 away leaves 3 free and
        // gives a jump of 3, one 9.5 away leaves 1.5 and gives a step.
        if (free >= step) {
            w = jumpFrom(w, free, direction(random.Random(kDirectionDraws)));
            ++counts.jumps;
            continue;
        }
        const Direction z = direction(random.Random(kDirectionDraws));
        const Flight f{w.x, w.y, z.c, z.s};
        ++counts.steps;
        int32_t first = -1;
        double shortest = 0;
        m_index.near(w, step + reach, [&](const typename WalkIndex<Real>::Entry &e) {
            double t;
            // The index visits entries in its own order; settling equal distances by the lower
            // disc number keeps the pick independent of that order.
            if (stepTouches(f, step, e.x, e.y, reach, t) &&
                (first < 0 || t < shortest || (t == shortest && e.index < first))) {
                first = e.index;
                shortest = t;
            }
        });
        if (first < 0) {
            w = stepEnd(f, step);
            continue;
        }
        if (m_params.stick < 1.0 && !sticks(random.Random(kStickDraws), m_params.stick)) {
            // w still holds the step's start, so the walker tries again from there with a new
            // direction.
            ++counts.bounces;
            continue;
        }
        return touchPoint<Real>(f, shortest);
    }
}

template class BasicWalkFast<float>;
template class BasicWalkFast<double>;

} // namespace aggregation
