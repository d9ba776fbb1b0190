// Runs the window's aggregation runs on a thread of their own, one after the
// other in the order they were asked for, so that the window stays responsive.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <thread>

#include "drawing.h"
#include "random_source.h"
#include "run.h"
#include "store.h"
#include "workspace.h"

class RunWorker {
public:
    // Called on the worker thread when a run starts and when it has ended.
    using Notify = std::function<void(int entry, const aggregation::RunStats *stats)>;

    // Runs grow into `store`, which keeps the last run until the next starts.
    RunWorker(std::span<aggregation::TPERLE> store, aggregation::Drawing &drawing,
              aggregation::RandomSource &random, Notify notify = {});
    ~RunWorker();
    RunWorker(const RunWorker &) = delete;
    RunWorker &operator=(const RunWorker &) = delete;

    // Queues a run of the given selector entry after those already asked for.
    void enqueue(int entry);
    // Drops the queued runs, stops the current one between two placements and
    // ends the thread. Nothing runs afterwards.
    void shutdown();
    // True while a run is going on or queued.
    bool busy() const;

private:
    void loop();

    std::span<aggregation::TPERLE> m_store;
    aggregation::Workspace m_workspace; // the runs' working memory, kept between runs
    aggregation::Drawing &m_drawing;
    aggregation::RandomSource &m_random;
    Notify m_notify;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<int> m_queue;
    bool m_running = false;
    bool m_stopping = false;
    std::atomic<bool> m_cancel{false};
    std::thread m_thread;
};
