// SPDX-License-Identifier: GPL-3.0-or-later
// An engine that grows the identical aggregate without stepping: a grid finds
// the discs near a flight line, and the march is entered just before contact.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "aggregation/fast_grid.h"
#include "aggregation/march_table.h"
#include "aggregation/outcome.h"
#include "aggregation/store.h"

namespace aggregation {

template <class RealT> class BasicFastEngine {
public:
    using Real = RealT;
    using Disc = DiscOf<Real>;
    // For a run of at most `count` discs after the seed into `store`, with
    // its grids in `grid`, which it empties and lists the seed in.
    BasicFastEngine(int32_t radius, int32_t count, std::span<Disc> store, FastGrid &grid,
                    int32_t launchRadius = kEntryLaunchRadius, Contact contact = Contact::Nearest);
    Outcome attempt(const BasicLaunch<Real> &launch, int32_t NR, PosOf<Real> &TESTPOS);
    // Lists the store's disc NR in the grids.
    void added(int32_t NR);

private:
    enum class Scan { Miss, NoPartner, Partner };
    struct Best {
        bool hit = false;   // some disc passes the hit test
        int32_t index = -1; // the partner so far
        Real distance;      // its distance from the launch point, at most 2L
        double touch = 0;   // first contact: its flight to contact
    };

    // The scan of the discs near the line, for either contact rule: the
    // nearest rule's partner, or the first contact's disc (`touch`: the flight).
    template <Contact rule>
    Scan findPartner(const BasicLaunch<Real> &l, int32_t &KLEB, double *touch = nullptr) const;
    Outcome march(const BasicLaunch<Real> &l, const Disc &partner, PosOf<Real> &TESTPOS) const;
    template <Contact rule>
    void consider(const BasicLaunch<Real> &l, const Flight &f, const FastGrid::Entry &entry,
                  Best &best) const;
    template <Contact rule>
    void consider(const BasicLaunch<Real> &l, const Flight &f, Real x, Real y, int32_t i,
                  Best &best) const;

    Real m_reach;          // 2 * RADIUS, as the hit test and the march compare it
    Real m_partnerBound;   // 2L: a partner is nearer than this to the launch point
    double m_scanMargin;   // beyond the rounding of the hit test's distances
    double m_marchMargin;  // beyond the rounding of the march's distances
    Real m_prefilterReach; // double: beyond which an entry's floats rule its disc out
    Contact m_contact;
    std::span<Disc> m_store;
    FastGrid &m_grid;
    std::shared_ptr<const BasicFaktorTable<Real>> m_table;
};

using FastEngine = BasicFastEngine<float>;
using FastEngine64 = BasicFastEngine<double>;

extern template class BasicFastEngine<float>;
extern template class BasicFastEngine<double>;

static_assert(GrowthEngine<FastEngine>);
static_assert(GrowthEngine<FastEngine64>);

} // namespace aggregation
