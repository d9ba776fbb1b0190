// Helpers shared by the benchmarks.
#pragma once

#include <cstdint>

#include "launch.h"
#include "launch_table.h"
#include "run.h"

namespace bench {

// The launch floor: draws and prepares `attempts` launches from a fresh
// generator, the work no engine can avoid.
inline float drawLaunches(uint32_t seed, uint64_t attempts)
{
    aggregation::RandomSource random(seed);
    float sink = 0.0f;
    for (uint64_t i = 0; i < attempts; ++i) {
        const aggregation::Launch l = aggregation::drawLaunch(random);
        // Use every field, so that none of the launch's work is left out.
        sink +=
            l.START.X + l.START.Y + l.RICHTUNG.X + l.RICHTUNG.Y + l.NORMALNULL.X + l.NORMALNULL.Y;
    }
    return sink;
}

// The same launches drawn as a fast run of `discs` discs draws them: through
// a table new to the run where the run uses one, in full otherwise.
inline float drawLaunchesAsFastRun(aggregation::LaunchTable &table, int32_t discs, uint32_t seed,
                                   uint64_t attempts)
{
    if (!aggregation::worthTabulating(discs))
        return drawLaunches(seed, attempts);
    aggregation::RandomSource random(seed);
    table.startRun();
    float sink = 0.0f;
    for (uint64_t i = 0; i < attempts; ++i) {
        const aggregation::Launch l = table.draw(random);
        sink +=
            l.START.X + l.START.Y + l.RICHTUNG.X + l.RICHTUNG.Y + l.NORMALNULL.X + l.NORMALNULL.Y;
    }
    return sink;
}

inline aggregation::RunStats growModelOnly(int entry, uint32_t seed, aggregation::Engine engine,
                                           int32_t limit = 0)
{
    aggregation::RandomSource random(seed);
    aggregation::NullDrawing drawing;
    aggregation::RunOptions options;
    options.entry = entry;
    options.engine = engine;
    options.limit = limit;
    return aggregation::run(options, random, drawing);
}

} // namespace bench
