// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the benchmarks.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "aggregation/geometry.h"
#include "aggregation/launch.h"
#include "aggregation/launch_table.h"
#include "aggregation/run.h"
#include "aggregation/store.h"

namespace bench {

// Draws `attempts` launches with `draw` from a fresh generator, using every
// field so that none of a launch's work is left out.
template <class Draw> float sumLaunches(uint32_t seed, uint64_t attempts, Draw draw)
{
    aggregation::RandomSource random(seed);
    float sink = 0.0f;
    for (uint64_t i = 0; i < attempts; ++i) {
        const aggregation::Launch l = draw(random);
        sink +=
            l.START.X + l.START.Y + l.RICHTUNG.X + l.RICHTUNG.Y + l.NORMALNULL.X + l.NORMALNULL.Y;
    }
    return sink;
}

// The launch floor: every launch computed in full, the work no engine can
// avoid without a table.
inline float drawLaunches(uint32_t seed, uint64_t attempts)
{
    return sumLaunches(seed, attempts,
                       [](aggregation::RandomSource &r) { return aggregation::drawLaunch(r); });
}

// The same launches drawn as a fast run of `discs` discs draws them: through
// a table new to the run where the run uses one, in full otherwise.
inline float drawLaunchesAsFastRun(aggregation::LaunchTable &table, int32_t discs, uint32_t seed,
                                   uint64_t attempts)
{
    if (!aggregation::worthTabulating(discs))
        return drawLaunches(seed, attempts);
    table.startRun();
    return sumLaunches(seed, attempts, [&](aggregation::RandomSource &r) { return table.draw(r); });
}

// The launch floor of a run of `geometry`. A launch takes the same
// operations whatever the launch radius and deflection, which enter it as
// constants; the model here draws the entries' launches, whose cost stands
// for every geometry's.
inline float drawLaunches(const aggregation::Geometry &geometry, uint32_t seed, uint64_t attempts)
{
    (void)geometry;
    return drawLaunches(seed, attempts);
}

// The same through a table, as a fast run of `geometry` draws them.
inline float drawLaunchesAsFastRun(const aggregation::Geometry &geometry,
                                   aggregation::LaunchTable &table, int32_t discs, uint32_t seed,
                                   uint64_t attempts)
{
    (void)geometry;
    return drawLaunchesAsFastRun(table, discs, seed, attempts);
}

// Wall time of one call, in seconds.
template <class F> double seconds(F &&f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Median of the samples, the mean of the middle two for an even count.
inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Runs drawing nothing, into a store and working memory kept from one run to
// the next, as a long-lived program keeps them.
class Runner {
public:
    aggregation::RunStats grow(int entry, uint32_t seed, aggregation::Engine engine,
                               int32_t limit = 0)
    {
        aggregation::RandomSource random(seed);
        aggregation::NullDrawing drawing;
        aggregation::RunOptions options;
        options.entry = entry;
        options.engine = engine;
        options.limit = limit;
        return aggregation::run(options, m_store, m_workspace, random, drawing);
    }
    // The seed and the discs of the last run.
    std::span<const aggregation::TPERLE> discs(const aggregation::RunStats &stats) const
    {
        return std::span(m_store).first(static_cast<size_t>(stats.count) + 1);
    }

private:
    std::vector<aggregation::TPERLE> m_store = aggregation::newStore();
    aggregation::Workspace m_workspace;
};

} // namespace bench
