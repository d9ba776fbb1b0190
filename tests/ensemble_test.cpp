// SPDX-License-Identifier: GPL-3.0-or-later
// An ensemble's runs on several threads: each must be the run its seed grows
// alone, handed over in seed order whatever the number of threads, and a stop
// must leave a whole prefix. Built under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <latch>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "ensemble/budget.h"
#include "ensemble/cpus.h"
#include "ensemble/runner.h"
#include "tests/support.h"

using namespace aggregation;
using namespace testing_support;

namespace {

struct Grown {
    uint32_t index;
    uint32_t seed;
    RunStats stats;
    std::vector<TPOS> positions;
};

ensemble::Plan smallPlan(uint32_t runs, int jobs, std::atomic<bool> *cancel = nullptr)
{
    ensemble::Plan plan;
    plan.options.entry = 0;
    plan.options.limit = 300;
    plan.firstSeed = 4294967295u - runs + 1; // the highest seeds there are
    plan.runs = runs;
    plan.jobs = jobs;
    plan.cancel = cancel;
    return plan;
}

Grown keep(const ensemble::Run &run)
{
    return {run.index, run.seed, run.stats, snapshot(run.discs, run.stats.count)};
}

} // namespace

TEST(Ensemble, EveryRunIsWhatItsSeedGrowsAloneInSeedOrder)
{
    for (const int jobs : {1, 2, 4}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        const ensemble::Plan plan = smallPlan(7, jobs);
        // On two threads run 0 ends after run 1, every time: its work waits
        // until the thread that did run 1 has moved on to another run, which
        // it does only once run 1 is handed in. Handed over as they finish,
        // run 1 would come first.
        const bool hold = jobs == 2;
        std::latch secondDone(hold ? 1 : 0);
        std::atomic<std::thread::id> secondThread{};
        std::atomic<bool> released{false};
        auto work = [&](const ensemble::Run &run) {
            if (hold && run.index == 0)
                secondDone.wait();
            if (run.index == 1)
                secondThread = std::this_thread::get_id();
            else if (hold && run.index > 1 && secondThread.load() == std::this_thread::get_id() &&
                     !released.exchange(true))
                secondDone.count_down();
            return keep(run);
        };
        std::vector<Grown> grown;
        const ensemble::Outcome outcome =
            ensemble::runAll<Grown>(plan, work, [&](uint32_t index, Grown &&g) {
                EXPECT_EQ(index, g.index);
                grown.push_back(std::move(g));
                return true;
            });
        EXPECT_EQ(outcome.delivered, 7u);
        EXPECT_FALSE(outcome.cancelled || outcome.stopped);
        ASSERT_EQ(grown.size(), 7u);
        for (uint32_t i = 0; i < grown.size(); ++i) {
            EXPECT_EQ(grown[i].index, i);
            EXPECT_EQ(grown[i].seed, plan.firstSeed + i);
            const RecordedRun alone = recordRun(0, plan.firstSeed + i, Engine::Fast, 300);
            EXPECT_EQ(grown[i].stats.attempts, alone.stats.attempts);
            EXPECT_TRUE(samePositions(grown[i].positions, alone.positions)) << "run " << i;
        }
    }
}

TEST(Ensemble, CancelOrStopLeavesAWholePrefix)
{
    enum class How { Cancel, Stop };
    for (const How how : {How::Cancel, How::Stop}) {
        SCOPED_TRACE(how == How::Cancel ? "cancel" : "stop");
        std::atomic<bool> cancel{false};
        const ensemble::Plan plan = smallPlan(60, 2, &cancel);
        std::vector<uint32_t> indices;
        const ensemble::Outcome outcome =
            ensemble::runAll<Grown>(plan, keep, [&](uint32_t index, Grown &&) {
                indices.push_back(index);
                if (index == 2 && how == How::Cancel)
                    cancel.store(true); // as the signal handler does
                return !(index == 2 && how == How::Stop);
            });
        EXPECT_EQ(outcome.cancelled, how == How::Cancel);
        EXPECT_EQ(outcome.stopped, how == How::Stop);
        EXPECT_TRUE(cancel.load()); // a stop ends the runs under way too
        ASSERT_GE(indices.size(), 3u);
        EXPECT_LT(indices.size(), 60u);
        if (how == How::Stop) {
            EXPECT_EQ(indices.size(), 3u);
        }
        EXPECT_EQ(outcome.delivered, indices.size());
        for (uint32_t i = 0; i < indices.size(); ++i)
            EXPECT_EQ(indices[i], i);
    }
}

// A consumer slower than the runs: the workers go at most 4 * jobs + 4
// runs past the next one to hand over, then wait, so that results do not
// pile up. Run 0 is held until a run beyond that bound starts, or a second
// has passed (no timing is asserted: the bound holds however long it is).
TEST(Ensemble, ASlowConsumerHoldsTheWorkersBack)
{
    const int jobs = 2;
    const uint32_t runs = 40, ahead = 4 * jobs + 4;
    const ensemble::Plan plan = smallPlan(runs, jobs);
    std::mutex mutex;
    std::condition_variable changed;
    uint32_t handedOver = 0; // runs handed over or being handed over
    std::vector<uint32_t> beyond;
    auto work = [&](const ensemble::Run &run) {
        std::unique_lock lock(mutex);
        // The runner counts a run as handed over just before deliver sees
        // it: one more than handedOver may be under way.
        if (run.index >= handedOver + 1 + ahead) {
            beyond.push_back(run.index);
            changed.notify_all();
        }
        if (run.index == 0)
            changed.wait_for(lock, std::chrono::seconds(1), [&] { return !beyond.empty(); });
        lock.unlock();
        return keep(run);
    };
    const ensemble::Outcome outcome =
        ensemble::runAll<Grown>(plan, work, [&](uint32_t index, Grown &&) {
            std::lock_guard lock(mutex);
            handedOver = index + 1;
            return true;
        });
    EXPECT_EQ(outcome.delivered, runs);
    EXPECT_EQ(beyond, std::vector<uint32_t>{}) << "worked on before their turn";
}

TEST(Ensemble, AFailedRunEndsTheEnsembleAfterTheRunsBeforeIt)
{
    // A run's work runs out of memory, as under ulimit -v; the runs before it
    // come whole, nothing after it, and the failure comes back to the caller.
    for (const int jobs : {1, 2, 4}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        const ensemble::Plan plan = smallPlan(12, jobs);
        std::vector<uint32_t> indices;
        const ensemble::Outcome outcome = ensemble::runAll<Grown>(
            plan,
            [](const ensemble::Run &run) {
                if (run.index == 5)
                    throw std::bad_alloc();
                return keep(run);
            },
            [&](uint32_t index, Grown &&) {
                indices.push_back(index);
                return true;
            });
        EXPECT_EQ(outcome.delivered, 5u);
        EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
        EXPECT_FALSE(outcome.cancelled || outcome.stopped);
        ASSERT_TRUE(outcome.failure);
        EXPECT_THROW(std::rethrow_exception(outcome.failure), std::bad_alloc);
    }
    // What the caller's side throws comes out once every thread has ended.
    const ensemble::Plan plan = smallPlan(30, 2);
    EXPECT_THROW(ensemble::runAll<Grown>(plan, keep,
                                         [](uint32_t index, Grown &&) -> bool {
                                             if (index == 3)
                                                 throw std::runtime_error("deliver");
                                             return true;
                                         }),
                 std::runtime_error);
}

TEST(ByteBudget, HoldsNoMoreThanItsTotal)
{
    ensemble::ByteBudget budget(100);
    std::optional<ensemble::ByteBudget::Share> a = budget.take(60);
    std::optional<ensemble::ByteBudget::Share> b = budget.take(40);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(budget.held(), 100u);

    // A share that does not fit waits until enough comes back; one larger
    // than the whole takes the whole, alone.
    for (const uint64_t bytes : {50u, 1000u}) {
        SCOPED_TRACE(bytes);
        std::atomic<bool> taken{false};
        std::jthread waiter([&] {
            const auto share = budget.take(bytes);
            taken = true;
        });
        while (budget.waiting() == 0 && !taken)
            std::this_thread::yield();
        EXPECT_FALSE(taken);
        a.reset();
        if (bytes > 100) {
            EXPECT_FALSE(taken); // 60 of 100 free is not the whole
            b.reset();
        }
        waiter.join();
        EXPECT_TRUE(taken);
        EXPECT_EQ(budget.held(), b ? 40u : 0u);
        b.reset();
        a = budget.take(60);
        b = budget.take(40);
    }

    // A stop ends a wait without a share.
    std::atomic<bool> stop{false};
    std::optional<ensemble::ByteBudget::Share> stopped;
    bool returned = false;
    std::jthread waiter([&] {
        stopped = budget.take(10, &stop);
        returned = true;
    });
    while (budget.waiting() == 0)
        std::this_thread::yield();
    stop = true;
    waiter.join();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(stopped);
    EXPECT_EQ(budget.held(), 100u);
}

TEST(AvailableCpus, FollowTheAffinityMaskAndTheCgroupQuota)
{
    struct Case {
        const char *line;
        std::optional<double> cores;
    };
    const Case lines[] = {
        {"max 100000", std::nullopt}, {"150000 100000\n", 1.5},   {"50000 100000", 0.5},
        {"400000 100000", 4.0},       {"", std::nullopt},         {"100000", std::nullopt},
        {"0 100000", std::nullopt},   {"x 100000", std::nullopt},
    };
    for (const Case &c : lines)
        EXPECT_EQ(ensemble::cpuMaxCores(c.line), c.cores) << c.line;

    // The tightest quota from the process's own cgroup up to the hierarchy's
    // top binds; a fraction of a CPU still leaves one.
    namespace fs = std::filesystem;
    const fs::path top = fs::temp_directory_path() / ("cpus-test-" + std::to_string(::getpid()));
    fs::remove_all(top);
    fs::create_directories(top / "a" / "b");
    auto quota = [&](const fs::path &folder, const char *line) {
        std::ofstream(folder / "cpu.max") << line << "\n";
    };
    EXPECT_EQ(ensemble::cgroupCpuLimit(top / "a" / "b", top), std::nullopt);
    quota(top / "a" / "b", "max 100000");
    EXPECT_EQ(ensemble::cgroupCpuLimit(top / "a" / "b", top), std::nullopt);
    quota(top / "a", "250000 100000");
    EXPECT_EQ(ensemble::cgroupCpuLimit(top / "a" / "b", top), 3);
    quota(top / "a" / "b", "50000 100000");
    EXPECT_EQ(ensemble::cgroupCpuLimit(top / "a" / "b", top), 1);
    quota(top / "a" / "b", "800000 100000");
    quota(top, "120000 100000");
    EXPECT_EQ(ensemble::cgroupCpuLimit(top / "a" / "b", top), 2);
    EXPECT_EQ(ensemble::cgroupCpuLimit(top / "a" / "b", top / "a"), 3); // above the top: not read
    fs::remove_all(top);

    // Narrowed to one CPU, as taskset -c 0 does.
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    const int first = [&] {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &before))
                return cpu;
        return 0;
    }();
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int narrowed = ensemble::availableCpus();
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(narrowed, 1);
    EXPECT_LE(ensemble::availableCpus(), CPU_COUNT(&before));
}

// A run that grows nothing in place of the geometry asked for (one no run
// can have) is a failure, not an empty result handed on.
TEST(Ensemble, ARunOfAnotherGeometryThanAskedIsAFailure)
{
    ensemble::Plan plan = smallPlan(3, 2);
    plan.options.geometry = Geometry{300, 5, 10, 4500, Precision::Single}; // 10 < 2 * 5 + 1
    int worked = 0;
    const ensemble::Outcome outcome = ensemble::runAll<int>(
        plan, [&](const ensemble::Run &) { return ++worked; },
        [&](uint32_t, int &&) { return true; });
    EXPECT_EQ(outcome.delivered, 0u);
    ASSERT_TRUE(outcome.failure);
    EXPECT_THROW(std::rethrow_exception(outcome.failure), std::runtime_error);
    EXPECT_EQ(worked, 0);
}

// Runs of a geometry get a store for their count, more than any entry of
// their radius holds: the entries' circle with another count grows the
// entry's run and goes on past its end.
TEST(Ensemble, AGeometryGrowsIntoAStoreOfItsOwnSize)
{
    ensemble::Plan plan = smallPlan(2, 2);
    plan.options.limit = 0;
    plan.options.geometry = Geometry{5100, 3, 1000, 4500, Precision::Single};
    std::vector<Grown> grown;
    const ensemble::Outcome outcome = ensemble::runAll<Grown>(
        plan,
        [&](const ensemble::Run &run) {
            EXPECT_TRUE(run.discs64.empty());
            return keep(run);
        },
        [&](uint32_t, Grown &&g) {
            grown.push_back(std::move(g));
            return true;
        });
    ASSERT_FALSE(outcome.failure);
    ASSERT_EQ(grown.size(), 2u);
    for (const Grown &g : grown) {
        EXPECT_EQ(g.stats.count, 5100);
        EXPECT_EQ(g.stats.geometry, *plan.options.geometry);
        ensemble::Plan alone = smallPlan(1, 1);
        alone.firstSeed = g.seed;
        alone.options.entry = 1; // 5000 discs of radius 3 from 1000 px
        alone.options.limit = 0;
        std::vector<TPOS> entry;
        ensemble::runAll<Grown>(alone, keep, [&](uint32_t, Grown &&e) {
            entry = std::move(e.positions);
            return true;
        });
        ASSERT_EQ(entry.size(), 5001u);
        EXPECT_TRUE(
            samePositions(std::vector(g.positions.begin(), g.positions.begin() + 5001), entry))
            << g.seed;
    }
}

// A double-precision plan hands its runs over in doubles.
TEST(Ensemble, ADoublePlanHandsOverDoubles)
{
    ensemble::Plan plan = smallPlan(2, 2);
    plan.options.geometry = Geometry{200, 3, 300, 4500, Precision::Double};
    int delivered = 0;
    const ensemble::Outcome outcome = ensemble::runAll<size_t>(
        plan,
        [&](const ensemble::Run &run) {
            EXPECT_TRUE(run.discs.empty());
            return run.discs64.size();
        },
        [&](uint32_t, size_t &&discs) {
            EXPECT_EQ(discs, 201u); // the seed and the count, under the limit of 300
            ++delivered;
            return true;
        });
    EXPECT_FALSE(outcome.failure);
    EXPECT_EQ(delivered, 2);
}
