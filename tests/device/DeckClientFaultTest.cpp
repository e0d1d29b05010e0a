// The deck client against decks that misbehave: how long a caller can be held, how much
// memory a deck can make it take, and that nothing keeps running once it lets go.
#include "DeckSimulator.h"
#include "device/HyperDeck.h"
#include "ProcessStats.h"
#include "ScriptedDeck.h"
#include "LogEntries.h"
#include "TempHome.h"
#include "TestTimeouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

class SimulatedDeckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeckSimOptions options;
        options.port = 0;
        options.media_root = home.path() / "media";
        options.endless_line_interval_ms = 1;
        DeckSimulator::make_sample_media(options.media_root, 1, {{"A.mov"}, {"B.mov"}, {"C.mov"}});
        sim = std::make_unique<DeckSimulator>(options);
        sim->start();
    }

    std::shared_ptr<HyperDeck> connected_client(std::chrono::milliseconds command)
    {
        auto timeouts = short_deck_timeouts(command);
        // These are about commands and their answers on a slow deck; the liveness check that
        // would give such a deck up has tests of its own.
        timeouts.silence = 0ms;
        auto client = std::make_shared<HyperDeck>("127.0.0.1", sim->port(), timeouts);
        client->connect();
        return client;
    }

    // Listening, with the answer to the notify command taken in: a query that follows gets
    // nothing but what the deck sends from then on.
    std::shared_ptr<HyperDeck> listening_client(std::chrono::milliseconds command)
    {
        auto client = connected_client(command);
        client->enable_notify([](const TransportInfo&) {});
        EXPECT_TRUE(client->query("device info"));
        return client;
    }

    // Runs a query on a worker; if it has not returned within `limit`, the deck is cut
    // off so that the worker can end and the test report the overrun.
    std::pair<std::optional<std::string>, Clock::duration> query_within(HyperDeck& client, const std::string& cmd,
                                                                        std::chrono::milliseconds limit)
    {
        const auto asked = Clock::now();
        auto reply = std::async(std::launch::async, [&] { return client.query(cmd); });
        if (reply.wait_for(limit) != std::future_status::ready) {
            ADD_FAILURE() << cmd << " still waiting after " << limit.count() << " ms";
            sim->drop_all_connections();
        }
        auto text = reply.get();
        return {text, Clock::now() - asked};
    }

    TempHome home;
    std::unique_ptr<DeckSimulator> sim;
};

TEST_F(SimulatedDeckTest, ReplyThatNeverEndsIsCutAtTheCommandTimeout)
{
    auto client = connected_client(500ms);
    sim->set_endless_reply(true);
    auto [reply, took] = query_within(*client, "clips get", 5s);
    EXPECT_GE(took, 400ms);
    EXPECT_LT(took, 1500ms);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->rfind("205 clips info:\r\n", 0), 0u) << reply->substr(0, 80);
    EXPECT_TRUE(has_log_entry(home.log_text(), "send(clips get)", "reply did not end within 500 ms; cut"))
        << home.log_text();
    client->disconnect();
}

TEST_F(SimulatedDeckTest, StalledDeckHoldsAQueryForTheCommandTimeoutAndNoLonger)
{
    auto client = listening_client(400ms);
    sim->set_stall_ms(3000);
    auto [reply, took] = query_within(*client, "transport info", 3s);
    EXPECT_FALSE(reply);
    EXPECT_GE(took, 350ms);
    EXPECT_LT(took, 1200ms);
    EXPECT_TRUE(client->connected);

    client->disconnect();
    EXPECT_TRUE(wait_until([&] { return !client->reader_running(); }, 2s));
    // Nothing left running for that deck: the process idles. A thread left spinning would be
    // ready to run the whole second, with a core or waiting for one, so a busy machine
    // neither hides it nor makes an idle process look like one.
    const RunnableTime runnable;
    const double cpu_before = process_cpu_seconds();
    const auto watched_from = Clock::now();
    std::this_thread::sleep_for(1s);
    const double watched = std::chrono::duration<double>(Clock::now() - watched_from).count();
    const double busy = runnable.seconds() >= 0 ? runnable.seconds() : process_cpu_seconds() - cpu_before;
    EXPECT_LT(busy, watched / 2);
}

// A command the UI thread sends must not wait for a query that waits on a silent deck: it
// reaches the deck while the query still waits, in the order given.
TEST_F(SimulatedDeckTest, CommandsDoNotWaitBehindAQueryOnASilentDeck)
{
    // The query could wait far longer than the commands take, so the order below holds
    // however slowly this machine runs.
    auto client = listening_client(30s);
    sim->clear_received();
    sim->set_stall_ms(60000);
    auto query = std::async(std::launch::async, [&] { return client->query("clips get"); });
    ASSERT_TRUE(sim->wait_for_received("clips get", 10s));

    for (const char* cmd : {"goto: clip id: 2", "-", "play: single clip: true", "stop"}) {
        if (std::string_view(cmd) == "-") {
            std::this_thread::sleep_for(150ms); // the cue's settle time, as the panel waits it
            continue;
        }
        client->send(cmd);
        EXPECT_TRUE(sim->wait_for_received(cmd, 10s)) << cmd;
        EXPECT_EQ(query.wait_for(0s), std::future_status::timeout) << cmd << " waited for the query";
    }
    const auto lines = sim->received();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "clips get");
    EXPECT_EQ(lines[1].text, "goto: clip id: 2");
    EXPECT_EQ(lines[2].text, "play: single clip: true");
    EXPECT_EQ(lines[3].text, "stop");
    // The deck hangs up rather than have the test wait out the query's timeout.
    sim->drop_all_connections();
    EXPECT_FALSE(query.get());
    client->disconnect();
    EXPECT_TRUE(wait_until([&] { return !client->reader_running(); }, 2s));
}

// ---------------------------------------------------------------- liveness

DeckTimeouts watched()
{
    DeckTimeouts t;
    t.command = 1500ms;
    t.listen = 100ms;
    t.silence = 200ms;
    t.ping_answer = 300ms;
    return t;
}

struct LossCase {
    const char* label;
    std::function<void(DeckSimulator&)> fault;
    LinkLoss want;
};

class LinkLossTest : public SimulatedDeckTest, public ::testing::WithParamInterface<LossCase> { };

// Each way a deck goes away ends the connection by itself, is told once with its reason,
// and leaves the client disconnected: nothing waits on a deck that cannot answer.
TEST_P(LinkLossTest, IsToldOnceWithItsReason)
{
    auto client = std::make_shared<HyperDeck>("127.0.0.1", sim->port(), watched());
    std::atomic<int> told{0};
    std::atomic<LinkLoss> loss{LinkLoss::none};
    client->on_link_lost([&](LinkLoss why, const std::string&) {
        loss = why;
        ++told;
    });
    client->connect();
    ASSERT_TRUE(client->query("device info"));
    GetParam().fault(*sim);
    ASSERT_TRUE(wait_until([&] { return told > 0; }, 5s));
    EXPECT_EQ(loss, GetParam().want);
    EXPECT_FALSE(client->connected);
    EXPECT_FALSE(client->send("stop"));
    EXPECT_EQ(client->query("device info"), std::nullopt);
    sim->set_hung(false);
    client->disconnect();
    EXPECT_EQ(told, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LinkLossTest,
    ::testing::Values(LossCase{"Hung", [](DeckSimulator& s) { s.set_hung(true); }, LinkLoss::timeout},
                      LossCase{"Stalled", [](DeckSimulator& s) { s.set_stall_ms(10000); }, LinkLoss::timeout},
                      LossCase{"Dropped", [](DeckSimulator& s) { s.drop_all_connections(); }, LinkLoss::closed}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SimulatedDeckTest, AnIdleDeckThatAnswersItsPingsStaysConnected)
{
    auto client = std::make_shared<HyperDeck>("127.0.0.1", sim->port(), watched());
    std::atomic<int> told{0};
    client->on_link_lost([&](LinkLoss, const std::string&) { ++told; });
    client->connect();
    sim->clear_received();
    // Five pings are more than one silence and its answer time: the deck was quiet
    // throughout but for its answers.
    ASSERT_TRUE(wait_until(
        [&] {
            const auto lines = sim->received();
            return std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.text == "ping"; }) >= 5;
        },
        10s));
    EXPECT_TRUE(client->connected);
    EXPECT_EQ(told, 0);
    for (const auto& line : sim->received())
        EXPECT_EQ(line.text, "ping");
    EXPECT_TRUE(client->query("device info"));
}

// How long the 16 MiB take and how far memory grows meanwhile is bench/reply_flood_bench's.
TEST(FloodedClient, ReplyIsCutAt16MiB)
{
    TempHome home;
    ScriptedDeck deck;
    // Lines as fast as the network takes them, never ending the reply.
    std::string chunk = "205 clips info:\r\n";
    while (chunk.size() < 65536)
        chunk += "field " + std::to_string(chunk.size()) + ": a value that goes on\r\n";
    deck.flood_after_first_line(chunk, 64u << 20);
    // The timeout is long enough never to be what cuts the flood: the log names the cut.
    auto client = std::make_shared<HyperDeck>("127.0.0.1", deck.port(), short_deck_timeouts(120s));
    client->connect();
    auto reply = client->query("clips get");

    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->size(), HyperDeck::MAX_REPLY);
    EXPECT_EQ(reply->rfind("205 clips info:\r\n", 0), 0u);
    // The reader logs the cut as it hands the reply over, so the entry may trail it a little.
    EXPECT_TRUE(wait_until([&] {
        return has_log_entry(home.log_text(), "send(clips get)", "reply exceeded 16 MiB without an end; cut");
    })) << home.log_text().substr(0, 300);
    client->disconnect();
}

} // namespace
