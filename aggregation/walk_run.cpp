// SPDX-License-Identifier: GPL-3.0-or-later
#include "aggregation/walk_run.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>

#include "aggregation/page_buffer.h"
#include "aggregation/walk_fast.h"
#include "aggregation/walk_literal.h"

namespace aggregation {

// Grows a cluster in the caller's store: the constructor places the seed and placeUpTo adds the
// walkers, slice by slice. The engine is chosen once, at construction, and held in the variant.
// Each centre passes from engine.walk into the store, is announced through engine.added, and
// widens m_extent, from which the next launch circle is taken. m_done starts true and is cleared
// only at the constructor's end, so a refused run places nothing and leaves m_engines null.
// walkRun is one slice as long as the whole target.
template <class Real> struct BasicWalkGrowth<Real>::Engines {
    std::variant<BasicWalkLiteral<Real>, BasicWalkFast<Real>> engine;
};

template <class Real>
BasicWalkGrowth<Real>::BasicWalkGrowth(const WalkRunOptions &options,
                                       std::span<DiscOf<Real>> PERLEN, RandomSource &random,
                                       Drawing &drawing)
    : m_options(options), m_store(PERLEN), m_random(random), m_drawing(drawing)
{
    constexpr Precision precision =
        std::is_same_v<Real, float> ? Precision::Single : Precision::Double;
    const WalkParams &p = options.params;
    if (p.precision != precision || !walkProblem(p).empty())
        return;
    int32_t ANZ = p.count;
    // The limit can only shorten a run: with a count of 500, a limit of 200 gives 200, while 0 or
    // 800 leaves 500.
    if (options.limit > 0 && options.limit < ANZ)
        ANZ = options.limit;
    // ANZ leaves out the seed, which takes index 0, so 100 discs need 101 entries.
    if (PERLEN.size() < static_cast<size_t>(ANZ) + 1)
        return;
    prefault(PERLEN.data(), sizeof(DiscOf<Real>) * static_cast<size_t>(ANZ + 1));
    drawing.clear();
    PERLEN[0].X = 0;
    PERLEN[0].Y = 0;
    PERLEN[0].INBAHN = false;
    drawing.seedDisc(p.radius);
    if (options.engine == Engine::Literal)
        m_engines.reset(new Engines{std::variant<BasicWalkLiteral<Real>, BasicWalkFast<Real>>(
            std::in_place_index<0>, p, PERLEN)});
    else
        m_engines.reset(new Engines{std::variant<BasicWalkLiteral<Real>, BasicWalkFast<Real>>(
            std::in_place_index<1>, p, PERLEN)});
    m_target = ANZ;
    m_done = false;
}

// Defined here because unique_ptr needs the complete Engines type to delete it, and the header
// only declares that type.
template <class Real> BasicWalkGrowth<Real>::~BasicWalkGrowth() = default;

template <class Real> int32_t BasicWalkGrowth<Real>::placeUpTo(int32_t discs)
{
    // This test must come before the visit below, since m_engines is null after a refusal.
    if (m_done || discs <= 0)
        return 0;
    const int32_t R = m_options.params.radius;
    // As a ballistic run ends at its launch circle, a walk ends at a disc
    // within 2R of the launch radius.
    const double inner = static_cast<double>(m_options.params.launchRadius) - 2.0 * R;
    int32_t placedNow = 0;
    std::visit(
        [&](auto &engine) {
            while (placedNow < discs && m_NR <= m_target) {
                // Checked before the walk starts, so a cancelled run ends on a whole disc and
                // entry NR stays unwritten.
                if (m_options.cancel && m_options.cancel->load(std::memory_order_relaxed)) {
                    m_stats.cancelled = true;
                    m_done = true;
                    // Leaves only the lambda; the closing steps after the visit still run.
                    return;
                }
                const int32_t NR = m_NR;
                const PosOf<Real> placed =
                    engine.walk(NR, launchCircle(m_extent, R), m_random, m_stats.counts);
                // The centre has to be in the store before added(NR) is called and before the next
                // walk, which tests discs 0..NR.
                m_store[NR].X = placed.X;
                m_store[NR].Y = placed.Y;
                m_store[NR].INBAHN = false;
                engine.added(NR);
                m_stats.count = NR;
                ++placedNow;
                ++m_NR;
                const double x = placed.X, y = placed.Y;
                const double r2 = x * x + y * y;
                m_extent = std::max(m_extent, std::sqrt(r2));
                m_drawing.particleDisc(static_cast<float>(placed.X), static_cast<float>(placed.Y),
                                       R);
                if (m_options.placed)
                    m_options.placed(NR);
                // The last disc is exempt, so a run that places its full target counts as complete
                // wherever that disc lies. With a launch radius of 1000 and R = 3, an earlier disc
                // at 994 or farther ends the run.
                if (NR < m_target && r2 >= inner * inner) {
                    m_stats.reachedLaunchCircle = true;
                    m_done = true;
                    return;
                }
            }
        },
        m_engines->engine);
    // A slice that ends exactly on the target finishes the run at once, without a further call to
    // find nothing left.
    if (m_NR > m_target)
        m_done = true;
    // Taken once, when the run ends; with the literal engine get_if gives null and indexBytes
    // stays 0.
    if (m_done)
        if (const auto *fast = std::get_if<BasicWalkFast<Real>>(&m_engines->engine))
            m_stats.indexBytes = fast->index().bytes();
    return placedNow;
}

template class BasicWalkGrowth<float>;
template class BasicWalkGrowth<double>;

namespace {

template <class Real>
WalkRunStats walkRunIn(const WalkRunOptions &options, std::span<DiscOf<Real>> PERLEN,
                       RandomSource &random, Drawing &drawing)
{
    BasicWalkGrowth<Real> growth(options, PERLEN, random, drawing);
    // For a refused run the target is 0, so this places nothing and the stats keep their defaults.
    growth.placeUpTo(growth.target());
    return growth.stats();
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
