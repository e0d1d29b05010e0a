#include "ui/deck/DeckWorkers.h"

#include "ui/deck/CommandOrder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The owner's thread: what the workers post back waits here until the test runs it.
class Owner {
public:
    DeckWorkers::Post post()
    {
        return [this](std::function<void()> fn) {
            std::lock_guard lock(_mutex);
            _posted.push_back(std::move(fn));
            _changed.notify_all();
        };
    }

    // Runs what was posted until n have run, waiting for the workers as long as it takes.
    void run(size_t n)
    {
        for (size_t done = 0; done < n; ++done) {
            std::function<void()> fn;
            {
                std::unique_lock lock(_mutex);
                _changed.wait(lock, [&] { return !_posted.empty(); });
                fn = std::move(_posted.front());
                _posted.pop_front();
            }
            fn();
        }
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<std::function<void()>> _posted;
};

// A deck nobody answers on: the jobs here never touch it.
std::shared_ptr<HyperDeck> silent_deck()
{
    return std::make_shared<HyperDeck>("127.0.0.1", 1);
}

TEST(DeckWorkers, JobsRunOffTheOwnersThreadAndAnswerInOrder)
{
    Owner owner;
    const auto owner_thread = std::this_thread::get_id();
    std::vector<std::string> answers;
    std::vector<bool> on_worker;
    {
        DeckWorkers workers(silent_deck(), owner.post());
        for (int i = 0; i < 5; ++i) {
            workers.job(
                [i, &on_worker, owner_thread](HyperDeck&) {
                    on_worker.push_back(std::this_thread::get_id() != owner_thread);
                    return std::to_string(i);
                },
                [&answers](std::string answer) { answers.push_back(std::move(answer)); });
        }
        bool ran = false;
        workers.job([](HyperDeck&) {}, [&ran] { ran = true; });
        owner.run(6);
        EXPECT_TRUE(ran) << "a job with no result is followed all the same";
    }
    EXPECT_EQ(answers, (std::vector<std::string>{"0", "1", "2", "3", "4"}));
    EXPECT_EQ(on_worker, std::vector<bool>(5, true));
}

TEST(DeckWorkers, CommandsAreCountedAsTheyGoOut)
{
    Owner owner;
    DeckWorkers workers(silent_deck(), owner.post());
    const auto& order = workers.order();
    workers.send(StopCommand{});
    workers.send(StopCommand{});
    EXPECT_EQ(order->posted(), 2U);
    // A read that must see them waits for both; a deck that refuses the connection fails
    // them at once.
    EXPECT_TRUE(order->wait_sent(order->posted(), std::chrono::seconds(10)));
    bool answered = true;
    workers.send_confirmed(StopCommand{}, [&](bool done) { answered = done; });
    owner.run(1);
    EXPECT_FALSE(answered) << "a command the deck never took is not confirmed";
}

} // namespace
