// SPDX-License-Identifier: GPL-3.0-or-later
#include "aggregation/run.h"

#include "aggregation/fast_engine.h"
#include "aggregation/launch_table.h"
#include "aggregation/literal_engine.h"
#include "aggregation/page_buffer.h"

#include <stdexcept>

namespace aggregation {

std::string_view engineName(Engine engine)
{
    return engine == Engine::Literal ? "literal" : "fast";
}

std::optional<Engine> engineFromName(std::string_view name)
{
    if (name == "literal")
        return Engine::Literal;
    if (name == "fast")
        return Engine::Fast;
    return std::nullopt;
}

namespace {

template <GrowthEngine EngineT, class DrawLaunch>
void grow(EngineT &engine, DrawLaunch drawLaunch, const RunOptions &options, int32_t ANZ,
          int32_t RADIUS, std::span<TPERLE> PERLEN, Drawing &drawing, RunStats &stats)
{
    for (int32_t NR = 1; NR <= ANZ; ++NR) {
        if (options.cancel && options.cancel->load(std::memory_order_relaxed)) {
            stats.cancelled = true;
            return;
        }
        TPOS placed{};
        for (;;) {
            const Launch launch = drawLaunch();
            ++stats.attempts;
            const Outcome outcome = engine.attempt(launch, NR, placed);
            if (outcome == Outcome::Stuck)
                break;
            if (outcome == Outcome::Unreachable)
                ++stats.unreachable;
        }
        PERLEN[NR].X = placed.X;
        PERLEN[NR].Y = placed.Y;
        engine.added(NR);
        stats.count = NR;
        drawing.particleDisc(placed.X, placed.Y, RADIUS);
    }
}

} // namespace

std::optional<Geometry> geometryOf(const RunOptions &options)
{
    return options.geometry ? options.geometry : entryGeometry(options.entry);
}

RunStats run(const RunOptions &options, std::span<TPERLE64>, Workspace &, RandomSource &, Drawing &)
{
    (void)options;
    throw std::logic_error("double precision is not built yet");
}

RunStats run(const RunOptions &options, std::span<TPERLE> PERLEN, Workspace &workspace,
             RandomSource &random, Drawing &drawing)
{
    RunStats stats;
    const std::optional<Geometry> geometry = geometryOf(options);
    // For now only the entries' launch circle and deflection, in single.
    if (!geometry || !geometryProblem(*geometry).empty() ||
        geometry->launchRadius != kEntryLaunchRadius || geometry->deflection != kEntryDeflection ||
        geometry->precision != Precision::Single)
        return stats;
    stats.geometry = *geometry;
    const int32_t RADIUS = geometry->radius;
    int32_t ANZ = geometry->count;
    if (options.limit > 0 && options.limit < ANZ)
        ANZ = options.limit;
    if (PERLEN.size() < static_cast<size_t>(ANZ) + 1)
        return stats;
    stats.radius = RADIUS;
    Workspace::Lease lease(workspace);

    // The store's pages are first touched here; map them in one go.
    prefault(PERLEN.data(), sizeof(TPERLE) * static_cast<size_t>(ANZ + 1));

    drawing.clear();
    PERLEN[0].X = 0.0f;
    PERLEN[0].Y = 0.0f;
    PERLEN[0].INBAHN = false;
    drawing.seedDisc(RADIUS);

    if (options.engine == Engine::Literal) {
        // The reference computes every launch in full.
        LiteralEngine engine(RADIUS, PERLEN);
        grow(
            engine, [&] { return drawLaunch(random); }, options, ANZ, RADIUS, PERLEN, drawing,
            stats);
    } else {
        FastEngine engine(RADIUS, ANZ, PERLEN, lease.grid());
        if (worthTabulating(ANZ)) {
            // Started afresh: each run computes its own values.
            LaunchTable &table = lease.launchTable();
            table.startRun();
            grow(
                engine, [&] { return table.draw(random); }, options, ANZ, RADIUS, PERLEN, drawing,
                stats);
        } else {
            grow(
                engine, [&] { return drawLaunch(random); }, options, ANZ, RADIUS, PERLEN, drawing,
                stats);
        }
    }
    return stats;
}

} // namespace aggregation
