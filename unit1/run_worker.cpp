// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit1/run_worker.h"

#include <exception>

#include "aggregation/store.h"

// Forwards every operation at once, then holds the run back until the
// placement's share of kPacedRun has passed.
class RunWorker::Pacer final : public aggregation::Drawing {
public:
    Pacer(RunWorker &worker, aggregation::Drawing &drawing, int32_t count)
        : m_worker(worker), m_drawing(drawing), m_count(count)
    {
    }
    void clear() override { m_drawing.clear(); }
    void seedDisc(int32_t radius) override
    {
        m_drawing.seedDisc(radius);
        m_start = std::chrono::steady_clock::now();
    }
    void particleDisc(float x, float y, int32_t radius) override
    {
        m_drawing.particleDisc(x, y, radius);
        ++m_placed;
        const auto due = m_start + kPacedRun * m_placed / m_count;
        // Waits of a few milliseconds at a time: waking for every disc of a
        // large run would cost more than the growth.
        if (due - std::chrono::steady_clock::now() > std::chrono::milliseconds(2) ||
            m_placed == m_count)
            m_worker.waitUntil(due);
    }

private:
    RunWorker &m_worker;
    aggregation::Drawing &m_drawing;
    int64_t m_count;
    int64_t m_placed = 0;
    std::chrono::steady_clock::time_point m_start;
};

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

void RunWorker::enqueue(int entry)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_queue.push_back(entry);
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

void RunWorker::shutdown()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
        m_cancel.store(true, std::memory_order_relaxed);
    }
    m_wake.notify_all();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void RunWorker::waitUntil(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_mutex);
    m_wake.wait_until(lock, deadline, [this] { return m_stopping; });
}

void RunWorker::loop()
{
    for (;;) {
        int entry = 0;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            entry = m_queue.front();
            m_queue.pop_front();
            m_running = true;
        }
        runOne(entry);
    }
}

void RunWorker::runOne(int entry)
{
    if (m_notify)
        m_notify({Event::Started, entry, {}, {}});
    Event ended{Event::Finished, entry, {}, {}};
    aggregation::RunOptions options;
    options.entry = entry;
    options.engine = aggregation::Engine::Fast;
    options.cancel = &m_cancel;
    // A run that cannot get its memory, or whose drawing fails, ends here
    // with a report instead of taking the program down.
    try {
        const std::optional<aggregation::Settings> settings = aggregation::settingsForEntry(entry);
        if (m_paced.load(std::memory_order_relaxed) && settings) {
            Pacer pacer(*this, m_drawing, settings->ANZ);
            ended.stats = aggregation::run(options, m_store, m_workspace, m_random, pacer);
        } else {
            ended.stats = aggregation::run(options, m_store, m_workspace, m_random, m_drawing);
        }
    } catch (const std::exception &e) {
        ended = {Event::Failed, entry, {}, e.what()};
    } catch (...) {
        ended = {Event::Failed, entry, {}, "unknown failure"};
    }
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
    }
    if (m_notify)
        m_notify(ended);
}
