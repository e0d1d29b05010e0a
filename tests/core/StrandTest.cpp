/*
 * Checks a queue that runs its jobs one at a time on another thread, and the holder that takes
 * over such queues when their owner lets go. Most tests hold a first job at a gate, so that a
 * second is surely still waiting when the queue is cancelled or retired. Promises tell the test
 * how far the jobs have come, and join_all() marks the point after which results of retired work
 * may be read.
 */
#include "core/RetiredStrands.h"
#include "core/Strand.h"
#include "LogEntries.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A gate a job waits at until the test opens it.
struct Gate {
    // Must stay above wait, whose initializer takes its future from this promise.
    std::promise<void> opened;
    std::shared_future<void> wait = opened.get_future().share();
    // Good for one call only: a second set_value() on the same promise throws.
    void open() { opened.set_value(); }
};

TEST(Strand, RunsJobsOneAtATimeInTheOrderPosted)
{
    // Guards order even if jobs did overlap, so that such a failure shows in the checks and not as
    // a data race on the vector.
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::promise<void> done;
    {
        Strand strand;
        for (int i = 0; i < 50; ++i)
            strand.post([&, i] {
                // A job running alone raises the count from 0 to 1; seeing 2 means another has not
                // finished.
                if (++running > 1)
                    overlapped = true;
                {
                    std::lock_guard lock(mutex);
                    order.push_back(i);
                }
                --running;
                if (i == 49)
                    done.set_value();
            });
        ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
    }
    EXPECT_FALSE(overlapped);
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i)
        expected[static_cast<size_t>(i)] = i;
    EXPECT_EQ(order, expected);
}

TEST(Strand, CancelDropsWaitingJobsOnlyAndLaterJobsStillRun)
{
    // Declared before the strand, as are the other locals its jobs refer to, so they are destroyed
    // after it.
    Gate gate;
    std::atomic<int> ran{0};
    std::promise<void> started;
    std::promise<void> later;
    Strand strand;
    strand.post([&] {
        started.set_value();
        gate.wait.wait();
        ++ran;
    });
    // Adds 100 where the first job adds 1, so a wrong total tells which job ran: 101 would mean
    // this one was not dropped.
    strand.post([&] { ran += 100; }); // waiting behind the first: dropped
    // The first job must have left the queue before the cancel, or it would be dropped as well.
    ASSERT_EQ(started.get_future().wait_for(5s), std::future_status::ready);
    strand.cancel_pending();
    gate.open();
    strand.post([&] { later.set_value(); });
    // Jobs run in order, so once this last one has run the total is final.
    ASSERT_EQ(later.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_EQ(ran, 1);
}

TEST(Strand, AJobThatThrowsIsLoggedAndTheNextRuns)
{
    TempHome home;
    std::promise<void> next;
    Strand strand;
    strand.post([] { throw std::runtime_error("deck gone"); });
    // Doubles as the signal to read the log: the check relies on the error being logged before the
    // next job starts.
    strand.post([&] { next.set_value(); });
    ASSERT_EQ(next.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(has_log_entry(home.log_text(), "worker", "runtime_error: deck gone")) << home.log_text();
}

TEST(RetiredStrands, RetiringDoesNotWaitForTheRunningJobAndDropsTheRest)
{
    Gate gate;
    std::atomic<bool> second{false};
    std::promise<void> started;
    std::promise<void> first_done;
    auto strand = std::make_unique<Strand>();
    strand->post([&] {
        started.set_value();
        gate.wait.wait();
        first_done.set_value();
    });
    strand->post([&] { second = true; });
    ASSERT_EQ(started.get_future().wait_for(5s), std::future_status::ready);
    auto start = std::chrono::steady_clock::now();
    // The gate opens only after this returns, so a retire() that waited for the running job would
    // never come back.
    RetiredStrands::retire(std::move(strand));
    // The owner goes on at once although the running job still waits.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    gate.open();
    ASSERT_EQ(first_done.get_future().wait_for(5s), std::future_status::ready);
    // Before this, a false flag could just mean that the second job had not run yet.
    RetiredStrands::join_all();
    EXPECT_FALSE(second);
}

TEST(RetiredStrands, RetiringAfterJobsStillRunsTheJobsPostedBefore)
{
    Gate gate;
    std::atomic<bool> second{false};
    std::promise<void> started;
    auto strand = std::make_unique<Strand>();
    strand->post([&] {
        started.set_value();
        gate.wait.wait();
    });
    strand->post([&] { second = true; });
    ASSERT_EQ(started.get_future().wait_for(5s), std::future_status::ready);
    // Called while the first job still holds the gate, so the second is surely waiting and must
    // survive the hand-over.
    RetiredStrands::retire_after_jobs(std::move(strand));
    gate.open();
    RetiredStrands::join_all();
    EXPECT_TRUE(second);
}

TEST(RetiredStrands, RunFinishesItsJobAndJoinAllWaitsForIt)
{
    std::atomic<bool> ran{false};
    RetiredStrands::run([&] {
        // Keeps the job busy long enough that a join_all() which did not wait would find the flag
        // still false.
        std::this_thread::sleep_for(50ms);
        ran = true;
    });
    RetiredStrands::join_all();
    EXPECT_TRUE(ran);
}

} // namespace
