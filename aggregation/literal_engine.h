// SPDX-License-Identifier: GPL-3.0-or-later
// Steps every launch and march exactly as defined: the reference engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "aggregation/outcome.h"
#include "aggregation/store.h"

namespace aggregation {

template <class RealT> class BasicLiteralEngine {
public:
    using Real = RealT;
    using Disc = DiscOf<Real>;
    // A march can take minutes at a large launch radius: `stop`, when given,
    // is looked at during it, and a set one ends the attempt as Stopped.
    BasicLiteralEngine(int32_t radius, std::span<Disc> store,
                       int32_t launchRadius = kEntryLaunchRadius,
                       Contact contact = Contact::Nearest, const std::atomic<bool> *stop = nullptr)
        : m_radius(radius), m_launchRadius(launchRadius), m_contact(contact), m_store(store),
          m_stop(stop)
    {
    }
    // Uses and overwrites the scratch fields INBAHN and ENTFERNUNG of discs 0..NR-1.
    Outcome attempt(const BasicLaunch<Real> &launch, int32_t NR, PosOf<Real> &TESTPOS);
    void added(int32_t) {}

private:
    Outcome attemptFirst(const BasicLaunch<Real> &launch, int32_t NR, PosOf<Real> &TESTPOS);

    int32_t m_radius;
    int32_t m_launchRadius;
    Contact m_contact;
    std::span<Disc> m_store;
    const std::atomic<bool> *m_stop;
};

using LiteralEngine = BasicLiteralEngine<float>;
using LiteralEngine64 = BasicLiteralEngine<double>;

extern template class BasicLiteralEngine<float>;
extern template class BasicLiteralEngine<double>;

static_assert(GrowthEngine<LiteralEngine>);
static_assert(GrowthEngine<LiteralEngine64>);

} // namespace aggregation
