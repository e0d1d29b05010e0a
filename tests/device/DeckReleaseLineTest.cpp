#include "device/DeckReleaseLine.h"
#include "core/GroupRelease.h"
#include "device/HyperDeck.h"
#include "LogEntries.h"
#include "ScriptedDeck.h"
#include "TempHome.h"
#include "TestTimeouts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

DeckTimeouts quiet_timeouts()
{
    DeckTimeouts timeouts = short_deck_timeouts();
    timeouts.silence = 0ms; // no pings among the bytes compared
    return timeouts;
}

const std::string PLAY = HyperDeck::prepare(Play{})->line + "\n";

struct ReleaseCase {
    const char* name;
    BatchMode mode;
    int down = -1; // this deck was disconnected before the start
};

class DeckReleaseLineTest : public ::testing::TestWithParam<ReleaseCase> {
protected:
    void SetUp() override
    {
        for (auto& deck : decks) {
            clients.push_back(std::make_shared<HyperDeck>("127.0.0.1", deck.port(), quiet_timeouts()));
            clients.back()->connect();
            ASSERT_TRUE(deck.wait_connected());
        }
    }
    void TearDown() override
    {
        for (auto& client : clients)
            client->disconnect();
    }

    TempHome home;
    ScriptedDeck decks[3];
    std::vector<std::shared_ptr<HyperDeck>> clients;
};

// Each deck's worker hands its play line over and then sends a stop: every connected deck
// gets play and then stop, never the stop first, and a deck that is down does not hold the
// others back.
TEST_P(DeckReleaseLineTest, EveryConnectedDeckGetsItsLineBeforeWhatItsWorkerSendsNext)
{
    const ReleaseCase& c = GetParam();
    BatchSend sender(c.mode);
    if (c.mode == BatchMode::ring_if_possible && !sender.uses_ring())
        GTEST_SKIP() << "this kernel refuses io_uring";
    if (c.down >= 0)
        clients[static_cast<size_t>(c.down)]->disconnect();

    GroupRelease release(10s, sender);
    std::vector<std::thread> workers;
    for (size_t i = 0; i < clients.size(); ++i)
        release.expect();
    release.seal();
    for (size_t i = 0; i < clients.size(); ++i)
        workers.emplace_back([&, i] {
            release.arrive(std::make_unique<DeckReleaseLine>(clients[i], HyperDeck::prepare(Play{})));
            clients[i]->send(StopCommand{});
        });
    for (auto& worker : workers)
        worker.join();
    EXPECT_TRUE(release.released_together());

    for (int i = 0; i < 3; ++i) {
        if (i == c.down) {
            EXPECT_EQ(decks[i].received(), "") << i;
            continue;
        }
        ASSERT_TRUE(decks[i].wait_received("stop\n")) << i;
        EXPECT_EQ(decks[i].received(), PLAY + "stop\n") << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, DeckReleaseLineTest,
                         ::testing::Values(ReleaseCase{"ring", BatchMode::ring_if_possible},
                                           ReleaseCase{"ring_one_deck_down", BatchMode::ring_if_possible, 1},
                                           ReleaseCase{"one_by_one", BatchMode::one_by_one},
                                           ReleaseCase{"one_by_one_one_deck_down", BatchMode::one_by_one, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

class HeldLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        client = std::make_shared<HyperDeck>("127.0.0.1", deck.port(), quiet_timeouts());
        client->connect();
        ASSERT_TRUE(deck.wait_connected());
    }
    void TearDown() override { client->disconnect(); }

    TempHome home;
    ScriptedDeck deck;
    std::shared_ptr<HyperDeck> client;
};

// A held line keeps the deck's writer: a command another thread sends meanwhile waits and
// follows it, whatever part of the line the batch sent.
TEST_F(HeldLineTest, AnotherThreadsCommandWaitsBehindTheHeldLine)
{
    DeckReleaseLine line(client, HyperDeck::prepare(Play{}));
    BatchItem item;
    ASSERT_TRUE(line.hold(item));
    std::atomic<bool> started{false};
    std::thread other([&] {
        started = true;
        client->send(StopCommand{});
    });
    ASSERT_TRUE(wait_until([&] { return started.load(); }));
    item.sent = 5; // the batch took part of it; the rest goes the ordinary way
    ASSERT_EQ(::send(item.fd, item.data, item.sent, MSG_NOSIGNAL), 5);
    line.finish(item);
    other.join();

    EXPECT_TRUE(line.sent());
    ASSERT_TRUE(deck.wait_received("stop\n"));
    EXPECT_EQ(deck.received(), PLAY + "stop\n");
}

// A line whose send failed in the batch takes the deck's connection down and is logged, as
// a failed write of the deck's own would.
TEST_F(HeldLineTest, AFailedSendTakesTheConnectionDownAndIsLogged)
{
    DeckReleaseLine line(client, HyperDeck::prepare(Play{}));
    BatchItem item;
    ASSERT_TRUE(line.hold(item));
    item.error = EPIPE;
    line.finish(item);

    EXPECT_FALSE(line.sent());
    EXPECT_FALSE(client->connected);
    EXPECT_TRUE(has_log_entry_containing(home.log_text(), "send(" + PLAY.substr(0, PLAY.size() - 1) + ")", "pipe"));
    EXPECT_FALSE(client->send(StopCommand{}));
}

} // namespace
