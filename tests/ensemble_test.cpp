// An ensemble's runs on several threads: each must be the run its seed grows
// alone, handed over in seed order whatever the number of threads, and a stop
// must leave a whole prefix. Built under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>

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
        std::vector<Grown> grown;
        const ensemble::Outcome outcome =
            ensemble::runAll<Grown>(plan, keep, [&](uint32_t index, Grown &&g) {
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
