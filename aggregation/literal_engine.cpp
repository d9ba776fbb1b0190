// SPDX-License-Identifier: GPL-3.0-or-later
#include "aggregation/literal_engine.h"

#include <cassert>

namespace aggregation {

Outcome LiteralEngine::attempt(const Launch &l, int32_t NR, TPOS &TESTPOS)
{
    // The discs before NR are in the store, the seed at least.
    assert(NR >= 1 && static_cast<size_t>(NR) <= m_store.size());
    const float reach = static_cast<float>(2 * m_radius);
    TPERLE *PERLEN = m_store.data();

    for (int32_t KOLL = 0; KOLL < NR; ++KOLL)
        PERLEN[KOLL].INBAHN = false;

    bool TREFFER = false;
    for (int32_t KOLL = 0; KOLL < NR; ++KOLL) {
        TPERLE &P = PERLEN[KOLL];
        const float ABSTAND = lineDistance(l, P.X, P.Y);
        if (ABSTAND <= reach) {
            TREFFER = true;
            P.INBAHN = true;
            P.ENTFERNUNG = launchDistance(l, P.X, P.Y);
        }
    }
    if (!TREFFER)
        return Outcome::Miss;

    int32_t KLEB = -1;
    float ENTFERNUNG = 2.0f * WEITE;
    for (int32_t KOLL = 0; KOLL < NR; ++KOLL) {
        if (PERLEN[KOLL].INBAHN && PERLEN[KOLL].ENTFERNUNG < ENTFERNUNG) {
            ENTFERNUNG = PERLEN[KOLL].ENTFERNUNG;
            KLEB = KOLL;
        }
    }
    // Every reached disc 2000 or more away: only an aggregate grown out to the
    // launch circle gets here. No partner, so the launch cannot stick.
    if (KLEB < 0)
        return Outcome::Unreachable;

    const TPERLE &partner = PERLEN[KLEB];
    float FAKTOR = 0.0f;
    for (;;) {
        const float next = FAKTOR + STEP;
        // Once the step no longer changes FAKTOR the test point stands still:
        // the partner was passed by without contact.
        if (next == FAKTOR)
            return Outcome::Unreachable;
        FAKTOR = next;
        TESTPOS = testPoint(l, FAKTOR);
        if (partnerDistance(TESTPOS, partner) <= reach)
            return Outcome::Stuck;
    }
}

} // namespace aggregation
