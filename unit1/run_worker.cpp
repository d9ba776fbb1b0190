#include "run_worker.h"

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
    m_wake.notify_one();
}

bool RunWorker::busy() const
{
    std::lock_guard lock(m_mutex);
    return m_running || !m_queue.empty();
}

void RunWorker::shutdown()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
    }
    m_cancel.store(true, std::memory_order_relaxed);
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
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
        if (m_notify)
            m_notify(entry, nullptr);
        aggregation::RunOptions options;
        options.entry = entry;
        options.engine = aggregation::Engine::Fast;
        options.cancel = &m_cancel;
        const aggregation::RunStats stats =
            aggregation::run(options, m_store, m_workspace, m_random, m_drawing);
        {
            std::lock_guard lock(m_mutex);
            m_running = false;
        }
        if (m_notify)
            m_notify(entry, &stats);
    }
}
