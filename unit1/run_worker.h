// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the window's aggregation runs on a thread of their own, one after the
// other in the order they were asked for, so that the window stays responsive.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "aggregation/drawing.h"
#include "aggregation/random_source.h"
#include "aggregation/run.h"
#include "aggregation/store.h"
#include "aggregation/workspace.h"
#include "analysis/measures.h"
#include "records/run_record.h"

class RunWorker {
public:
    // What a run grows: a selector entry, or any geometry (Grow Other).
    struct Job {
        Job(int entry = 0, std::optional<aggregation::Geometry> geometry = std::nullopt,
            std::optional<uint32_t> seed = std::nullopt)
            : entry(entry), geometry(geometry), seed(seed)
        {
        }
        int entry = 0;
        std::optional<aggregation::Geometry> geometry; // when set, grown instead of the entry
        // When set, the source is seeded with it first, so that the run is
        // the tool's run of that seed; otherwise it draws on from the last.
        std::optional<uint32_t> seed;
    };
    struct Event {
        enum Kind { Started, Finished, Failed } kind;
        int entry; // the job's entry; for a geometry, its entry or -1 if it is none
        aggregation::RunStats stats; // as the run ended; empty when it starts or fails
        std::string error;           // why the run failed
        std::optional<aggregation::Geometry> geometry; // the job's geometry, if it had one
        // A finished run's record and curves from records::measureRun,
        // made on the runs' thread before the next run overwrites the store;
        // null otherwise. Its seed is the job's, 0 for a run that drew on.
        std::shared_ptr<const records::MeasuredRun> measured;
        // The same record's measures and max_distance, as the window shows them.
        std::shared_ptr<const analysis::Analysis> analysis;
        double maxDistance = 0.0;
        // A finished run ended by stopRun(), short of its count.
        bool stopped = false;
        int32_t target = 0; // the discs it would have placed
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
    void enqueue(int entry) { enqueue(Job{entry}); }
    void enqueue(const Job &job);
    // Spreads the placements of the runs that start from now on over about
    // kPacedRun; the growth itself is unchanged.
    void setPaced(bool paced) { m_paced.store(paced, std::memory_order_relaxed); }

    // The controls over the run going on; each answered between two discs.
    // Ends it where it stands: what is placed is kept and measured, and the
    // run is reported Finished with that many discs (a run of that count).
    // The queue goes on.
    void stopRun();
    // Holds the run going on, and those after it, until resumed.
    void setPaused(bool paused);
    bool paused() const;
    // Places `discs` more discs of the run going on, or of the next run
    // due, and holds it again: pauses first.
    void step(int discs);
    // Discs a second, at most; 0 for as fast as runs grow. Watch It Grow's
    // spread (setPaced) takes the place of this while it is on.
    void setPace(double discsPerSecond);
    // Drops the runs queued after the one going on; how many.
    int clearQueue();
    // The runs queued after the one going on.
    int queued() const;
    // Drops the queued runs, stops the current one between two placements and
    // ends the thread. Nothing runs afterwards.
    void shutdown();
    // True once shutdown() has begun.
    bool stopping() const;
    // True while a run is going on or queued. When false, the last run's
    // results may be read on the calling thread: the worker touches nothing
    // until the next enqueue().
    bool busy() const;
    // The last run's discs, seed first, while busy() is false: the store
    // given above, or for a geometry it cannot hold (more discs, double
    // precision) the worker's own; a double run's as the nearest singles,
    // which is what its picture shows.
    std::span<const aggregation::TPERLE> discs() const { return m_discs; }
    // A double run's discs as grown; empty after a single run.
    std::span<const aggregation::TPERLE64> discs64() const { return m_discs64; }

private:
    class Pacer;
    void loop();
    void runOne(const Job &job);
    // Grows `options` into the store that fits its geometry.
    aggregation::RunStats grow(const aggregation::RunOptions &options,
                               const aggregation::Geometry &geometry,
                               aggregation::Drawing &drawing);
    // Places the run's discs as the controls allow, until it is done,
    // stopped or shut down.
    aggregation::RunStats place(aggregation::Growth &growth);
    // Waits until `deadline`, or until shutdown or a control, whichever
    // comes first.
    void waitUntil(std::chrono::steady_clock::time_point deadline);
    // Sets m_hold from the controls; under m_mutex.
    void updateHold();

    std::span<aggregation::TPERLE> m_store;
    // For geometries m_store cannot hold; kept until the next run.
    std::vector<aggregation::TPERLE> m_ownStore;
    std::vector<aggregation::TPERLE64> m_store64;
    std::span<const aggregation::TPERLE> m_discs;     // the last run's, written on the runs' thread
    std::span<const aggregation::TPERLE64> m_discs64; // likewise, for a double run
    aggregation::Workspace m_workspace;               // the runs' working memory, kept between runs
    aggregation::Drawing &m_drawing;
    aggregation::RandomSource &m_random;
    Notify m_notify;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    bool m_running = false;
    bool m_stopping = false;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_paced{false};
    // The controls, changed under m_mutex; the pacer reads the atomics
    // without it. m_hold tells the growth to return between two discs.
    std::atomic<bool> m_paused{false};
    bool m_stopRun = false;
    int m_steps = 0;                     // discs to place while paused
    bool m_stepping = false;             // placing them
    std::atomic<double> m_pace{0};       // discs a second; 0: no limit
    std::atomic<uint64_t> m_controls{0}; // counts changes: the pace starts afresh
    std::atomic<bool> m_hold{false};
    std::thread m_thread;
};
