// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit1/run_worker.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>

#include "aggregation/store.h"

// Forwards every operation at once, then holds the run back until the
// placement's time at the pace has come: Watch It Grow's spread over
// kPacedRun, or the pace set. The pace counts afresh after any control.
class RunWorker::Pacer final : public aggregation::Drawing {
public:
    Pacer(RunWorker &worker, aggregation::Drawing &drawing, int32_t count)
        : m_worker(worker), m_drawing(drawing), m_count(count)
    {
    }
    void clear() override { m_drawing.clear(); }
    void seedDisc(int32_t radius) override
    {
        // The clock starts at the seed, which is not counted in m_placed: the geometry's count
        // leaves it out as well.
        m_drawing.seedDisc(radius);
        m_start = std::chrono::steady_clock::now();
        m_controls = m_worker.m_controls.load(std::memory_order_relaxed);
    }
    void particleDisc(float x, float y, int32_t radius) override
    {
        m_drawing.particleDisc(x, y, radius);
        ++m_placed;
        // Any control since the last disc restarts the pace here, with this disc as the first of
        // the new count. Otherwise time spent paused would count as elapsed, and the discs after
        // it would rush out to catch up.
        const auto now = std::chrono::steady_clock::now();
        if (const uint64_t controls = m_worker.m_controls.load(std::memory_order_relaxed);
            controls != m_controls) {
            m_controls = controls;
            m_start = now;
            m_base = m_placed - 1;
        }
        // Steps go at once.
        if (m_worker.m_paused.load(std::memory_order_relaxed))
            return;
        // Watch It Grow's pace depends on the run's size: 1000 discs over the 5 seconds of
        // kPacedRun make 200 a second.
        const double perSecond =
            m_worker.m_paced.load(std::memory_order_relaxed)
                ? static_cast<double>(m_count) / std::chrono::duration<double>(kPacedRun).count()
                : m_worker.m_pace.load(std::memory_order_relaxed);
        // Zero means no limit, and must leave before the division below.
        if (perSecond <= 0)
            return;
        // Due times count from m_start, not from the previous disc, so small delays do not add up:
        // at 10 a second the fifth disc is due 500 ms after the start. The last disc waits even
        // when it is due within 2 ms, so that the run does not end early.
        const auto due =
            m_start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                          std::chrono::duration<double>((m_placed - m_base) / perSecond));
        // Waits of a few milliseconds at a time: waking for every disc of a
        // large run would cost more than the growth.
        if (due - now > std::chrono::milliseconds(2) || m_placed == m_count)
            m_worker.waitUntil(due);
    }

private:
    RunWorker &m_worker;
    aggregation::Drawing &m_drawing;
    int64_t m_count;
    int64_t m_placed = 0;
    int64_t m_base = 0; // placed when the pace last started
    uint64_t m_controls = 0;
    std::chrono::steady_clock::time_point m_start;
};

// The thread starts in the initializer list and enters loop() at once, so m_thread has to stay the
// last member declared: the mutex, the queue and the flags must exist before it.
RunWorker::RunWorker(std::span<aggregation::TPERLE> store, aggregation::Drawing &drawing,
                     aggregation::RandomSource &random, Notify notify)
    : m_store(store), m_drawing(drawing), m_random(random), m_notify(std::move(notify)),
      m_thread([this] { loop(); })
{
}

RunWorker::~RunWorker()
{
    shutdown();
}

// After shutdown() has begun the job is dropped without an event.
void RunWorker::enqueue(const Job &job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_queue.push_back(job);
    }
    m_wake.notify_all();
}

bool RunWorker::busy() const
{
    std::lock_guard lock(m_mutex);
    return m_running || !m_queue.empty();
}

bool RunWorker::stopping() const
{
    std::lock_guard lock(m_mutex);
    return m_stopping;
}

// m_cancel and m_stopping are not reset, so the worker cannot be started again. The hold is raised
// too, and the wake ends a wait for the pace, for steps or for a job. The thread check lets the
// notify callback call this on the worker thread, which cannot join itself.
void RunWorker::shutdown()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
        m_cancel.store(true, std::memory_order_relaxed);
        updateHold();
    }
    m_wake.notify_all();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void RunWorker::waitUntil(std::chrono::steady_clock::time_point deadline)
{
    // Controls change under m_mutex, so none can slip in between this reading of the count and the
    // wait. A wake from enqueue() leaves the count alone and the wait goes on.
    std::unique_lock lock(m_mutex);
    const uint64_t controls = m_controls.load(std::memory_order_relaxed);
    m_wake.wait_until(lock, deadline, [this, controls] {
        return m_stopping || m_controls.load(std::memory_order_relaxed) != controls;
    });
}

void RunWorker::updateHold()
{
    // While paused, the hold is lifted only for a batch of steps. A stop or shutdown raises it
    // even then.
    m_hold.store(m_stopping || m_stopRun ||
                     (m_paused.load(std::memory_order_relaxed) && !m_stepping),
                 std::memory_order_relaxed);
    // Counted even when the hold stays as it was: a new pace, for one, must still end waitUntil()
    // and restart the Pacer's clock.
    m_controls.fetch_add(1, std::memory_order_relaxed);
}

void RunWorker::stopRun()
{
    {
        std::lock_guard lock(m_mutex);
        // With no run going on the request is dropped; the flag would otherwise still be up when
        // the next run enters place(), and end it before its first disc.
        if (!m_running)
            return;
        m_stopRun = true;
        updateHold();
    }
    m_wake.notify_all();
}

void RunWorker::setPaused(bool paused)
{
    {
        std::lock_guard lock(m_mutex);
        m_paused.store(paused, std::memory_order_relaxed);
        // Steps not yet begun are forgotten, on pausing as on resuming. A batch already being
        // placed is not cut short, since m_stepping keeps the hold down.
        m_steps = 0;
        updateHold();
    }
    m_wake.notify_all();
}

bool RunWorker::paused() const
{
    return m_paused.load(std::memory_order_relaxed);
}

void RunWorker::step(int discs)
{
    {
        std::lock_guard lock(m_mutex);
        m_paused.store(true, std::memory_order_relaxed);
        // Steps add up until place() collects them: two calls of 10 in quick succession give 20.
        // With no run going on they stay for the next one.
        m_steps += std::max(discs, 0);
        updateHold();
    }
    m_wake.notify_all();
}

void RunWorker::setPace(double discsPerSecond)
{
    {
        std::lock_guard lock(m_mutex);
        m_pace.store(std::max(discsPerSecond, 0.0), std::memory_order_relaxed);
        updateHold();
    }
    m_wake.notify_all();
}

int RunWorker::clearQueue()
{
    // Dropped jobs get no event. The thread needs no wake, as it looks at the queue again under
    // the lock before taking a job.
    std::lock_guard lock(m_mutex);
    const int dropped = static_cast<int>(m_queue.size());
    m_queue.clear();
    return dropped;
}

int RunWorker::queued() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_queue.size());
}

// Each pass waits for leave to grow, places one batch and looks at the controls again. When paused
// with step(10), a pass takes the 10, lifts the hold, places them and raises the hold again.
aggregation::RunStats RunWorker::place(aggregation::Growth &growth)
{
    bool stopped = false;
    while (!growth.done()) {
        int32_t discs = growth.target();
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] {
                return m_stopping || m_stopRun || !m_paused.load(std::memory_order_relaxed) ||
                       m_steps > 0;
            });
            // Looked at before the pause, so that a paused run can be stopped without being
            // resumed.
            if (m_stopping || m_stopRun) {
                stopped = true;
                break;
            }
            if (m_paused.load(std::memory_order_relaxed)) {
                discs = m_steps;
                m_steps = 0;
                m_stepping = true;
            }
            // Has to come before placeUpTo(): a hold left from the pause would send the growth
            // straight back.
            updateHold();
        }
        growth.placeUpTo(discs);
        std::lock_guard lock(m_mutex);
        m_stepping = false;
        updateHold();
    }
    aggregation::RunStats stats = growth.stats();
    std::lock_guard lock(m_mutex);
    // Shut down, or stopped before a disc: nothing to show.
    if (m_stopping || (stopped && stats.count == 0))
        stats.cancelled = true;
    // Cleared so that the stop ends this run only and the queue goes on.
    m_stopRun = false;
    updateHold();
    return stats;
}

void RunWorker::loop()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            // Taking the job and setting m_running under one lock leaves no moment at which busy()
            // is false with a job in hand. The run itself goes on without the lock, so the
            // window's calls are not kept waiting.
            job = m_queue.front();
            m_queue.pop_front();
            m_running = true;
        }
        runOne(job);
    }
}

aggregation::RunStats RunWorker::grow(const aggregation::RunOptions &options,
                                      const aggregation::Geometry &geometry,
                                      aggregation::Drawing &drawing)
{
    // One more than the count, for the seed: 1000 discs need 1001 places.
    const size_t discs = static_cast<size_t>(geometry.count) + 1;
    // The views are emptied before the vectors they may point into change.
    m_discs = {};
    m_discs64 = {};
    aggregation::RunStats stats;
    if (geometry.precision == aggregation::Precision::Double) {
        m_ownStore.clear();
        m_store64.assign(discs, {});
        aggregation::Growth growth(options, m_store64, m_workspace, m_random, drawing);
        stats = place(growth);
        // The picture takes the singles the drawing was given.
        const size_t grown = std::min(discs, static_cast<size_t>(stats.count) + 1);
        m_discs64 = std::span<const aggregation::TPERLE64>(m_store64).first(grown);
        m_ownStore = aggregation::singlesOf(m_discs64);
        m_discs = m_ownStore;
        return stats;
    }
    m_store64 = {};
    std::span<aggregation::TPERLE> store = m_store;
    if (discs > m_store.size()) {
        m_ownStore.assign(discs, {});
        store = m_ownStore;
    } else {
        m_ownStore = {}; // a large earlier run's memory goes back
    }
    {
        aggregation::Growth growth(options, store, m_workspace, m_random, drawing);
        stats = place(growth);
    }
    // A run stopped after 300 of 1000 discs shows 301, seed included; what the store holds beyond
    // them is not handed out.
    m_discs = store.first(std::min(discs, static_cast<size_t>(stats.count) + 1));
    return stats;
}

void RunWorker::runOne(const Job &job)
{
    const int entry = job.geometry ? aggregation::entryOf(*job.geometry).value_or(-1) : job.entry;
    // Called without m_mutex, so the callback may use busy() or enqueue(). It must not throw: this
    // call and the last one are outside the try, and an exception leaving the thread ends the
    // program.
    if (m_notify)
        m_notify({Event::Started, entry, {}, {}, job.geometry, {}, {}, 0.0});
    Event ended{Event::Finished, entry, {}, {}, job.geometry, {}, {}, 0.0};
    aggregation::RunOptions options;
    options.entry = job.entry;
    options.geometry = job.geometry;
    options.engine = aggregation::Engine::Fast;
    options.cancel = &m_cancel;
    options.hold = &m_hold;
    // A run that cannot get its memory, or whose drawing fails, ends here
    // with a report instead of taking the program down.
    try {
        const std::optional<aggregation::Geometry> geometry = aggregation::geometryOf(options);
        if (!geometry)
            throw std::runtime_error("no such entry");
        // The dialog checks as much; a run asked for otherwise is refused
        // here in the model's words rather than given a store of no size.
        if (const std::string problem = aggregation::geometryProblem(*geometry); !problem.empty())
            throw std::runtime_error(problem);
        // Seeded only after the checks above, so a refused job leaves the random source where it
        // was.
        if (job.seed)
            m_random.seed(*job.seed);
        const auto started = std::chrono::steady_clock::now();
        Pacer pacer(*this, m_drawing, geometry->count);
        ended.stats = grow(options, *geometry, pacer);
        ended.target = geometry->count;
        // A run that reached the launch circle ended short by itself and does not count as
        // stopped.
        ended.stopped = !ended.stats.cancelled && !ended.stats.reachedLaunchCircle &&
                        ended.stats.count < geometry->count;
        if (ended.stats.count == 0 && !ended.stats.cancelled) {
            // This build's model grows only some geometries; it answers
            // the others with an empty run.
            ended = {Event::Failed, entry, {}, "the model grew nothing for this geometry",
                     job.geometry,  {},    {}, 0.0};
        } else if (!ended.stats.cancelled) {
            // Wall time, with pauses and waits for the pace included but not the measuring that
            // follows.
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            const uint32_t seed = job.seed.value_or(0);
            const auto engine = aggregation::Engine::Fast;
            const auto made = std::make_shared<const records::MeasuredRun>(
                m_discs64.empty()
                    ? records::measureRun(seed, engine, ended.stats, seconds, m_discs)
                    : records::measureRun(seed, engine, ended.stats, seconds, m_discs64));
            ended.measured = made;
            // Points at the analysis inside the record and shares its ownership, so holding either
            // keeps the whole record alive.
            ended.analysis = std::shared_ptr<const analysis::Analysis>(made, &made->analysis);
            ended.maxDistance = made->record.maxDistance;
        }
    } catch (const std::exception &e) {
        ended = {Event::Failed, entry, {}, e.what(), job.geometry, {}, {}, 0.0};
    } catch (...) {
        ended = {Event::Failed, entry, {}, "unknown failure", job.geometry, {}, {}, 0.0};
    }
    // A failed run may have left its store half grown, so no discs are offered.
    if (ended.kind == Event::Failed)
        m_discs = {}, m_discs64 = {};
    {
        // Cleared before the last event, so that its receiver finds busy() false when nothing else
        // is queued. The discs are written before this lock is released, so whoever then sees
        // busy() false also sees them complete.
        std::lock_guard lock(m_mutex);
        m_running = false;
    }
    if (m_notify)
        m_notify(ended);
}
