// Runs on their own thread while another thread reads and resizes the picture,
// as the window does. Built under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "picture.h"
#include "run_worker.h"
#include "store.h"

using namespace std::chrono_literals;

namespace {

struct Journal {
    std::mutex mutex;
    std::vector<std::pair<char, int>> events; // 'S'tart or 'F'inish, entry
    std::vector<int32_t> counts;
    void note(int entry, const aggregation::RunStats *stats)
    {
        std::lock_guard lock(mutex);
        events.emplace_back(stats ? 'F' : 'S', entry);
        if (stats)
            counts.push_back(stats->count);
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

// A worker drawing into a picture, noting what it reports.
class RunWorkerTest : public ::testing::Test {
protected:
    picture::Picture picture{QSize(300, 200), Qt::gray};
    aggregation::RandomSource random{77};
    Journal journal;
    std::vector<aggregation::TPERLE> store = aggregation::newStore();
    RunWorker worker{store, picture, random,
                     [this](int e, const aggregation::RunStats *s) { journal.note(e, s); }};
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

TEST_F(RunWorkerTest, ShutdownStopsARunAndDropsTheQueue)
{
    for (int i = 0; i < 20; ++i)
        worker.enqueue(3);
    std::this_thread::sleep_for(5ms);
    const auto started = std::chrono::steady_clock::now();
    worker.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_FALSE(worker.busy());
    worker.enqueue(0); // refused once shut down
    EXPECT_FALSE(worker.busy());
    std::lock_guard lock(journal.mutex);
    EXPECT_LT(journal.counts.size(), 20u);
}
