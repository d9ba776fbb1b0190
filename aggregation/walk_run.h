// SPDX-License-Identifier: GPL-3.0-or-later
// One walk run (motion brownian): the seed, then each disc launched on a
// circle just outside the cluster, walked until it sticks, and drawn.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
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

// One walk grown a slice at a time, as Growth (run.h) grows a ballistic run:
// the discs placed, in slices of any sizes, are walkRun()'s, bit for bit.
template <class Real> class BasicWalkGrowth {
public:
    // Places the seed; a walk walkRun() would refuse is done at once, having
    // placed and drawn nothing.
    BasicWalkGrowth(const WalkRunOptions &options, std::span<DiscOf<Real>> store,
                    RandomSource &random, Drawing &drawing);
    ~BasicWalkGrowth();
    BasicWalkGrowth(const BasicWalkGrowth &) = delete;
    BasicWalkGrowth &operator=(const BasicWalkGrowth &) = delete;
    // Places up to `discs` more discs; the number placed.
    int32_t placeUpTo(int32_t discs);
    bool done() const { return m_done; }
    const WalkRunStats &stats() const { return m_stats; }
    // The discs the walk places when not cut short; 0 for one refused.
    int32_t target() const { return m_target; }

private:
    struct Engines; // the literal or the fast engine
    std::unique_ptr<Engines> m_engines;
    const WalkRunOptions m_options;
    std::span<DiscOf<Real>> m_store;
    RandomSource &m_random;
    Drawing &m_drawing;
    WalkRunStats m_stats;
    int32_t m_target = 0;
    int32_t m_NR = 1;    // the next disc's number
    double m_extent = 0; // the farthest centre from the seed's
    bool m_done = true;
};

extern template class BasicWalkGrowth<float>;
extern template class BasicWalkGrowth<double>;

// Grows a walk into `store` from index 0 up; a problem with the parameters
// (walkProblem), a precision other than the store's or a store too small
// places nothing.
WalkRunStats walkRun(const WalkRunOptions &options, std::span<TPERLE> store, RandomSource &random,
                     Drawing &drawing);
WalkRunStats walkRun(const WalkRunOptions &options, std::span<TPERLE64> store, RandomSource &random,
                     Drawing &drawing);

} // namespace aggregation
