// SPDX-License-Identifier: GPL-3.0-or-later
// Runs side by side: each with its own store and working memory, on two
// threads at once, must grow what it grows alone. Built under
// ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "tests/support.h"

using namespace aggregation;
using namespace testing_support;

TEST(ParallelRuns, TwoThreadsGrowWhatEachGrowsAlone)
{
    struct Job {
        int entry;
        uint32_t seed;
        int32_t limit;
    };
    // The large entry uses the launch table as well as the grids.
    const Job jobs[2] = {{3, 4, 16000}, {1, 2, 0}};
    RecordedRun alone[2];
    for (int i = 0; i < 2; ++i)
        alone[i] = recordRun(jobs[i].entry, jobs[i].seed, Engine::Fast, jobs[i].limit);

    RecordedRun together[2];
    std::thread threads[2];
    for (int i = 0; i < 2; ++i)
        threads[i] = std::thread([&, i] {
            together[i] = recordRun(jobs[i].entry, jobs[i].seed, Engine::Fast, jobs[i].limit);
        });
    for (std::thread &t : threads)
        t.join();

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("entry " + std::to_string(jobs[i].entry));
        EXPECT_EQ(together[i].stats.attempts, alone[i].stats.attempts);
        EXPECT_TRUE(samePositions(together[i].positions, alone[i].positions));
    }
}

TEST(ParallelRuns, TwoRunsInOneThreadKeepTheirOwnMemory)
{
    // A run that starts another run, with other memory, at its tenth disc:
    // the inner run must not disturb the outer one's grids or table.
    const RecordedRun outerAlone = recordRun(2, 3, Engine::Fast, 15000);
    const RecordedRun innerAlone = recordRun(3, 4, Engine::Fast, 15000);

    class Nesting final : public Drawing {
    public:
        void clear() override {}
        void seedDisc(int32_t) override {}
        void particleDisc(float, float, int32_t) override
        {
            if (++discs == 10)
                inner = recordRun(3, 4, Engine::Fast, 15000);
        }
        int discs = 0;
        RecordedRun inner;
    } nesting;
    std::vector<TPERLE> store = newStore();
    Workspace workspace;
    RandomSource random(3);
    RunOptions options;
    options.entry = 2;
    options.limit = 15000;
    const RunStats stats = run(options, store, workspace, random, nesting);
    EXPECT_EQ(stats.attempts, outerAlone.stats.attempts);
    EXPECT_TRUE(samePositions(snapshot(store, stats.count), outerAlone.positions));
    EXPECT_TRUE(samePositions(nesting.inner.positions, innerAlone.positions));
}

TEST(ParallelRuns, AWorkspaceServesOneRunAtATime)
{
    std::vector<TPERLE> store = newStore(), other = newStore();
    Workspace workspace;
    class Intruder final : public Drawing {
    public:
        Intruder(Workspace &w, std::span<TPERLE> s) : workspace(w), store(s) {}
        void clear() override {}
        void seedDisc(int32_t) override
        {
            NullDrawing none;
            RandomSource random(1);
            try {
                run(RunOptions{}, store, workspace, random, none);
            } catch (const std::logic_error &) {
                refused = true;
            }
        }
        void particleDisc(float, float, int32_t) override {}
        Workspace &workspace;
        std::span<TPERLE> store;
        bool refused = false;
    } intruder(workspace, other);
    RandomSource random(5);
    RunOptions options;
    options.limit = 10;
    const RunStats stats = run(options, store, workspace, random, intruder);
    EXPECT_TRUE(intruder.refused);
    EXPECT_EQ(stats.count, 10);
    // Free again once the run is over.
    EXPECT_EQ(run(options, other, workspace, random, intruder).count, 10);
}

// A worker frees the grids before measuring its last run: refused while a
// run holds them, and the next run on the workspace makes them again and
// grows the same discs (double runs' tables too).
TEST(ParallelRuns, AReleasedWorkspaceGrowsTheSameRuns)
{
    Workspace workspace;
    class Releaser final : public Drawing {
    public:
        explicit Releaser(Workspace &w) : workspace(w) {}
        void clear() override {}
        void seedDisc(int32_t) override
        {
            try {
                workspace.release();
            } catch (const std::logic_error &) {
                refused = true;
            }
        }
        void particleDisc(float, float, int32_t) override {}
        Workspace &workspace;
        bool refused = false;
    } releaser(workspace);
    for (const auto precision : {Precision::Single, Precision::Double}) {
        RunOptions options;
        options.geometry = Geometry{3000, 2, 600, 4500, precision};
        std::vector<TPERLE> first(3001), again(3001);
        std::vector<TPERLE64> first64(3001), again64(3001);
        const auto grow = [&](std::vector<TPERLE> &store, std::vector<TPERLE64> &store64,
                              Drawing &drawing) {
            RandomSource random(9);
            return precision == Precision::Double
                       ? run(options, store64, workspace, random, drawing)
                       : run(options, store, workspace, random, drawing);
        };
        const RunStats before = grow(first, first64, releaser);
        EXPECT_TRUE(releaser.refused);
        workspace.release();
        NullDrawing none;
        const RunStats after = grow(again, again64, none);
        EXPECT_EQ(after.attempts, before.attempts);
        EXPECT_EQ(after.count, 3000);
        const auto same = [](const auto &a, const auto &b) { return a.X == b.X && a.Y == b.Y; };
        EXPECT_TRUE(std::equal(again.begin(), again.end(), first.begin(), same));
        EXPECT_TRUE(std::equal(again64.begin(), again64.end(), first64.begin(), same));
    }
}

TEST(ParallelRuns, AStoreTooSmallForTheEntryGrowsNothing)
{
    std::vector<TPERLE> small(1000); // one short of entry 0's seed and 1000 discs
    Workspace workspace;
    RandomSource random(1);
    RecordingDrawing drawing;
    EXPECT_EQ(run(RunOptions{}, small, workspace, random, drawing).count, 0);
    EXPECT_TRUE(drawing.ops.empty());
}
