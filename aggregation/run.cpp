// SPDX-License-Identifier: GPL-3.0-or-later
#include "aggregation/run.h"

#include "aggregation/fast_engine.h"
#include "aggregation/launch_table.h"
#include "aggregation/literal_engine.h"
#include "aggregation/page_buffer.h"
#include "aggregation/walk_run.h"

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

// The launches of the three kinds: each drawn in full, each looked up in
// the run's table (exactly the same draws), or random lines over a disk that
// follows the cluster (lineDiskRadius), whose extent the run keeps so that
// both engines draw the same lines.
template <class RealT> struct AimedLaunches {
    using Real = RealT;
    RandomSource &random;
    LaunchShape shape;
    BasicLaunch<Real> operator()() { return drawLaunch<Real>(random, shape); }
    void placed(PosOf<Real>) {}
};

template <class RealT> struct TabledLaunches {
    using Real = RealT;
    BasicLaunchTable<Real> &table;
    RandomSource &random;
    BasicLaunch<Real> operator()() { return table.draw(random); }
    void placed(PosOf<Real>) {}
};

template <class RealT> struct LineLaunches {
    using Real = RealT;
    RandomSource &random;
    int32_t RADIUS;
    int32_t L;
    double extent = 0;
    BasicLaunch<Real> operator()()
    {
        return lineLaunch<Real>(drawLine(random), lineDiskRadius(extent, RADIUS), L);
    }
    void placed(PosOf<Real> p)
    {
        const double x = p.X, y = p.Y;
        extent = std::max(extent, std::sqrt(x * x + y * y));
    }
};

template <class Real> BasicLaunchTable<Real> &launchTableOf(Workspace::Lease &lease)
{
    if constexpr (std::is_same_v<Real, float>)
        return lease.launchTable();
    else
        return lease.launchTable64();
}

} // namespace

class Growth::Placer {
public:
    virtual ~Placer() = default;
    // Places up to `discs` discs into `stats`; sets `done` at the run's end.
    virtual int32_t place(int32_t discs, RunStats &stats, bool &done) = 0;
};

namespace {

// The run's loop over its discs, stopped and resumed between two of them.
template <GrowthEngine EngineT, class Launches> class PlacerOf final : public Growth::Placer {
public:
    using Real = typename EngineT::Real;
    struct Run {
        const std::atomic<bool> *cancel, *hold;
        int32_t ANZ, RADIUS, L;
        std::span<DiscOf<Real>> PERLEN;
        Drawing &drawing;
    };
    template <class... EngineArgs>
    PlacerOf(const Run &run, Launches launches, EngineArgs &&...engineArgs)
        : m_run(run), m_launches(launches), m_engine(std::forward<EngineArgs>(engineArgs)...)
    {
    }

    int32_t place(int32_t discs, RunStats &stats, bool &done) override
    {
        const Run &r = m_run;
        int32_t placedNow = 0;
        while (placedNow < discs) {
            if (m_NR > r.ANZ) {
                done = true;
                break;
            }
            if (r.cancel && r.cancel->load(std::memory_order_relaxed)) {
                stats.cancelled = true;
                done = true;
                break;
            }
            if (r.hold && r.hold->load(std::memory_order_relaxed))
                break;
            const int32_t NR = m_NR;
            PosOf<Real> placed{};
            for (;;) {
                const BasicLaunch<Real> launch = m_launches();
                ++stats.attempts;
                const Outcome outcome = m_engine.attempt(launch, NR, placed);
                if (outcome == Outcome::Stuck)
                    break;
                if (outcome == Outcome::Stopped) { // during a literal march
                    stats.cancelled = true;
                    done = true;
                    return placedNow;
                }
                if (outcome == Outcome::Unreachable)
                    ++stats.unreachable;
            }
            r.PERLEN[NR].X = placed.X;
            r.PERLEN[NR].Y = placed.Y;
            m_engine.added(NR);
            stats.count = NR;
            m_launches.placed(placed);
            r.drawing.particleDisc(static_cast<float>(placed.X), static_cast<float>(placed.Y),
                                   r.RADIUS);
            ++placedNow;
            ++m_NR;
            if (NR < r.ANZ && reachesLaunchCircle<Real>(placed, r.L, r.RADIUS)) {
                stats.reachedLaunchCircle = true;
                done = true;
                break;
            }
        }
        if (m_NR > r.ANZ)
            done = true;
        return placedNow;
    }

private:
    Run m_run;
    Launches m_launches;
    EngineT m_engine;
    int32_t m_NR = 1; // the next disc's number
};

template <GrowthEngine EngineT, class Launches, class... EngineArgs>
std::unique_ptr<Growth::Placer> placerOf(const typename PlacerOf<EngineT, Launches>::Run &run,
                                         Launches launches, EngineArgs &&...engineArgs)
{
    return std::make_unique<PlacerOf<EngineT, Launches>>(run, launches,
                                                         std::forward<EngineArgs>(engineArgs)...);
}

// The placer of the run's engine for one kind of launches.
template <class Launches, class Real = typename Launches::Real>
std::unique_ptr<Growth::Placer>
enginePlacer(Engine engine, const RunOptions &options, int32_t ANZ, int32_t RADIUS, int32_t L,
             Contact contact, std::span<DiscOf<Real>> PERLEN, Workspace::Lease &lease,
             Drawing &drawing, Launches launches)
{
    if (engine == Engine::Literal) {
        const typename PlacerOf<BasicLiteralEngine<Real>, Launches>::Run run{
            options.cancel, options.hold, ANZ, RADIUS, L, PERLEN, drawing};
        return placerOf<BasicLiteralEngine<Real>>(run, launches, RADIUS, PERLEN, L, contact,
                                                  options.cancel);
    }
    const typename PlacerOf<BasicFastEngine<Real>, Launches>::Run run{
        options.cancel, options.hold, ANZ, RADIUS, L, PERLEN, drawing};
    return placerOf<BasicFastEngine<Real>>(run, launches, RADIUS, ANZ, PERLEN, lease.grid(), L,
                                           contact);
}

// A walk (motion brownian): its own growth, its counts told as a run's.
template <class Real> class WalkPlacer final : public Growth::Placer {
public:
    WalkPlacer(const WalkRunOptions &options, std::span<DiscOf<Real>> PERLEN, RandomSource &random,
               Drawing &drawing)
        : m_growth(options, PERLEN, random, drawing)
    {
    }
    int32_t target() const { return m_growth.target(); }
    int32_t place(int32_t discs, RunStats &stats, bool &done) override
    {
        const int32_t placed = m_growth.placeUpTo(discs);
        const WalkRunStats &w = m_growth.stats();
        stats.count = w.count;
        stats.walk = w.counts;
        stats.attempts = static_cast<uint64_t>(w.count) + w.counts.bounces;
        stats.cancelled = w.cancelled;
        stats.reachedLaunchCircle = w.reachedLaunchCircle;
        done = m_growth.done();
        return placed;
    }

private:
    BasicWalkGrowth<Real> m_growth;
};

} // namespace

template <class Real, class Disc>
void Growth::start(const RunOptions &options, std::span<Disc> PERLEN, Workspace &workspace,
                   RandomSource &random, Drawing &drawing)
{
    RunStats &stats = m_stats;
    const std::optional<Geometry> geometry = geometryOf(options);
    constexpr Precision precision =
        std::is_same_v<Real, float> ? Precision::Single : Precision::Double;
    if (!geometry || geometry->precision != precision || !geometryProblem(*geometry).empty())
        return;
    stats.geometry = *geometry;
    const int32_t RADIUS = geometry->radius;
    const int32_t L = geometry->launchRadius;
    const LaunchShape shape{L, geometry->deflection};
    int32_t ANZ = geometry->count;
    if (options.limit > 0 && options.limit < ANZ)
        ANZ = options.limit;
    if (PERLEN.size() < static_cast<size_t>(ANZ) + 1)
        return;
    stats.radius = RADIUS;
    if (geometry->motion == Motion::Brownian) {
        WalkRunOptions walk;
        walk.params = {geometry->count, RADIUS, L, precision, geometry->stick};
        walk.engine = options.engine;
        walk.limit = options.limit;
        walk.cancel = options.cancel;
        auto placer = std::make_unique<WalkPlacer<Real>>(walk, PERLEN, random, drawing);
        m_target = placer->target();
        m_done = m_target == 0;
        m_placer = std::move(placer);
        return;
    }
    m_lease = std::make_unique<Workspace::Lease>(workspace);
    Workspace::Lease &lease = *m_lease;

    // The store's pages are first touched here; map them in one go.
    prefault(PERLEN.data(), sizeof(DiscOf<Real>) * static_cast<size_t>(ANZ + 1));

    drawing.clear();
    PERLEN[0].X = 0;
    PERLEN[0].Y = 0;
    PERLEN[0].INBAHN = false;
    drawing.seedDisc(RADIUS);

    const Contact contact = geometry->contact;
    const Engine engine = options.engine;
    if (geometry->launch == LaunchRule::Lines) {
        m_placer = enginePlacer(engine, options, ANZ, RADIUS, L, contact, PERLEN, lease, drawing,
                                LineLaunches<Real>{random, RADIUS, L});
    } else if (engine == Engine::Fast && worthTabulating(ANZ)) {
        // Made after the engine, as the run always made it; started afresh:
        // each run computes its own values.
        BasicLaunchTable<Real> &table = launchTableOf<Real>(lease);
        m_placer = enginePlacer(engine, options, ANZ, RADIUS, L, contact, PERLEN, lease, drawing,
                                TabledLaunches<Real>{table, random});
        table.startRun(shape);
    } else {
        // The reference computes every launch in full.
        m_placer = enginePlacer(engine, options, ANZ, RADIUS, L, contact, PERLEN, lease, drawing,
                                AimedLaunches<Real>{random, shape});
    }
    m_target = ANZ;
    m_done = false;
}

Growth::Growth(const RunOptions &options, std::span<TPERLE> store, Workspace &workspace,
               RandomSource &random, Drawing &drawing)
{
    start<float>(options, store, workspace, random, drawing);
}

Growth::Growth(const RunOptions &options, std::span<TPERLE64> store, Workspace &workspace,
               RandomSource &random, Drawing &drawing)
{
    start<double>(options, store, workspace, random, drawing);
}

// The placer goes before the lease: the engine works in the leased grids.
Growth::~Growth()
{
    m_placer.reset();
    m_lease.reset();
}

int32_t Growth::placeUpTo(int32_t discs)
{
    if (m_done || discs <= 0)
        return 0;
    return m_placer->place(discs, m_stats, m_done);
}

namespace {

template <class Disc>
RunStats runAll(const RunOptions &options, std::span<Disc> store, Workspace &workspace,
                RandomSource &random, Drawing &drawing)
{
    Growth growth(options, store, workspace, random, drawing);
    growth.placeUpTo(growth.target());
    return growth.stats();
}

} // namespace

std::optional<Geometry> geometryOf(const RunOptions &options)
{
    return options.geometry ? options.geometry : entryGeometry(options.entry);
}

RunStats run(const RunOptions &options, std::span<TPERLE> store, Workspace &workspace,
             RandomSource &random, Drawing &drawing)
{
    return runAll(options, store, workspace, random, drawing);
}

RunStats run(const RunOptions &options, std::span<TPERLE64> store, Workspace &workspace,
             RandomSource &random, Drawing &drawing)
{
    return runAll(options, store, workspace, random, drawing);
}

} // namespace aggregation
