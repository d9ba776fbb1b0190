// SPDX-License-Identifier: GPL-3.0-or-later
#include "aggregation/literal_engine.h"

#include <cassert>

namespace aggregation {

template <class Real>
Outcome BasicLiteralEngine<Real>::attempt(const BasicLaunch<Real> &l, int32_t NR,
                                          PosOf<Real> &TESTPOS)
{
    // The discs before NR are in the store, the seed at least.
    assert(NR >= 1 && static_cast<size_t>(NR) <= m_store.size());
    if (m_contact == Contact::First)
        return attemptFirst(l, NR, TESTPOS);
    const Real reach = static_cast<Real>(2 * m_radius);
    Disc *PERLEN = m_store.data();

    for (int32_t KOLL = 0; KOLL < NR; ++KOLL)
        PERLEN[KOLL].INBAHN = false;

    bool TREFFER = false;
    for (int32_t KOLL = 0; KOLL < NR; ++KOLL) {
        Disc &P = PERLEN[KOLL];
        const Real ABSTAND = lineDistance(l, P.X, P.Y);
        if (ABSTAND <= reach) {
            TREFFER = true;
            P.INBAHN = true;
            P.ENTFERNUNG = launchDistance(l, P.X, P.Y);
        }
    }
    if (!TREFFER)
        return Outcome::Miss;

    int32_t KLEB = -1;
    Real ENTFERNUNG = static_cast<Real>(2) * static_cast<Real>(m_launchRadius);
    for (int32_t KOLL = 0; KOLL < NR; ++KOLL) {
        if (PERLEN[KOLL].INBAHN && PERLEN[KOLL].ENTFERNUNG < ENTFERNUNG) {
            ENTFERNUNG = PERLEN[KOLL].ENTFERNUNG;
            KLEB = KOLL;
        }
    }
    // Every reached disc 2L or more away: only an aggregate grown out to the
    // launch circle gets here. No partner, so the launch cannot stick.
    if (KLEB < 0)
        return Outcome::Unreachable;

    const Disc &partner = PERLEN[KLEB];
    const Real STEP = marchStep<Real>(m_launchRadius);
    const Real end = marchEnd<Real>();
    Real FAKTOR = 0;
    for (uint32_t steps = 1;; ++steps) {
        // A few milliseconds of steps between looks: the march's arithmetic
        // is untouched.
        if (steps % 65536 == 0 && m_stop && m_stop->load(std::memory_order_relaxed))
            return Outcome::Stopped;
        const Real next = FAKTOR + STEP;
        // Once the step no longer changes FAKTOR (single), or FAKTOR has
        // passed every contact (double), the partner was passed by.
        if (next == FAKTOR || next > end)
            return Outcome::Unreachable;
        FAKTOR = next;
        TESTPOS = testPoint(l, FAKTOR);
        if (partnerDistance(TESTPOS, partner) <= reach)
            return Outcome::Stuck;
    }
}

template <class Real>
Outcome BasicLiteralEngine<Real>::attemptFirst(const BasicLaunch<Real> &l, int32_t NR,
                                               PosOf<Real> &TESTPOS)
{
    // Of the discs the line passes within reach (the hit test as for the
    // nearest rule), the one touched after the shortest flight; equal
    // flights go to the lower index.
    const Real reach = static_cast<Real>(2 * m_radius);
    const Flight flight = flightOf(l);
    int32_t KLEB = -1;
    double shortest = 0;
    for (int32_t KOLL = 0; KOLL < NR; ++KOLL) {
        const Disc &P = m_store[KOLL];
        if (!(lineDistance(l, P.X, P.Y) <= reach))
            continue;
        const double t = touchDistance(flight, P.X, P.Y, static_cast<double>(reach));
        if (KLEB < 0 || t < shortest) {
            shortest = t;
            KLEB = KOLL;
        }
    }
    if (KLEB < 0)
        return Outcome::Miss;
    TESTPOS = touchPoint<Real>(flight, shortest);
    return Outcome::Stuck;
}

template class BasicLiteralEngine<float>;
template class BasicLiteralEngine<double>;

} // namespace aggregation
