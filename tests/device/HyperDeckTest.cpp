#include "device/HyperDeck.h"
#include "device/DeckReleaseLine.h"
#include "core/platform/BatchSend.h"
#include "ScriptedDeck.h"
#include "LogEntries.h"
#include "TempHome.h"
#include "TestTimeouts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

using namespace std::chrono_literals;

namespace {

class HyperDeckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        client = std::make_shared<HyperDeck>("127.0.0.1", deck.port(), timeouts());
        client->connect();
        ASSERT_TRUE(deck.wait_connected());
    }
    void TearDown() override
    {
        // The callback points into this fixture: the listener must be gone before it is.
        client->disconnect();
        EXPECT_TRUE(wait_until([&] { return !client->reader_running(); }));
    }
    virtual DeckTimeouts timeouts() { return short_deck_timeouts(400ms); }

    // Runs a query on a worker and answers it with the given chunks once the deck has it.
    std::optional<std::string> query_answered_with(const std::string& cmd, std::vector<std::string> chunks)
    {
        auto reply = std::async(std::launch::async, [&] { return client->query(cmd); });
        EXPECT_TRUE(deck.wait_received(cmd + "\n"));
        for (const auto& chunk : chunks) {
            deck.send_chunk(chunk);
            std::this_thread::sleep_for(20ms); // separate receives, not a synchronisation
        }
        return reply.get();
    }

    // Turns notifications on, each request answered as a deck answers it: the next one is
    // written only after that.
    void enable_notify(TransportCallback on_transport, SlotCallback on_slot = {})
    {
        const bool slots = static_cast<bool>(on_slot);
        const size_t from = deck.received().size(); // an earlier connection asked too
        auto asked = std::async(std::launch::async, [this, t = std::move(on_transport), s = std::move(on_slot)] {
            client->enable_notify(t, s);
        });
        std::string sent = "notify: transport: true\n";
        if (slots)
            sent += "notify: slot: true\n";
        for (size_t line = 0, at = 0; line < sent.size(); line = at) {
            at = sent.find('\n', line) + 1;
            EXPECT_TRUE(wait_until([&] { return deck.received().substr(from) == sent.substr(0, at); }))
                << deck.received().substr(from);
            deck.send_chunk("200 ok\r\n");
        }
        asked.get();
    }

    // Collects delivered notifications.
    void listen()
    {
        enable_notify([this](const TransportInfo& info) {
            std::lock_guard lock(mutex);
            delivered.push_back(info);
        });
    }
    size_t delivered_count()
    {
        std::lock_guard lock(mutex);
        return delivered.size();
    }

    TempHome home;
    ScriptedDeck deck;
    std::shared_ptr<HyperDeck> client;
    std::mutex mutex;
    std::vector<TransportInfo> delivered;
};

TEST_F(HyperDeckTest, CommandLineEndsInOneLineFeed)
{
    client->send(GotoClip{12});
    client->send(SelectSlot{"2"});
    client->send(Shuttle{-200});
    client->send(SkipClip{1});
    client->send(SkipClip{-1});
    client->send(StopCommand{});
    client->send(RecordCommand{});
    ASSERT_TRUE(deck.wait_received("record\n"));
    EXPECT_EQ(deck.received(),
              "goto: clip id: 12\nslot select: slot id: 2\nshuttle: speed: -200\n"
              "goto: clip id: +1\ngoto: clip id: -1\nstop\nrecord\n");
}

// With a command timeout of a minute, only the answer itself can end the wait in time.
class PatientDeckTest : public HyperDeckTest {
    DeckTimeouts timeouts() override { return short_deck_timeouts(std::chrono::minutes(1)); }
};

TEST_F(PatientDeckTest, OneLineAnswerEndsTheReplyAtOnce)
{
    std::string sent;
    for (auto [cmd, answer] : {std::pair{"stop", "200 ok\r\n"}, std::pair{"clips get", "107 timeline empty\r\n"}}) {
        auto reply = std::async(std::launch::async, [&, cmd = cmd] { return client->query(cmd); });
        sent += std::string(cmd) + "\n";
        ASSERT_TRUE(deck.wait_received(sent));
        deck.send_chunk(answer);
        ASSERT_EQ(reply.wait_for(10s), std::future_status::ready) << answer;
        EXPECT_EQ(reply.get(), answer);
    }
}

struct ConfirmCase {
    const char* name;
    const char* answer; // empty: the deck stays silent
    bool done;
};

class ConfirmTest : public HyperDeckTest, public ::testing::WithParamInterface<ConfirmCase> { };

// A command sent with its answer awaited counts as done only when the deck says so.
TEST_P(ConfirmTest, IsDoneOnlyWhenTheDeckSaysSo)
{
    auto done = std::async(std::launch::async, [&] { return client->confirm(GotoClip{3}); });
    ASSERT_TRUE(deck.wait_received("goto: clip id: 3\n"));
    if (*GetParam().answer)
        deck.send_chunk(GetParam().answer);
    EXPECT_EQ(done.get(), GetParam().done);
}

INSTANTIATE_TEST_SUITE_P(Answers, ConfirmTest,
                         ::testing::Values(ConfirmCase{"done", "200 ok\r\n", true},
                                           ConfirmCase{"refused", "102 invalid value\r\n", false},
                                           ConfirmCase{"silent", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A line made beforehand goes out as the command itself would.
TEST_F(HyperDeckTest, APreparedLineGoesOutAsTheCommandWould)
{
    const auto line = HyperDeck::prepare(Play{PlayMode::loop_clip, 200});
    ASSERT_TRUE(line);
    EXPECT_TRUE(client->send(*line));
    EXPECT_TRUE(deck.wait_received("play: loop: true single clip: true speed: 200\n"));
    EXPECT_FALSE(HyperDeck::prepare(GotoTimecode{"00:00:01:00\nstop"}));
}

TEST_F(HyperDeckTest, AnswersToEarlierCommandsAreNotPartOfTheNextReply)
{
    client->send(StopCommand{});
    client->send(StopCommand{});
    ASSERT_TRUE(deck.wait_received("stop\nstop\n"));
    deck.send_chunk("200 ok\r\n200 ok\r\n");
    auto reply = query_answered_with("clips get",
                                     {"205 clips info:\r\nclip count: 1\r\n1: A.mov 00:00:00:00 00:00:01:00\r\n\r\n"});
    EXPECT_EQ(reply, "205 clips info:\r\nclip count: 1\r\n1: A.mov 00:00:00:00 00:00:01:00\r\n\r\n");
}

// Pipelined commands: each answer goes to its own command, in order, whenever it arrives.
TEST_F(HyperDeckTest, EachQueryGetsItsOwnAnswer)
{
    auto first = std::async(std::launch::async, [&] { return client->query("device info"); });
    ASSERT_TRUE(deck.wait_received("device info\n"));
    auto second = std::async(std::launch::async, [&] { return client->query("slot info"); });
    ASSERT_TRUE(deck.wait_received("device info\nslot info\n"));
    deck.send_chunk("204 device info:\r\nmodel: A\r\n\r\n202 slot info:\r\nslot id: 2\r\n\r\n");
    EXPECT_EQ(first.get(), "204 device info:\r\nmodel: A\r\n\r\n");
    EXPECT_EQ(second.get(), "202 slot info:\r\nslot id: 2\r\n\r\n");
}

// A query given up on may still be answered, late: that answer is not the next query's.
TEST_F(HyperDeckTest, LateAnswerOfAQueryGivenUpOnIsPassedOver)
{
    EXPECT_EQ(client->query("clips get"), std::nullopt); // the deck says nothing in time
    auto reply = std::async(std::launch::async, [&] { return client->query("device info"); });
    ASSERT_TRUE(deck.wait_received("clips get\ndevice info\n"));
    deck.send_chunk("205 clips info:\r\nclip count: 0\r\n\r\n204 device info:\r\nmodel: A\r\n\r\n");
    EXPECT_EQ(reply.get(), "204 device info:\r\nmodel: A\r\n\r\n");
}

// A query given up on is forgotten: the next query of the same kind, which the late answer
// would fit as well, gets the answer meant for it.
TEST_F(HyperDeckTest, AQueryGivenUpOnLeavesTheNextOfItsKindItsOwnAnswer)
{
    EXPECT_EQ(client->query("clips get"), std::nullopt); // the deck says nothing in time
    auto reply = std::async(std::launch::async, [&] { return client->query("clips get"); });
    ASSERT_TRUE(deck.wait_received("clips get\nclips get\n"));
    const std::string list = "205 clips info:\r\nclip count: 1\r\n1: A.mov 00:00:00:00 00:00:01:00\r\n\r\n";
    deck.send_chunk(list);
    EXPECT_EQ(reply.get(), list);
}

TEST_F(HyperDeckTest, ReplySplitMidLineIsGatheredWhole)
{
    auto reply = query_answered_with("device info",
                                     {"204 device info:\r\nmod", "el: Studio\r\nslot co", "unt: 4\r", "\n\r\n"});
    EXPECT_EQ(reply, "204 device info:\r\nmodel: Studio\r\nslot count: 4\r\n\r\n");
}

// Notifications in front of a reply, whole or cut across reads, go to the subscriber; the
// reply behind them is the query's.
struct InFrontCase {
    const char* label;
    const char* cmd;
    std::vector<std::string> chunks;
    const char* reply;
    const char* status;
};

class NotificationInFrontTest : public HyperDeckTest, public ::testing::WithParamInterface<InFrontCase> { };

TEST_P(NotificationInFrontTest, GoesToTheSubscriber)
{
    listen();
    EXPECT_EQ(query_answered_with(GetParam().cmd, GetParam().chunks), GetParam().reply);
    ASSERT_TRUE(wait_until([&] { return delivered_count() == 1; }));
    EXPECT_EQ(delivered[0], TransportInfo{.status = transport_status_of(GetParam().status)});
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, NotificationInFrontTest,
    ::testing::Values(
        InFrontCase{"AloneInItsRead",
                    "slot info",
                    {"508 transport info:\r\nstatus: play\r\n\r\n", "202 slot info:\r\nslot id: 1\r\n\r\n"},
                    "202 slot info:\r\nslot id: 1\r\n\r\n",
                    "play"},
        // The query meets the notification, and nothing follows: it is delivered without
        // waiting for further data.
        InFrontCase{"WithTheReplyInOneRead",
                    "clips get",
                    {"508 transport info:\r\nstatus: stopped\r\n\r\n205 clips info:\r\nclip count: 0\r\n\r\n"},
                    "205 clips info:\r\nclip count: 0\r\n\r\n",
                    "stopped"},
        InFrontCase{"CutAcrossReads",
                    "slot info",
                    {"508 transport info:\r\nstatus: pl", "ay\r\n\r\n202 slot info:\r\nslot id: 1\r\n\r\n"},
                    "202 slot info:\r\nslot id: 1\r\n\r\n",
                    "play"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(HyperDeckTest, NotificationAfterPartOfAReplyBelongsToTheReply)
{
    auto reply = query_answered_with(
        "slot info", {"202 slot info:\r\nslot id: 1\r\n", "508 transport info:\r\nstatus: play\r\n\r\n"});
    EXPECT_EQ(reply, "202 slot info:\r\nslot id: 1\r\n508 transport info:\r\nstatus: play\r\n\r\n");
}

TEST_F(HyperDeckTest, NotificationIsDeliveredWithLowerCaseNames)
{
    listen();
    deck.send_chunk("508 transport info:\r\nStatus: Stopped\r\nClip ID: 4\r\n\r\n");
    ASSERT_TRUE(wait_until([&] { return delivered_count() == 1; }));
    EXPECT_EQ(delivered[0], (TransportInfo{.status = TransportStatus::stopped, .clip_id = TransportInfo::ClipId{4}}));
}

TEST_F(HyperDeckTest, NotificationBehindAnUnreadAnswerIsDelivered)
{
    listen();
    client->send(StopCommand{});
    ASSERT_TRUE(deck.wait_received("stop\n"));
    deck.send_chunk("200 ok\r\n");
    // A query answered in turn: once its reply is back, the listener has read the answer
    // before it, so the notification arrives on its own, after it.
    const std::string transport = "208 transport info:\r\nstatus: stopped\r\n\r\n";
    EXPECT_EQ(query_answered_with("transport info", {transport}), transport);
    deck.send_chunk("508 transport info:\r\nstatus: stopped\r\n\r\n");
    ASSERT_TRUE(wait_until([&] { return delivered_count() == 1; }));
    EXPECT_EQ(delivered[0], TransportInfo{.status = TransportStatus::stopped});
}

TEST_F(HyperDeckTest, ValuesNoDeckCanMeanAreLeftOutAndLoggedOnce)
{
    listen();
    deck.send_chunk("508 transport info:\r\nstatus: play\r\nspeed: -99999\r\n\r\n");
    deck.send_chunk("508 transport info:\r\nspeed: 99999\r\nclip id: 2\r\n\r\n");
    ASSERT_TRUE(wait_until([&] { return delivered_count() == 2; }));
    EXPECT_EQ(delivered[0], TransportInfo{.status = TransportStatus::play});
    EXPECT_EQ(delivered[1], TransportInfo{.clip_id = TransportInfo::ClipId{2}});

    auto clips = std::async(std::launch::async, [&] { return client->read_clips(); });
    ASSERT_TRUE(deck.wait_received("clips get\n"));
    deck.send_chunk("205 clips info:\r\nclip count: 1\r\n1: A.mov 00:00:00:00 99:99:99:99\r\n\r\n");
    EXPECT_EQ(clips.get().value_or(std::vector<ClipEntry>{}), (std::vector<ClipEntry>{{1, "A.mov", "", "00:00:00:00"}}));

    EXPECT_EQ(log_messages(home.log_text(), "deck 127.0.0.1"),
              std::vector<std::string>{
                  "ignored values no deck can mean: speed '-99999'; further ones are ignored without a word"});
}

TEST_F(HyperDeckTest, NonNotificationBlockIsDropped)
{
    listen();
    deck.send_chunk("202 slot info:\r\nslot id: 1\r\n\r\n508 transport info:\r\nstatus: play\r\n\r\n");
    ASSERT_TRUE(wait_until([&] { return delivered_count() == 1; }));
    EXPECT_EQ(delivered[0], TransportInfo{.status = TransportStatus::play});
}

// Slot notifications go to their own callback, transport ones to theirs, in the order sent.
TEST_F(HyperDeckTest, SlotNotificationsGoToTheSlotCallback)
{
    std::vector<std::string> seen;
    enable_notify(
        [&](const TransportInfo& f) {
            std::lock_guard lock(mutex);
            seen.push_back("transport " + std::string(status_name(f.status.value())));
        },
        [&](const SlotInfo& f) {
            std::lock_guard lock(mutex);
            seen.push_back("slot " + f.slot_id);
        });
    ASSERT_TRUE(deck.wait_received("notify: transport: true\nnotify: slot: true\n"));
    deck.send_chunk("502 slot info:\r\nslot id: 2\r\nstatus: mounted\r\n\r\n"
                    "508 transport info:\r\nstatus: play\r\n\r\n");
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard lock(mutex);
        return seen.size() == 2;
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"slot 2", "transport play"}));
}

TEST_F(HyperDeckTest, FailingCallbackIsLoggedAndTheListenerGoesOn)
{
    std::atomic<int> calls{0};
    enable_notify([&](const TransportInfo&) {
        if (++calls == 1)
            throw std::runtime_error("panel gone");
    });
    deck.send_chunk("508 transport info:\r\nstatus: play\r\n\r\n");
    ASSERT_TRUE(wait_until([&] { return calls == 1; }));
    deck.send_chunk("508 transport info:\r\nstatus: stopped\r\n\r\n");
    ASSERT_TRUE(wait_until([&] { return calls == 2; }));
    EXPECT_TRUE(has_log_entry(home.log_text(), "transport callback", "runtime_error: panel gone")) << home.log_text();
}

TEST_F(HyperDeckTest, SendOnADownChannelDoesNothing)
{
    client->disconnect();
    EXPECT_FALSE(client->connected);
    EXPECT_EQ(client->query("clips get"), std::nullopt);
    client->send(StopCommand{});
    EXPECT_FALSE(std::filesystem::exists(home.log_path()));
}

TEST_F(HyperDeckTest, DeckClosingEndsTheConnectionAndSaysSoOnce)
{
    std::atomic<int> told{0};
    std::atomic<LinkLoss> why{LinkLoss::none};
    client->on_link_lost([&](LinkLoss loss, const std::string&) {
        why = loss;
        ++told;
    });
    listen();
    ASSERT_TRUE(client->reader_running());
    deck.close_client();
    ASSERT_TRUE(wait_until([&] { return told == 1; }));
    EXPECT_EQ(why, LinkLoss::closed);
    EXPECT_FALSE(client->connected);
    EXPECT_FALSE(client->reader_running());
    EXPECT_FALSE(client->send("ping"));
    // The owner of the callback writes the log entry, once for the outage.
    EXPECT_EQ(home.log_text().find("connection 127.0.0.1"), std::string::npos) << home.log_text();

    // A disconnect of our own is no loss.
    client->reconnect();
    ASSERT_TRUE(client->connected);
    client->disconnect();
    EXPECT_EQ(told, 1);
}

TEST_F(HyperDeckTest, QueryMeetingTheEndOfStreamReturnsNothingQuietly)
{
    std::atomic<int> told{0};
    client->on_link_lost([&](LinkLoss, const std::string&) { ++told; });
    auto reply = std::async(std::launch::async, [&] { return client->query("clips get"); });
    ASSERT_TRUE(deck.wait_received("clips get\n"));
    deck.close_client();
    EXPECT_EQ(reply.get(), std::nullopt);
    // The lost connection is told once, by the reader; the query adds nothing to the log.
    EXPECT_TRUE(wait_until([&] { return told == 1; }));
    EXPECT_EQ(home.log_text().find("send(clips get)"), std::string::npos) << home.log_text();
}

TEST_F(HyperDeckTest, OneReaderAfterReconnect)
{
    listen();
    client->reconnect();
    ASSERT_TRUE(wait_until([&] { return deck.connections() == 2; }));
    EXPECT_TRUE(client->connected);
    EXPECT_TRUE(client->reader_running());
    listen();
    deck.send_chunk("508 transport info:\r\nstatus: play\r\n\r\n");
    // The answer to a ping behind it is read after it: by then a second delivery would be in.
    EXPECT_EQ(query_answered_with("ping", {"200 ok\r\n"}), "200 ok\r\n");
    EXPECT_EQ(delivered_count(), 1u);
}

TEST_F(HyperDeckTest, GetClipsWritesRawAndParsedRecords)
{
    auto reply = std::async(std::launch::async, [&] { return client->read_clips(); });
    ASSERT_TRUE(deck.wait_received("clips get\n"));
    deck.send_chunk("205 clips info:\r\nclip count: 2\r\n1: A b.mov 00:00:00:00 00:00:01:00\r\n200: C.mov 00:00:01:00 "
                    "00:00:02:00\r\n\r\n");
    EXPECT_EQ(reply.get().value_or(std::vector<ClipEntry>{}),
              (std::vector<ClipEntry>{{1, "A b.mov", "00:00:01:00", "00:00:00:00"},
                                      {200, "C.mov", "00:00:02:00", "00:00:01:00"}}));
    std::string log = home.log_text();
    EXPECT_NE(log.find("] get_clips RAW\nException: \n205 clips info:\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] get_clips PARSED\nException: found 2 clips: [(1, 'A b.mov', '00:00:01:00'), (200, 'C.mov', "
                       "'00:00:02:00')]\n"),
              std::string::npos)
        << log;
}

// Ids move when a file comes or goes, so a clip is looked up before it is acted on; half a
// list could name a clip at an id it no longer has.
TEST_F(HyperDeckTest, CurrentClipsTakesNoListTheDeckCutShort)
{
    auto clips = std::async(std::launch::async, [&] { return client->current_clips(); });
    ASSERT_TRUE(deck.wait_received("clips get\n"));
    deck.send_chunk("205 clips info:\r\nclip count: 3\r\n1: A.mov 00:00:00:00 00:00:01:00\r\n");
    deck.close_client();
    EXPECT_EQ(clips.get(), std::nullopt);
}

// A line sent at once goes only when no other write holds the connection (nothing of it is
// written otherwise), and its mark tells whether a command of the operator's followed it on
// that connection; the program's own questions do not count, another connection does.
TEST_F(HyperDeckTest, ALineSentAtOnceWaitsForNoWriterAndKnowsWhatFollowedIt)
{
    {
        DeckReleaseLine held(client, HyperDeck::prepare(Play{}));
        BatchItem item;
        ASSERT_TRUE(held.hold(item));
        EXPECT_FALSE(client->send_at_once(StopCommand{}));
    } // the held line is finished: it goes out whole
    const auto mark = client->send_at_once(StopCommand{});
    ASSERT_TRUE(mark);
    const std::string play = HyperDeck::prepare(Play{})->line + "\n";
    ASSERT_TRUE(deck.wait_received("stop\n"));
    EXPECT_LT(deck.received().find(play), deck.received().find("stop\n")) << deck.received();
    EXPECT_TRUE(client->still_last(*mark));

    const std::string transport = "208 transport info:\r\nstatus: stopped\r\n\r\n";
    EXPECT_EQ(query_answered_with("transport info", {transport}), transport);
    EXPECT_TRUE(client->still_last(*mark));

    ASSERT_TRUE(client->send(Play{}));
    EXPECT_FALSE(client->still_last(*mark));

    const auto again = client->send_at_once(StopCommand{});
    ASSERT_TRUE(again);
    client->reconnect();
    ASSERT_TRUE(wait_until([&] { return deck.connections() == 2; }));
    EXPECT_FALSE(client->still_last(*again));
}

TEST(HyperDeck, GetClipsOnADownChannelLogsNoReply)
{
    TempHome home;
    auto client = std::make_shared<HyperDeck>("127.0.0.1", 1, short_deck_timeouts(400ms));
    EXPECT_EQ(client->read_clips(), std::nullopt);
    EXPECT_TRUE(client->get_device_info().empty());
    std::string log = home.log_text();
    EXPECT_NE(log.find("] get_clips\nException: No reply from HyperDeck\n"), std::string::npos);
    EXPECT_EQ(log.find("get_clips RAW"), std::string::npos);
}

TEST(HyperDeck, RejectingGreetingFailsTheConnect)
{
    TempHome home;
    ScriptedDeck deck("120 connection rejected\r\n");
    auto client = std::make_shared<HyperDeck>("127.0.0.1", deck.port(), short_deck_timeouts(400ms));
    try {
        client->connect();
        FAIL() << "connect succeeded";
    } catch (const DeckRejected& e) {
        EXPECT_STREQ(e.what(), "120 connection rejected");
    }
    EXPECT_FALSE(client->connected);
}

TEST(HyperDeck, SilentDeckFailsTheConnect)
{
    ScriptedDeck deck("");
    auto client = std::make_shared<HyperDeck>("127.0.0.1", deck.port(), short_deck_timeouts(400ms));
    EXPECT_ANY_THROW(client->connect());
    EXPECT_FALSE(client->connected);
}

// Save & Reconnect disconnects on the UI thread: it must not wait for a connect that a
// silent deck holds for the whole timeout, and the connect gives its connection up.
TEST(HyperDeck, DisconnectDoesNotWaitForAConnectInProgress)
{
    TempHome home;
    ScriptedDeck deck(""); // greets only when told
    DeckTimeouts t;
    t.command = std::chrono::minutes(1);
    auto client = std::make_shared<HyperDeck>("127.0.0.1", deck.port(), t);
    auto connecting = std::async(std::launch::async, [&] { client->connect(); });
    ASSERT_TRUE(deck.wait_connected());
    client->disconnect();
    EXPECT_EQ(connecting.wait_for(0s), std::future_status::timeout); // still waiting for the greeting
    deck.send_chunk("500 connection info:\r\nprotocol version: 1.11\r\n\r\n");
    EXPECT_THROW(connecting.get(), std::runtime_error);
    EXPECT_FALSE(client->connected);
    EXPECT_FALSE(client->reader_running());
}

TEST(HyperDeck, FailedReconnectLeavesTheChannelDown)
{
    TempHome home;
    std::shared_ptr<HyperDeck> client;
    {
        ScriptedDeck deck;
        client = std::make_shared<HyperDeck>("127.0.0.1", deck.port(), short_deck_timeouts(400ms));
        client->connect();
        EXPECT_TRUE(client->connected);
    }
    EXPECT_ANY_THROW(client->reconnect());
    EXPECT_FALSE(client->connected);
}

// A listener idling in its receive must not hold up a command: with a listener wait far
// longer than the check below, a command still goes out at once.
class IdleListenerTest : public HyperDeckTest {
    DeckTimeouts timeouts() override
    {
        DeckTimeouts t;
        t.listen = std::chrono::minutes(1);
        return t;
    }
};

TEST_F(IdleListenerTest, CommandDoesNotWaitForTheListener)
{
    listen();
    // A delivered notification: the listener has been through a receive and is back in one.
    deck.send_chunk("508 transport info:\r\nstatus: play\r\n\r\n");
    ASSERT_TRUE(wait_until([&] { return delivered_count() == 1; }));
    client->send(StopCommand{});
    // Far shorter than the listener's wait: only a command sent at once arrives in it.
    EXPECT_TRUE(deck.wait_received("stop\n", 20s));
}

} // namespace
