#include "DeckSimulator.h"
#include "ScriptedDeck.h"
#include "LogEntries.h"
#include "TempHome.h"
#include "TestTimeouts.h"
#include "device/DeckSession.h"

#include <gtest/gtest.h>

#include <future>

using namespace std::chrono_literals;

namespace {

// The deck takes each read for one command unless a test needs several in flight: a
// session that writes a command before the answer to the one before loses its connection.
class DeckSessionTest : public ::testing::Test {
protected:
    void SetUp() override { start_deck({}); }
    void TearDown() override { deck->disconnect(); }

    void start_deck(DeckSimOptions options, bool strict = true)
    {
        if (deck)
            deck->disconnect();
        options.port = 0;
        options.model = "HyperDeck Studio HD Mini";
        options.slot_count = 2;
        options.media_root = home.path() / "media";
        options.one_command_per_packet = strict;
        DeckSimulator::make_sample_media(options.media_root, 1, {{"A.mov"}, {"B news.mov"}, {"C promo 200.mov"}});
        sim = std::make_unique<DeckSimulator>(options);
        sim->start();
        deck = std::make_shared<HyperDeck>("127.0.0.1", sim->port(), short_deck_timeouts(1s));
    }

    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (const auto& line : sim->received())
            out.push_back(line.text);
        return out;
    }

    TempHome home;
    std::unique_ptr<DeckSimulator> sim;
    std::shared_ptr<HyperDeck> deck;
};

TEST_F(DeckSessionTest, OpenReadsTheDeckAndSwitchesNotificationsOn)
{
    std::atomic<int> notified{0};
    auto info = DeckSession(deck, "Deck 1").open([&](const TransportInfo&) { ++notified; });
    ASSERT_TRUE(info);
    EXPECT_EQ(info->model, "HyperDeck Studio HD Mini");
    EXPECT_EQ(info->slot_count, 2);
    EXPECT_TRUE(deck->connected);
    ASSERT_TRUE(sim->wait_for_received("notify: transport: true", 2s));
    EXPECT_EQ(lines(), (std::vector<std::string>{"device info", "notify: transport: true"}));
    ASSERT_TRUE(deck->confirm(GotoClip{2}));
    ASSERT_TRUE(deck->confirm(Play{PlayMode::single, 100}));
    EXPECT_TRUE(wait_until([&] { return notified > 0; }));
}

// A deck swapped or updated while away answers for itself on the next connection.
TEST_F(DeckSessionTest, ReconnectReadsTheDeckAgain)
{
    DeckSession session(deck, "Deck 1");
    ASSERT_TRUE(session.open([](const TransportInfo&) {}));
    sim->set_identity("HyperDeck Studio 4K Pro", 4);
    auto info = session.open([](const TransportInfo&) {});
    ASSERT_TRUE(info);
    EXPECT_EQ(info->model, "HyperDeck Studio 4K Pro");
    EXPECT_EQ(info->slot_count, 4);
    // The first connection is closed: one client, read by one reader.
    EXPECT_TRUE(sim->wait_for_client_count(1, 2s));
    EXPECT_TRUE(deck->reader_running());
}

TEST_F(DeckSessionTest, RefusedDeckRaisesAndStaysDown)
{
    sim->set_single_client(true);
    HyperDeck other("127.0.0.1", sim->port());
    other.connect();
    ASSERT_TRUE(sim->wait_for_client_count(1, 2s));
    EXPECT_THROW(DeckSession(deck, "Deck 1").open([](const TransportInfo&) {}), DeckRejected);
    EXPECT_FALSE(deck->connected);
}

// The whole opening, as the program opens a deck: each question waits for the answer to the
// one before, and a deck that refuses its display timecode is still online.
class DeckSessionOpeningTest : public DeckSessionTest, public ::testing::WithParamInterface<bool> { };

TEST_P(DeckSessionOpeningTest, AsksOneThingAtATimeAndStaysConnected)
{
    const bool sends_timecode = GetParam();
    DeckSimOptions options;
    options.display_timecode_notify = sends_timecode;
    // A deck that takes its time: a command written before the answer to the one before
    // waits in its socket with the next, and the two are read together.
    options.slow_reply_ms = 50;
    start_deck(options);
    std::atomic<int> transport{0};
    std::atomic<int> timecodes{0};
    auto info = DeckSession(deck, "Deck 1")
                    .open([&](const TransportInfo&) { ++transport; }, [](const SlotInfo&) {},
                          [&](const std::string&, auto) { ++timecodes; });
    ASSERT_TRUE(info);
    EXPECT_EQ(info->slot_count, 2);
    EXPECT_EQ(deck->sends_display_timecode(), sends_timecode);
    EXPECT_EQ(lines(), (std::vector<std::string>{"device info", "notify: transport: true", "notify: slot: true",
                                                 "notify: display timecode: true"}));
    // The connection the opening made is the one that goes on serving.
    ASSERT_EQ(deck->read_clips().value_or(std::vector<ClipEntry>{}).size(), 3u);
    EXPECT_TRUE(deck->connected);
    EXPECT_EQ(sim->client_count(), 1);
    ASSERT_TRUE(deck->confirm(GotoClip{1}));
    ASSERT_TRUE(deck->confirm(Play{PlayMode::single, 100}));
    EXPECT_TRUE(wait_until([&] { return transport > 0 && (timecodes > 0) == sends_timecode; }));
}

INSTANTIATE_TEST_SUITE_P(DisplayTimecode, DeckSessionOpeningTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Sent" : "Refused"; });

// Unreadable device information leaves the deck online without it, and says why.
TEST(DeckSession, UnreadableSlotCountIsLoggedAndTheDeckStaysOnline)
{
    TempHome home;
    ScriptedDeck scripted;
    auto deck = std::make_shared<HyperDeck>("127.0.0.1", scripted.port());
    auto opened
        = std::async(std::launch::async, [&] { return DeckSession(deck, "Deck 3").open([](const TransportInfo&) {}); });
    ASSERT_TRUE(scripted.wait_received("device info\n"));
    scripted.send_chunk("204 device info:\r\nmodel: X\r\nslot count: two\r\n\r\n");
    ASSERT_TRUE(scripted.wait_received("notify: transport: true\n"));
    scripted.send_chunk("200 ok\r\n");
    EXPECT_FALSE(opened.get());
    EXPECT_TRUE(deck->connected);
    EXPECT_TRUE(
        has_log_entry(home.log_text(), "device info Deck 3", "invalid_argument: invalid literal for int(): 'two'"))
        << home.log_text();
    deck->disconnect();
}

// A deck that hangs with a query outstanding and thaws later answers everything at once,
// late: the stray answers must not be taken for the next query's.
TEST_F(DeckSessionTest, ClipListAfterAHangIsWhole)
{
    // Commands pressed into the hang all arrive together when it ends.
    start_deck({}, false);
    ASSERT_TRUE(DeckSession(deck, "Deck 1").open([](const TransportInfo&) {}));
    deck->send(SelectSlot{"1"});
    sim->set_hung(true);
    deck->send(GotoClip{1});
    deck->send(Play{PlayMode::single, 100});
    EXPECT_EQ(deck->read_clips(), std::nullopt); // no answer within the command timeout
    deck->send(StopCommand{});
    sim->set_hung(false);
    ASSERT_TRUE(sim->wait_for_received("stop", 2s));
    const auto clips = deck->read_clips().value_or(std::vector<ClipEntry>{});
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[1].name, "B news.mov");
    EXPECT_EQ(clips[2].name, "C promo 200.mov");
}

} // namespace
