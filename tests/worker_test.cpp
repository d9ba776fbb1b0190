// SPDX-License-Identifier: GPL-3.0-or-later
// Runs on their own thread while another thread reads and resizes the picture,
// as the window does. Built under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "aggregation/geometry.h"
#include "aggregation/store.h"
#include "picture/picture.h"
#include "records/run_record.h"
#include "tests/gate_drawing.h"
#include "tests/tool_support.h"
#include "unit1/run_worker.h"

using namespace std::chrono_literals;

namespace {

using testing_support::GateDrawing;

struct Journal {
    std::mutex mutex;
    std::vector<std::pair<char, int>> events; // 'S'tart, 'F'inish or 'X' failed, entry
    std::vector<int32_t> counts;              // of the finished runs
    std::vector<bool> cancelled;
    std::vector<std::string> errors;
    void note(const RunWorker::Event &e)
    {
        std::lock_guard lock(mutex);
        events.emplace_back("SFX"[e.kind], e.entry);
        if (e.kind == RunWorker::Event::Finished) {
            counts.push_back(e.stats.count);
            cancelled.push_back(e.stats.cancelled);
        }
        if (e.kind == RunWorker::Event::Failed)
            errors.push_back(e.error);
    }
};

bool waitUntilIdle(const RunWorker &worker, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (worker.busy()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// A worker drawing into a picture and a gate, noting what it reports.
class RunWorkerTest : public ::testing::Test {
protected:
    picture::Picture picture{QSize(300, 200), Qt::gray};
    GateDrawing gate{picture}; // draws into the picture, then holds or fails
    aggregation::RandomSource random{77};
    Journal journal;
    std::vector<aggregation::TPERLE> store = aggregation::newStore();
    RunWorker worker{store, gate, random, [this](const RunWorker::Event &e) { journal.note(e); }};
};

} // namespace

TEST_F(RunWorkerTest, RunsOneAfterAnotherWhileThePictureIsReadAndResized)
{
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        int i = 0;
        QImage frame; // as the window shows it
        while (!stop.load()) {
            picture.copyTo(frame);
            EXPECT_FALSE(frame.isNull());
            if (++i % 50 == 0)
                picture.reset(QSize(300 + i % 7, 200), Qt::gray);
        }
    });
    for (int entry : {1, 0, 2, 0})
        worker.enqueue(entry);
    const bool idle = waitUntilIdle(worker, 120s);
    stop.store(true);
    reader.join();
    ASSERT_TRUE(idle);

    const std::vector<std::pair<char, int>> expected = {{'S', 1}, {'F', 1}, {'S', 0}, {'F', 0},
                                                        {'S', 2}, {'F', 2}, {'S', 0}, {'F', 0}};
    EXPECT_EQ(journal.events, expected);
    EXPECT_EQ(journal.counts, (std::vector<int32_t>{5000, 1000, 20000, 1000}));
}

TEST_F(RunWorkerTest, ShutdownStopsARunBetweenTwoPlacementsAndDropsTheQueue)
{
    gate.arm(500, GateDrawing::Hold);
    for (int i = 0; i < 3; ++i)
        worker.enqueue(3);
    ASSERT_TRUE(gate.waitReached(60s));
    // The run is held at its 500th disc until the shutdown has asked it to stop.
    std::thread closer([&] { worker.shutdown(); });
    while (!worker.stopping())
        std::this_thread::yield();
    gate.open();
    closer.join();

    EXPECT_FALSE(worker.busy());
    worker.enqueue(0); // refused once shut down
    EXPECT_FALSE(worker.busy());
    std::lock_guard lock(journal.mutex);
    EXPECT_EQ(journal.counts, std::vector<int32_t>{500});
    EXPECT_EQ(journal.cancelled, std::vector<bool>{true});
}

TEST_F(RunWorkerTest, AFailedRunIsReportedAndTheNextOneRuns)
{
    gate.arm(100, GateDrawing::Fail);
    worker.enqueue(0);
    worker.enqueue(1);
    ASSERT_TRUE(waitUntilIdle(worker, 60s));
    std::lock_guard lock(journal.mutex);
    const std::vector<std::pair<char, int>> expected = {{'S', 0}, {'X', 0}, {'S', 1}, {'F', 1}};
    EXPECT_EQ(journal.events, expected);
    EXPECT_EQ(journal.errors, std::vector<std::string>{"std::bad_alloc"});
    EXPECT_EQ(journal.counts, std::vector<int32_t>{5000});
}

TEST_F(RunWorkerTest, APacedRunTakesAboutItsTimeAndCanBeStoppedAtOnce)
{
    // The pacing alone, on the smallest entry: 1000 waits of 5 ms at most.
    worker.setPaced(true);
    const auto started = std::chrono::steady_clock::now();
    worker.enqueue(0);
    ASSERT_TRUE(waitUntilIdle(worker, 60s));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, RunWorker::kPacedRun * 9 / 10);
    {
        std::lock_guard lock(journal.mutex);
        EXPECT_EQ(journal.counts, std::vector<int32_t>{1000});
    }

    // Stopped halfway, the run ends without sitting out its pacing.
    gate.arm(50, GateDrawing::Hold);
    worker.enqueue(0);
    ASSERT_TRUE(gate.waitReached(60s));
    gate.open();
    worker.shutdown();
    std::lock_guard lock(journal.mutex);
    ASSERT_EQ(journal.counts.size(), 2u);
    EXPECT_LT(journal.counts[1], 1000);
}

namespace {

// The tool's standard output for `args`, words apart.
std::string toolOutput(const std::string &args)
{
    std::istringstream words(args);
    const testing_support::Finished f = testing_support::runTool(
        {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()});
    EXPECT_EQ(f.status, 0) << args << ": " << f.err;
    return f.out;
}

} // namespace

// The window's record of a run is the tool's, byte for byte but the time:
// measures of a double run's discs as singles, max_distance and the hash of
// its doubles (Python's record is compared with the tool's in test_grow.py).
TEST(RunWorkerRecord, IsTheToolsRecordOfTheSameRun)
{
    using aggregation::Precision;
    const struct Case {
        aggregation::Geometry geometry;
        uint32_t seed;
        const char *args;
    } cases[] = {
        {{3000, 2, 700, 1234, Precision::Double},
         5,
         "--count 3000 --radius 2 --launch-radius 700 --deflection 12.34 --precision double"},
        // Far from the origin, where singles and doubles are far apart.
        {{2, 1000000, aggregation::defaultLaunchRadius(2, 1000000, 4500), 4500, Precision::Double},
         956,
         "--count 2 --radius 1000000 --precision double"},
        {*aggregation::entryGeometry(1), 7, "--entry 1"},
    };
    for (const Case &c : cases) {
        std::mutex mutex;
        std::shared_ptr<const records::MeasuredRun> measured;
        double shownDistance = 0; // what Measures… shows beside the record
        std::shared_ptr<const analysis::Analysis> shown;
        std::vector<aggregation::TPERLE> store = aggregation::newStore();
        aggregation::NullDrawing nothing;
        aggregation::RandomSource random;
        {
            RunWorker worker(store, nothing, random, [&](const RunWorker::Event &e) {
                std::lock_guard lock(mutex);
                if (e.kind == RunWorker::Event::Finished)
                    measured = e.measured, shownDistance = e.maxDistance, shown = e.analysis;
            });
            worker.enqueue(RunWorker::Job{0, c.geometry, c.seed});
            ASSERT_TRUE(waitUntilIdle(worker, 120s)) << c.args;
        }
        ASSERT_NE(measured, nullptr) << c.args;
        const std::string window = recordJson(measured->record, records::Profile::Include);
        const std::string tool = toolOutput(std::string(c.args) + " --seed " +
                                            std::to_string(c.seed) + " --stats --profile");
        EXPECT_EQ(testing_support::withoutTiming(window), testing_support::withoutTiming(tool))
            << c.args;
        // The window shows that record's values, not measures of its own.
        EXPECT_EQ(shownDistance, measured->record.maxDistance) << c.args;
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->measures.rg, measured->record.measures.rg) << c.args;
    }
}
