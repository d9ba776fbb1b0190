// SPDX-License-Identifier: GPL-3.0-or-later
// What an engine tells the run about one launch attempt, and what the run
// needs of an engine.
#pragma once

#include <concepts>
#include <cstdint>

#include "aggregation/launch.h"

namespace aggregation {

enum class Outcome {
    Miss,        // the flight line reaches no disc
    Unreachable, // it reaches one, but the march toward the partner never ends
    Stuck,       // the new disc is placed at the returned point
    Stopped,     // the run was told to stop during the attempt; nothing placed
};

// An engine answers one launch attempt against the discs 0..NR-1 of its
// store, and is told of each disc the run places there; `Real` is the
// precision of its run.
template <class E>
concept GrowthEngine = requires(E &engine, const BasicLaunch<typename E::Real> &launch, int32_t NR,
                                PosOf<typename E::Real> &TESTPOS)
{
    {
        engine.attempt(launch, NR, TESTPOS)
        } -> std::same_as<Outcome>;
    engine.added(NR);
};

} // namespace aggregation
