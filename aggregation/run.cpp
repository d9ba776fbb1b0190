// SPDX-License-Identifier: GPL-3.0-or-later
#include "aggregation/run.h"

#include "aggregation/fast_engine.h"
#include "aggregation/launch_table.h"
#include "aggregation/literal_engine.h"
#include "aggregation/page_buffer.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace aggregation {

namespace {

// Whether a disc placed here leaves the launch circle outside the reach of
// every disc: from then on a launch point could lie within reach of a disc,
// or a partner behind it, and the growth would pile discs at the launch
// points. The run ends at such a disc.
template <class Real> bool reachesLaunchCircle(PosOf<Real> p, int32_t L, int32_t RADIUS)
{
    const double x = p.X, y = p.Y;
    const double inner = static_cast<double>(L) - 2.0 * RADIUS;
    return x * x + y * y >= inner * inner;
}

template <GrowthEngine EngineT, class DrawLaunch>
void grow(EngineT &engine, DrawLaunch drawLaunch, const RunOptions &options, int32_t ANZ,
          int32_t RADIUS, int32_t L, std::span<DiscOf<typename EngineT::Real>> PERLEN,
          Drawing &drawing, RunStats &stats, double *extent = nullptr)
{
    using Real = typename EngineT::Real;
    for (int32_t NR = 1; NR <= ANZ; ++NR) {
        if (options.cancel && options.cancel->load(std::memory_order_relaxed)) {
            stats.cancelled = true;
            return;
        }
        PosOf<Real> placed{};
        for (;;) {
            const BasicLaunch<Real> launch = drawLaunch();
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
        if (extent) {
            // The random lines' disk follows the cluster (lineDiskRadius).
            const double x = placed.X, y = placed.Y;
            *extent = std::max(*extent, std::sqrt(x * x + y * y));
        }
        drawing.particleDisc(static_cast<float>(placed.X), static_cast<float>(placed.Y), RADIUS);
        if (NR < ANZ && reachesLaunchCircle<Real>(placed, L, RADIUS)) {
            stats.reachedLaunchCircle = true;
            return;
        }
    }
}

template <class Real> BasicLaunchTable<Real> &launchTableOf(Workspace::Lease &lease)
{
    if constexpr (std::is_same_v<Real, float>)
        return lease.launchTable();
    else
        return lease.launchTable64();
}

template <class Real>
RunStats runIn(const RunOptions &options, std::span<DiscOf<Real>> PERLEN, Workspace &workspace,
               RandomSource &random, Drawing &drawing)
{
    RunStats stats;
    const std::optional<Geometry> geometry = geometryOf(options);
    constexpr Precision precision =
        std::is_same_v<Real, float> ? Precision::Single : Precision::Double;
    if (!geometry || geometry->precision != precision || !geometryProblem(*geometry).empty())
        return stats;
    stats.geometry = *geometry;
    const int32_t RADIUS = geometry->radius;
    const int32_t L = geometry->launchRadius;
    const LaunchShape shape{L, geometry->deflection};
    int32_t ANZ = geometry->count;
    if (options.limit > 0 && options.limit < ANZ)
        ANZ = options.limit;
    if (PERLEN.size() < static_cast<size_t>(ANZ) + 1)
        return stats;
    stats.radius = RADIUS;
    Workspace::Lease lease(workspace);

    // The store's pages are first touched here; map them in one go.
    prefault(PERLEN.data(), sizeof(DiscOf<Real>) * static_cast<size_t>(ANZ + 1));

    drawing.clear();
    PERLEN[0].X = 0;
    PERLEN[0].Y = 0;
    PERLEN[0].INBAHN = false;
    drawing.seedDisc(RADIUS);

    const Contact contact = geometry->contact;
    if (geometry->launch == LaunchRule::Lines) {
        // Random lines over a disk about the cluster: the run keeps its
        // extent, so both engines draw the same lines.
        double extent = 0;
        auto drawLine = [&] {
            return lineLaunch<Real>(aggregation::drawLine(random), lineDiskRadius(extent, RADIUS),
                                    L);
        };
        if (options.engine == Engine::Literal) {
            BasicLiteralEngine<Real> engine(RADIUS, PERLEN, L, contact);
            grow(engine, drawLine, options, ANZ, RADIUS, L, PERLEN, drawing, stats, &extent);
        } else {
            BasicFastEngine<Real> engine(RADIUS, ANZ, PERLEN, lease.grid(), L, contact);
            grow(engine, drawLine, options, ANZ, RADIUS, L, PERLEN, drawing, stats, &extent);
        }
    } else if (options.engine == Engine::Literal) {
        // The reference computes every launch in full.
        BasicLiteralEngine<Real> engine(RADIUS, PERLEN, L, contact);
        grow(
            engine, [&] { return drawLaunch<Real>(random, shape); }, options, ANZ, RADIUS, L,
            PERLEN, drawing, stats);
    } else {
        BasicFastEngine<Real> engine(RADIUS, ANZ, PERLEN, lease.grid(), L, contact);
        if (worthTabulating(ANZ)) {
            // Started afresh: each run computes its own values.
            BasicLaunchTable<Real> &table = launchTableOf<Real>(lease);
            table.startRun(shape);
            grow(
                engine, [&] { return table.draw(random); }, options, ANZ, RADIUS, L, PERLEN,
                drawing, stats);
        } else {
            grow(
                engine, [&] { return drawLaunch<Real>(random, shape); }, options, ANZ, RADIUS, L,
                PERLEN, drawing, stats);
        }
    }
    return stats;
}

} // namespace

std::optional<Geometry> geometryOf(const RunOptions &options)
{
    return options.geometry ? options.geometry : entryGeometry(options.entry);
}

RunStats run(const RunOptions &options, std::span<TPERLE> store, Workspace &workspace,
             RandomSource &random, Drawing &drawing)
{
    return runIn<float>(options, store, workspace, random, drawing);
}

RunStats run(const RunOptions &options, std::span<TPERLE64> store, Workspace &workspace,
             RandomSource &random, Drawing &drawing)
{
    return runIn<double>(options, store, workspace, random, drawing);
}

} // namespace aggregation
