// SPDX-License-Identifier: GPL-3.0-or-later
// One walk run (motion brownian): the seed, then each disc launched on a
// circle just outside the cluster, walked until it sticks, and drawn.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>

#include "aggregation/drawing.h"
#include "aggregation/run.h"
#include "aggregation/walk.h"

namespace aggregation {

struct WalkRunOptions {
    WalkParams params;
    Engine engine = Engine::Fast;
    int32_t limit = 0;                         // stop after this many discs; 0: all
    const std::atomic<bool> *cancel = nullptr; // checked between placements
    // Called after each disc is placed, with its index: for benchmarks that
    // time the growth as it goes.
    std::function<void(int32_t)> placed;
};

struct WalkRunStats {
    int32_t count = 0; // discs placed after the seed
    WalkCounts counts;
    bool cancelled = false;
    // The run ended early at a disc within 2R of the launch radius.
    bool reachedLaunchCircle = false;
    size_t indexBytes = 0; // the fast engine's index at the end
};

// Grows a walk into `store` from index 0 up; a problem with the parameters
// (walkProblem), a precision other than the store's or a store too small
// places nothing.
WalkRunStats walkRun(const WalkRunOptions &options, std::span<TPERLE> store, RandomSource &random,
                     Drawing &drawing);
WalkRunStats walkRun(const WalkRunOptions &options, std::span<TPERLE64> store, RandomSource &random,
                     Drawing &drawing);

} // namespace aggregation
