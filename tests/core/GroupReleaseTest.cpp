#include "core/GroupRelease.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// What each party's write saw: which thread wrote it, and whether its arrive() had
// returned before it was written.
struct Party {
    std::thread::id writer;
    std::atomic<bool> written{false};
    std::atomic<bool> returned_unwritten{false};
};

struct ReleaseCase {
    const char* name;
    int parties;
    bool seal_first; // sealed before anyone arrives, or only once all have
};

class GroupReleaseTest : public ::testing::TestWithParam<ReleaseCase> { };

// One worker writes every line, after the last party arrived and the set was sealed, and
// no party goes on before its own line went out.
TEST_P(GroupReleaseTest, OneWorkerWritesEveryLineOnceAllHaveArrived)
{
    const ReleaseCase& c = GetParam();
    GroupRelease release(10s); // the limit must never be what lets them go
    for (int i = 0; i < c.parties; ++i)
        release.expect();
    if (c.seal_first)
        release.seal();
    std::vector<Party> parties(static_cast<size_t>(c.parties));
    std::atomic<int> written_early{0};
    std::vector<std::thread> workers;
    for (auto& party : parties)
        workers.emplace_back([&] {
            release.arrive([&] {
                if (release.arrived() < c.parties)
                    ++written_early;
                party.writer = std::this_thread::get_id();
                party.written = true;
            });
            if (!party.written)
                party.returned_unwritten = true;
        });
    ASSERT_TRUE(wait_until([&] { return release.arrived() == c.parties; }));
    if (!c.seal_first) {
        for (const auto& party : parties)
            EXPECT_FALSE(party.written) << "written before the set was sealed";
        release.seal();
    }
    for (auto& worker : workers)
        worker.join();

    EXPECT_EQ(written_early, 0);
    for (const auto& party : parties) {
        EXPECT_TRUE(party.written);
        EXPECT_FALSE(party.returned_unwritten);
        EXPECT_EQ(party.writer, parties.front().writer) << "lines written by more than one worker";
    }
    EXPECT_TRUE(release.released_together());
}

INSTANTIATE_TEST_SUITE_P(Sets, GroupReleaseTest,
                         ::testing::Values(ReleaseCase{"one_sealed_first", 1, true},
                                           ReleaseCase{"two_sealed_first", 2, true},
                                           ReleaseCase{"three_sealed_last", 3, false},
                                           ReleaseCase{"sixteen_sealed_first", 16, true},
                                           ReleaseCase{"sixteen_sealed_last", 16, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A party that never comes (its worker is stuck behind a dead deck) holds the others only
// to the limit; when it comes after all, its own line goes out at once on its own worker.
TEST(GroupRelease, APartyThatNeverComesHoldsTheOthersOnlyToTheLimit)
{
    GroupRelease release(30ms);
    for (int i = 0; i < 3; ++i)
        release.expect();
    release.seal();
    std::atomic<int> written{0};
    std::thread first([&] { release.arrive([&] { ++written; }); });
    std::thread second([&] { release.arrive([&] { ++written; }); });
    first.join();
    second.join();
    EXPECT_EQ(written, 2);
    EXPECT_FALSE(release.released_together());

    std::thread::id writer;
    release.arrive([&] {
        writer = std::this_thread::get_id();
        ++written;
    });
    EXPECT_EQ(written, 3);
    EXPECT_EQ(writer, std::this_thread::get_id());
    EXPECT_EQ(release.arrived(), 3);
}

} // namespace
