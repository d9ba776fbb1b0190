// SPDX-License-Identifier: GPL-3.0-or-later
// Runs of one geometry side by side on threads, in single or double
// precision as the geometry says. Run i has the seed first + i and
// is exactly the run that seed gives alone. Each thread grows into a store and
// working memory of its own, kept from one of its runs to the next; each
// finished run's result comes back on the calling thread in seed order, and
// so does a run's failure (out of memory, say), in place of its result.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "aggregation/drawing.h"
#include "aggregation/random_source.h"
#include "aggregation/run.h"
#include "aggregation/store.h"
#include "aggregation/workspace.h"

namespace ensemble {

struct Plan {
    // Entry or geometry, engine and limit of every run; options.cancel is unused.
    aggregation::RunOptions options;
    uint32_t firstSeed = 0;
    uint32_t runs = 1;
    int jobs = 1;
    // Set from outside (a signal handler) to stop; also set by the ensemble
    // when the caller stops it, so that runs under way end at once.
    std::atomic<bool> *cancel = nullptr;
    // Sees every run's drawing operations; one job only (a progress line).
    aggregation::Drawing *drawing = nullptr;
};


// A finished run, as the worker's thread sees it.
struct Run {
    uint32_t index;
    uint32_t seed;
    aggregation::RunStats stats;
    // The seed and the placed discs, valid during work: of a single-precision
    // run in `discs`, of a double-precision one in `discs64`; the other is empty.
    std::span<const aggregation::TPERLE> discs;
    std::span<const aggregation::TPERLE64> discs64;
    double seconds; // the growth alone
};

// A store for runs of `options`: the seed and every disc they place, no more.
template <class Disc> std::vector<Disc> storeFor(const aggregation::RunOptions &options)
{
    const std::optional<aggregation::Geometry> geometry = aggregation::geometryOf(options);
    if (!geometry)
        return {};
    const int32_t count =
        options.limit > 0 ? std::min(options.limit, geometry->count) : geometry->count;
    return std::vector<Disc>(static_cast<size_t>(count) + 1);
}

// A run that ended at a disc within reach of the launch circle, with fewer
// discs than asked: no result, and the same seed would reach it again.
struct LaunchCircleReached : std::runtime_error {
    explicit LaunchCircleReached(int32_t discs)
        : std::runtime_error("the cluster reached the launch circle after " +
                             std::to_string(discs) + (discs == 1 ? " disc" : " discs") +
                             "; give a larger launch radius"),
          count(discs)
    {
    }
    int32_t count; // discs placed after the seed
};

struct Outcome {
    uint32_t delivered = 0; // runs handed over: seeds firstSeed .. firstSeed + delivered - 1
    bool cancelled = false; // stopped from outside
    bool stopped = false;   // deliver asked to stop
    // What ended run `delivered` (its growth or its work threw); the runs
    // before it were all delivered.
    std::exception_ptr failure;
};

// Calls work(run) on a worker's thread for each complete run, and
// deliver(index, result) on the calling thread in seed order; deliver returns
// false to stop. A cancelled run is neither worked on nor delivered, nor is a
// run whose work ends after a stop, and no run after it is delivered, so what
// was delivered is always a whole prefix. What deliver throws comes out of
// runAll once every worker has ended. A run that grew another geometry than
// the plan's (one this build cannot grow) fails as a run does.
template <class Result, class Work, class Deliver>
Outcome runAll(const Plan &plan, Work &&work, Deliver &&deliver)
{
    std::atomic<bool> ownCancel{false};
    std::atomic<bool> &cancel = plan.cancel ? *plan.cancel : ownCancel;
    const uint32_t threads = std::clamp<uint32_t>(static_cast<uint32_t>(std::max(plan.jobs, 1)), 1u,
                                                  std::max<uint32_t>(plan.runs, 1u));
    // Workers stay at most this far ahead of the next run to hand over, so
    // that a slow run does not pile up the results behind it.
    const uint32_t window = 4 * threads + 4;

    std::mutex mutex;
    std::condition_variable changed;
    struct Slot {
        std::optional<Result> result; // nothing for a cancelled or failed run
        std::exception_ptr failure;
    };
    std::map<uint32_t, Slot> ready; // by index
    uint32_t nextClaim = 0;
    uint32_t nextDeliver = 0;
    uint32_t running = threads;
    bool stop = false;

    const std::optional<aggregation::Geometry> geometry = aggregation::geometryOf(plan.options);
    const bool doubles = geometry && geometry->precision == aggregation::Precision::Double;
    auto worker = [&] {
        // One of the two is used: the plan's precision.
        std::vector<aggregation::TPERLE> store;
        std::vector<aggregation::TPERLE64> store64;
        aggregation::Workspace workspace;
        aggregation::NullDrawing nothing;
        aggregation::RunOptions options = plan.options;
        options.cancel = &cancel;
        for (bool failed = false; !failed;) {
            uint32_t index;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] {
                    return stop || nextClaim >= plan.runs || nextClaim < nextDeliver + window ||
                           cancel.load();
                });
                if (stop || nextClaim >= plan.runs || cancel.load())
                    break;
                index = nextClaim++;
            }
            Slot slot;
            // Caught here, an exception would end the process; handed over,
            // it ends the ensemble after the runs before it.
            try {
                if (!doubles && store.empty())
                    store = storeFor<aggregation::TPERLE>(plan.options);
                if (doubles && store64.empty())
                    store64 = storeFor<aggregation::TPERLE64>(plan.options);
                const uint32_t seed = plan.firstSeed + index;
                aggregation::RandomSource random(seed);
                aggregation::Drawing &drawing = plan.drawing ? *plan.drawing : nothing;
                const auto started = std::chrono::steady_clock::now();
                const aggregation::RunStats stats =
                    doubles ? aggregation::run(options, store64, workspace, random, drawing)
                            : aggregation::run(options, store, workspace, random, drawing);
                const std::chrono::duration<double> seconds =
                    std::chrono::steady_clock::now() - started;
                // An empty run in place of the one asked for is no result.
                if (!stats.cancelled && (!geometry || stats.geometry != *geometry))
                    throw std::runtime_error("this build cannot grow that geometry");
                // Fewer discs than asked, with launches starting among them: no result either.
                if (!stats.cancelled && stats.reachedLaunchCircle)
                    throw LaunchCircleReached(stats.count);
                if (!stats.cancelled) {
                    // No run left to claim: this worker grows no more, and
                    // the work (the measures) need not share memory with
                    // the growth's grids.
                    bool last;
                    {
                        std::lock_guard lock(mutex);
                        last = nextClaim >= plan.runs;
                    }
                    if (last)
                        workspace.release();
                    const size_t discs = static_cast<size_t>(stats.count) + 1;
                    Run done{index, seed, stats, {}, {}, seconds.count()};
                    if (doubles)
                        done.discs64 = std::span<const aggregation::TPERLE64>(store64).first(discs);
                    else
                        done.discs = std::span<const aggregation::TPERLE>(store).first(discs);
                    slot.result.emplace(work(done));
                    // Work that a stop cut short may be incomplete.
                    if (cancel.load())
                        slot.result.reset();
                }
            } catch (...) {
                slot.result.reset();
                slot.failure = std::current_exception();
                failed = true; // this thread claims no more runs
            }
            {
                std::lock_guard lock(mutex);
                ready.emplace(index, std::move(slot));
            }
            changed.notify_all();
        }
        {
            std::lock_guard lock(mutex);
            --running;
        }
        changed.notify_all();
    };

    std::vector<std::jthread> pool;
    // Ends the workers, those waiting included, and joins them.
    auto endWorkers = [&] {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        pool.clear();
    };
    try {
        for (uint32_t t = 0; t < (plan.runs ? threads : 0); ++t)
            pool.emplace_back(worker);
    } catch (const std::system_error &) {
        // Fewer threads than asked for still do the work; none cannot.
        if (pool.empty())
            throw;
    }
    {
        std::lock_guard lock(mutex);
        running -= threads - static_cast<uint32_t>(pool.size());
    }

    Outcome outcome;
    try {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return ready.contains(nextDeliver) || running == 0; });
            const auto at = ready.find(nextDeliver);
            if (at == ready.end())
                break; // every worker has ended
            Slot slot = std::move(at->second);
            ready.erase(at);
            if (slot.failure) {
                outcome.failure = slot.failure;
                cancel.store(true); // the runs under way are not wanted
                break;
            }
            if (!slot.result)
                break; // cancelled: nothing after it
            ++nextDeliver;
            lock.unlock();
            changed.notify_all();
            const bool go = deliver(nextDeliver - 1, std::move(*slot.result));
            lock.lock();
            if (!go) {
                outcome.stopped = true;
                break;
            }
        }
    } catch (...) {
        cancel.store(true);
        endWorkers();
        throw;
    }
    outcome.cancelled = !outcome.stopped && !outcome.failure && cancel.load();
    if (outcome.stopped)
        cancel.store(true);
    endWorkers();
    outcome.delivered = nextDeliver;
    return outcome;
}

} // namespace ensemble
