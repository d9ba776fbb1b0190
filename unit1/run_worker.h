// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the window's aggregation runs on a thread of their own, one after the
// other in the order they were asked for, so that the window stays responsive.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "aggregation/drawing.h"
#include "aggregation/random_source.h"
#include "aggregation/run.h"
#include "aggregation/store.h"
#include "aggregation/workspace.h"

class RunWorker {
public:
    struct Event {
        enum Kind { Started, Finished, Failed } kind;
        int entry;
        aggregation::RunStats stats; // as the run ended; empty when it starts or fails
        std::string error;           // why the run failed
    };
    // Called on the worker thread when a run starts and when it has ended.
    using Notify = std::function<void(const Event &event)>;

    // A paced run spreads its placements over about this long.
    static constexpr std::chrono::milliseconds kPacedRun{5000};

    // Runs grow into `store`, which keeps the last run until the next starts.
    RunWorker(std::span<aggregation::TPERLE> store, aggregation::Drawing &drawing,
              aggregation::RandomSource &random, Notify notify = {});
    ~RunWorker();
    RunWorker(const RunWorker &) = delete;
    RunWorker &operator=(const RunWorker &) = delete;

    // Queues a run of the given selector entry after those already asked for.
    void enqueue(int entry);
    // Spreads the placements of the runs that start from now on over about
    // kPacedRun; the growth itself is unchanged.
    void setPaced(bool paced) { m_paced.store(paced, std::memory_order_relaxed); }
    // Drops the queued runs, stops the current one between two placements and
    // ends the thread. Nothing runs afterwards.
    void shutdown();
    // True once shutdown() has begun.
    bool stopping() const;
    // True while a run is going on or queued. When false, the last run's
    // results may be read on the calling thread: the worker touches nothing
    // until the next enqueue().
    bool busy() const;

private:
    class Pacer;
    void loop();
    void runOne(int entry);
    // Waits until `deadline` or shutdown, whichever comes first.
    void waitUntil(std::chrono::steady_clock::time_point deadline);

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
    std::atomic<bool> m_paced{false};
    std::thread m_thread;
};
