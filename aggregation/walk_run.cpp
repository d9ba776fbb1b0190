// SPDX-License-Identifier: GPL-3.0-or-later
#include "aggregation/walk_run.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "aggregation/page_buffer.h"
#include "aggregation/walk_fast.h"
#include "aggregation/walk_literal.h"

namespace aggregation {

namespace {

template <class EngineT>
void grow(EngineT &engine, const WalkRunOptions &options, int32_t ANZ,
          std::span<DiscOf<typename EngineT::Real>> PERLEN, RandomSource &random, Drawing &drawing,
          WalkRunStats &stats)
{
    using Real = typename EngineT::Real;
    const int32_t R = options.params.radius;
    // As a ballistic run ends at its launch circle, a walk ends at a disc
    // within 2R of the launch radius.
    const double inner = static_cast<double>(options.params.launchRadius) - 2.0 * R;
    double extent = 0;
    for (int32_t NR = 1; NR <= ANZ; ++NR) {
        if (options.cancel && options.cancel->load(std::memory_order_relaxed)) {
            stats.cancelled = true;
            return;
        }
        const PosOf<Real> placed = engine.walk(NR, launchCircle(extent, R), random, stats.counts);
        PERLEN[NR].X = placed.X;
        PERLEN[NR].Y = placed.Y;
        PERLEN[NR].INBAHN = false;
        engine.added(NR);
        stats.count = NR;
        const double x = placed.X, y = placed.Y;
        const double r2 = x * x + y * y;
        extent = std::max(extent, std::sqrt(r2));
        drawing.particleDisc(static_cast<float>(placed.X), static_cast<float>(placed.Y), R);
        if (options.placed)
            options.placed(NR);
        if (NR < ANZ && r2 >= inner * inner) {
            stats.reachedLaunchCircle = true;
            return;
        }
    }
}

template <class Real>
WalkRunStats walkRunIn(const WalkRunOptions &options, std::span<DiscOf<Real>> PERLEN,
                       RandomSource &random, Drawing &drawing)
{
    WalkRunStats stats;
    constexpr Precision precision =
        std::is_same_v<Real, float> ? Precision::Single : Precision::Double;
    const WalkParams &p = options.params;
    if (p.precision != precision || !walkProblem(p).empty())
        return stats;
    int32_t ANZ = p.count;
    if (options.limit > 0 && options.limit < ANZ)
        ANZ = options.limit;
    if (PERLEN.size() < static_cast<size_t>(ANZ) + 1)
        return stats;
    prefault(PERLEN.data(), sizeof(DiscOf<Real>) * static_cast<size_t>(ANZ + 1));
    drawing.clear();
    PERLEN[0].X = 0;
    PERLEN[0].Y = 0;
    PERLEN[0].INBAHN = false;
    drawing.seedDisc(p.radius);
    if (options.engine == Engine::Literal) {
        BasicWalkLiteral<Real> engine(p, PERLEN);
        grow(engine, options, ANZ, PERLEN, random, drawing, stats);
    } else {
        BasicWalkFast<Real> engine(p, PERLEN);
        grow(engine, options, ANZ, PERLEN, random, drawing, stats);
        stats.indexBytes = engine.index().bytes();
    }
    return stats;
}

} // namespace

WalkRunStats walkRun(const WalkRunOptions &options, std::span<TPERLE> store, RandomSource &random,
                     Drawing &drawing)
{
    return walkRunIn<float>(options, store, random, drawing);
}

WalkRunStats walkRun(const WalkRunOptions &options, std::span<TPERLE64> store, RandomSource &random,
                     Drawing &drawing)
{
    return walkRunIn<double>(options, store, random, drawing);
}

} // namespace aggregation
