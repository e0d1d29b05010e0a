#include "PanelFixture.h"
#include "TestTimeouts.h"
#include "ui/deck/DeckController.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <thread>

#include <atomic>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A deck's controller alone, without a panel, on a simulated deck with its clips listed.
class DeckControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim = std::make_unique<SimDeck>(home.path());
        deck = std::make_shared<HyperDeck>("127.0.0.1", sim->port(), short_deck_timeouts());
        controller = std::make_unique<DeckController>(QStringLiteral("Deck 1"), deck);
        host.watch(*controller);
        controller->set_waits(short_panel_waits());
        controller->open_session(QStringLiteral("1"));
        ASSERT_TRUE(qt_wait_until([&] {
            return controller->online() && controller->selected_clip_index() && !controller->suppress_select();
        }));
        sim->sim->clear_received();
    }

    void TearDown() override
    {
        deck->disconnect();
        controller.reset();
    }

    // The transport lines the deck received, in order.
    std::vector<std::string> transport_lines() const
    {
        std::vector<std::string> out;
        for (const auto& line : sim->sim->received())
            for (const char* word : {"goto", "stop", "play"})
                if (line.text.rfind(word, 0) == 0)
                    out.push_back(line.text);
        return out;
    }

    TempHome home;
    std::unique_ptr<SimDeck> sim;
    RecordingHost host;
    std::shared_ptr<HyperDeck> deck;
    std::unique_ptr<DeckController> controller;
};

TEST_F(DeckControllerTest, PlayCuesThenPlaysOnceTheCueSettled)
{
    controller->select_clip(2, false);
    controller->do_play();
    // The window is not held while the cue settles: nothing is playing yet.
    EXPECT_TRUE(controller->play_pending());
    EXPECT_FALSE(controller->play_start_time());
    ASSERT_TRUE(play_started(*controller));
    ASSERT_TRUE(sim->wait_received("play: single clip: true"));
    // The clip is looked up by name in the deck's list as it is now, then cued by the id
    // found there, then played.
    const auto lines = sim->sim->received();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "clips get");
    EXPECT_EQ(lines[1].text, "goto: clip id: 3");
    EXPECT_EQ(lines[2].text, "play: single clip: true");
    EXPECT_GE(lines[2].at - lines[1].at, std::chrono::milliseconds(DeckController::CUE_SETTLE_MS - 20));
    EXPECT_EQ(controller->current_playing_clip(), 2);
    EXPECT_EQ(host.playing, "Deck 1");
    EXPECT_EQ(controller->transport_text(), "▶ PLAYING");
}

// What the operator presses while a play waits for its clip's lookup reaches the deck, and
// the waiting cue and play are dropped.
struct PressCase {
    const char* label;
    void (*press)(DeckController&);
    std::vector<std::string> lines;
};

class PressDuringCueTest : public DeckControllerTest, public ::testing::WithParamInterface<PressCase> { };

TEST_P(PressDuringCueTest, CancelsTheWaitingPlay)
{
    controller->do_play();
    GetParam().press(*controller);
    QTest::qWait(DeckController::CUE_SETTLE_MS * 3);
    EXPECT_EQ(transport_lines(), GetParam().lines);
    EXPECT_FALSE(controller->play_start_time());
    EXPECT_FALSE(controller->play_pending());
    EXPECT_FALSE(host.playing);
}

INSTANTIATE_TEST_SUITE_P(
    Presses, PressDuringCueTest,
    ::testing::Values(PressCase{"Stop", [](DeckController& c) { c.stop(); }, {"stop"}},
                      PressCase{"RowClick", [](DeckController& c) { c.select_clip(1, true); }, {"goto: clip id: 2"}},
                      PressCase{"Rewind", [](DeckController& c) { c.do_rewind(); }, {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(DeckControllerTest, ASecondPlayDuringTheWaitPlaysOnce)
{
    controller->do_play();
    controller->select_clip(1, false);
    controller->do_play();
    ASSERT_TRUE(play_started(*controller));
    QTest::qWait(DeckController::CUE_SETTLE_MS * 2);
    EXPECT_EQ(transport_lines(), (std::vector<std::string>{"goto: clip id: 2", "play: single clip: true"}));
    EXPECT_EQ(controller->current_playing_clip(), 1);
}

TEST_F(DeckControllerTest, QueueEntriesPlayInTurnAndTheQueueEnds)
{
    controller->queue_add(2);
    controller->queue_add(0);
    controller->queue_play_start();
    ASSERT_TRUE(play_started(*controller));
    EXPECT_EQ(controller->queue().position(), 0);
    // The deck reports the end of the entry (after its own report of the play, which would
    // otherwise come after the end); the next one follows.
    ASSERT_TRUE(qt_wait_until([&] { return controller->timeline().status() == TransportStatus::play; }));
    controller->handle_transport_info(transport_info_of({{"status", "stopped"}}));
    ASSERT_TRUE(qt_wait_until([&] { return controller->queue().position() == 1 && controller->play_start_time(); }));
    controller->handle_transport_info(transport_info_of({{"status", "stopped"}}));
    ASSERT_TRUE(qt_wait_until([&] { return controller->transport_text() == "QUEUE DONE"; }));
    EXPECT_EQ(controller->queue().position(), -1);
    EXPECT_EQ(transport_lines(),
              (std::vector<std::string>{"goto: clip id: 3", "play: single clip: true", "goto: clip id: 1",
                                        "play: single clip: true"}));
}

// The name of the clip on the given row of the shown list, or "" when there is none.
std::string name_at(const DeckController& c, std::optional<int> row)
{
    if (!row || *row < 0 || *row >= static_cast<int>(c.filtered_clips().size()))
        return {};
    return c.filtered_clips()[static_cast<size_t>(*row)].name;
}

// A file added in front of the list moves every id behind it: what the operator picked
// by name is what the deck cues, and the panel shows the list as it is now.
struct ChangedListCase {
    const char* label;
    void (*act)(DeckController&);
    std::string cue; // the one cue the deck must receive
};

class ChangedListTest : public DeckControllerTest, public ::testing::WithParamInterface<ChangedListCase> { };

TEST_P(ChangedListTest, CuesTheClipByItsName)
{
    controller->queue_add(2); // "station ident.mov", id 3 when queued
    controller->select_clip(1, false); // "Promo spot.mp4", id 2 when shown
    write_file(sim->media / "ssd1" / "0 added.mov", "clip");

    GetParam().act(*controller);
    ASSERT_TRUE(sim->wait_received("goto"));
    ASSERT_TRUE(qt_wait_until([&] { return controller->filtered_clips().size() == 4; }));
    std::vector<std::string> cues;
    for (const auto& line : transport_lines())
        if (line.rfind("goto", 0) == 0)
            cues.push_back(line);
    EXPECT_EQ(cues, std::vector<std::string>{GetParam().cue});
    // The selection stayed on its clip in the list as it is now.
    EXPECT_EQ(name_at(*controller, controller->selected_clip_index()),
              GetParam().cue == "goto: clip id: 4" ? "station ident.mov" : "Promo spot.mp4");
}

INSTANTIATE_TEST_SUITE_P(
    Actions, ChangedListTest,
    ::testing::Values(ChangedListCase{"Play", [](DeckController& c) { c.do_play(); }, "goto: clip id: 3"},
                      ChangedListCase{"QueuePlay", [](DeckController& c) { c.queue_play_start(); }, "goto: clip id: 4"},
                      ChangedListCase{"RowCue", [](DeckController& c) { c.select_clip(1, true); }, "goto: clip id: 3"}),
    [](const auto& info) { return std::string(info.param.label); });

// A slot notification for the panel's slot reads the list again, keeping the selection on
// its clip; one for another slot asks nothing.
TEST_F(DeckControllerTest, ASlotNotificationRefreshesTheListOfThatSlot)
{
    controller->select_clip(1, false);
    write_file(sim->media / "ssd1" / "0 added.mov", "clip");
    controller->handle_slot_info(slot_info_of({{"slot id", "2"}, {"status", "mounted"}}));
    controller->handle_slot_info(slot_info_of({{"slot id", "1"}, {"status", "mounted"}}));
    ASSERT_TRUE(qt_wait_until([&] { return controller->filtered_clips().size() == 4; }));
    EXPECT_EQ(name_at(*controller, controller->selected_clip_index()), "Promo spot.mp4");
    int lists = 0;
    for (const auto& line : sim->sim->received())
        lists += line.text == "clips get";
    EXPECT_EQ(lists, 1);
}

// A flood of slot notifications reads the list once, and once more for what came after the
// read began: never once per notification.
TEST_F(DeckControllerTest, AFloodOfSlotNotificationsReadsTheListTwiceAtMost)
{
    for (int i = 0; i < 1000; ++i)
        controller->handle_slot_info(slot_info_of({{"slot id", "1"}, {"status", "mounted"}}));
    lines_before_sentinel(*controller, *sim);
    lines_before_sentinel(*controller, *sim); // the read queued behind the first has run too
    int lists = 0;
    for (const auto& line : sim->sim->received())
        lists += line.text == "clips get";
    EXPECT_GE(lists, 1);
    EXPECT_LE(lists, 2);
}

// A deck that floods its transport reports is heard at most once a refresh (15 ms): the
// window's work is bounded by time, not by the deck's rate, and the last word still counts.
TEST_F(DeckControllerTest, AFloodOfTransportReportsReachesTheWindowOnceARefreshAtMost)
{
    QSignalSpy shown(controller.get(), &DeckController::transport_status_changed);
    const auto report = controller->transport_callback();
    std::atomic<bool> done{false};
    const auto begin = std::chrono::steady_clock::now();
    std::thread deck([&] {
        // A flip every half millisecond, as a deck gone wrong sends them.
        for (int i = 0; i < 400; ++i) {
            report(TransportInfo{.status = i % 2 ? TransportStatus::stopped : TransportStatus::play});
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        report(TransportInfo{.status = TransportStatus::stopped});
        done = true;
    });
    while (!done)
        QTest::qWait(1);
    deck.join();
    ASSERT_TRUE(qt_wait_until([&] { return controller->transport_text() == "STOPPED"; }));
    QTest::qWait(50);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    // A take may show a status twice (a play the deck started is followed, then named); one
    // a report would be 400.
    EXPECT_LE(shown.count(), 2 * (took.count() / 15 + 2)) << "over " << took.count() << " ms";
}

// End to end: the deck tells of the new file on its own, and the list shows it with no
// click and no command sent first.
TEST_F(DeckControllerTest, AFileAddedOnTheDeckIsListedWithoutAClick)
{
    write_file(sim->media / "ssd1" / "0 added.mov", "clip");
    EXPECT_TRUE(qt_wait_until([&] { return controller->filtered_clips().size() == 4; }));
}

TEST_F(DeckControllerTest, AClipNoLongerOnTheDeckIsNotCuedAndTheOperatorIsTold)
{
    QSignalSpy notices(controller.get(), &DeckController::notice);
    controller->select_clip(1, false);
    std::filesystem::remove(sim->media / "ssd1" / "Promo spot.mp4");
    controller->do_play();
    ASSERT_TRUE(qt_wait_until([&] { return notices.count() == 1; }));
    EXPECT_EQ(notices.front().front().toString(), "Clip no longer on the deck: Promo spot.mp4");
    EXPECT_FALSE(controller->play_pending());
    EXPECT_FALSE(controller->play_start_time());
    // No cue and no play reached the deck.
    EXPECT_TRUE(transport_lines().empty());
    EXPECT_EQ(controller->filtered_clips().size(), 2u);
}

// Next and Prev send one absolute cue for the row the panel moves to, so the deck ends on
// the clip the panel shows, stopped or playing.
TEST_F(DeckControllerTest, NextAndPrevWhileStoppedEndOnTheClipThePanelShows)
{
    controller->select_clip(0, false);
    controller->do_next();
    controller->do_next();
    controller->do_prev();
    ASSERT_EQ(controller->selected_clip_index(), 1);
    // Each press's lookup is overtaken by the next press, so only the last one cues. The
    // deck logs a line before it carries it out: its state, not the line, says it is done.
    ASSERT_TRUE(qt_wait_until([&] { return sim->sim->transport_state().clip_id == 2; }))
        << "the deck is on clip " << sim->sim->transport_state().clip_id;
    EXPECT_EQ(transport_lines(), (std::vector<std::string>{"goto: clip id: 2"}));
}

TEST_F(DeckControllerTest, NextWhilePlayingShowsTheClipTheDeckPlaysOn)
{
    controller->select_clip(0, false);
    controller->do_play();
    ASSERT_TRUE(play_started(*controller));
    ASSERT_TRUE(sim->wait_received("play: single clip: true"));
    sim->sim->clear_received();
    controller->do_next();
    ASSERT_TRUE(qt_wait_until([&] { return controller->current_playing_clip() == 1; }));
    ASSERT_TRUE(sim->wait_received("goto: clip id: 2"));
    EXPECT_EQ(controller->selected_clip_index(), 1);
    EXPECT_TRUE(controller->play_start_time());
    EXPECT_EQ(controller->clip_duration_secs(), 30.0);
    EXPECT_EQ(controller->transport_text(), "▶ PLAYING");
    EXPECT_EQ(transport_lines(), (std::vector<std::string>{"goto: clip id: 2"}));
    const auto deck_state = sim->sim->transport_state();
    EXPECT_EQ(deck_state.status, "play");
    EXPECT_EQ(deck_state.clip_id, 2);
}

TEST_F(DeckControllerTest, AGoneControllerDropsItsWorkersResults)
{
    // The list is asked for and answered late: the controller goes while its job waits.
    sim->sim->set_slow_reply_ms(300);
    controller->load_clips();
    ASSERT_TRUE(sim->wait_received("clips get"));
    controller->mark_point(true); // waits behind the list: dropped with the controller
    controller.reset();
    // The running job ends on its own and its post finds a closed mailbox. A post that
    // reached the dead controller would show up here as a crash or a sanitizer report.
    QTest::qWait(600);
    EXPECT_FALSE(sim->sim->received_contains("transport info"));
}

// A deck that takes each read from its socket for one command (as some emulators do) comes
// online with its clips on its first connection: the opening asks one thing at a time,
// whether the deck sends its display timecode or has to be asked for its transport.
class StrictDeckOpeningTest : public ::testing::TestWithParam<bool> { };

TEST_P(StrictDeckOpeningTest, ComesOnlineWithItsClips)
{
    const bool sends_timecode = GetParam();
    TempHome home;
    DeckSimOptions options;
    options.one_command_per_packet = true;
    options.display_timecode_notify = sends_timecode;
    // A deck that takes its time: a command written before the answer to the one before
    // waits in its socket with the next, and the two are read together.
    options.slow_reply_ms = 20;
    SimDeck sim(home.path(), "127.0.0.1", 0, SimDeck::default_clips(), 2, options);
    auto deck = std::make_shared<HyperDeck>("127.0.0.1", sim.port(), short_deck_timeouts());
    auto controller = std::make_unique<DeckController>(QStringLiteral("Deck 1"), deck);
    controller->set_waits(short_panel_waits());
    controller->open_session(QStringLiteral("1"));
    ASSERT_TRUE(qt_wait_until([&] { return controller->online() && controller->clips().size() == 3; }));
    EXPECT_EQ(controller->clips()[1].name, "Promo spot.mp4");
    EXPECT_EQ(controller->polling_transport(), !sends_timecode);
    for (const auto& line : sim.sim->received())
        EXPECT_EQ(line.connection, 1) << line.text;
    EXPECT_EQ(sim.sim->client_count(), 1);
    deck->disconnect();
    controller.reset();
}

INSTANTIATE_TEST_SUITE_P(DisplayTimecode, StrictDeckOpeningTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Sent" : "Polled"; });

} // namespace

namespace {

// An address that names no computer is said on the panel, not only counted in attempts.
TEST(DeckAddressTest, AnAddressThatCannotBeResolvedIsSaidOnThePanel)
{
    auto deck = std::make_shared<HyperDeck>("127.0.0.300", std::uint16_t{9993}, short_deck_timeouts());
    DeckController controller(QStringLiteral("Deck 1"), deck);
    QSignalSpy retrying(&controller, &DeckController::link_retrying);
    controller.open_session(QStringLiteral("1"));
    ASSERT_TRUE(qt_wait_until([&] { return retrying.count() > 0; }, std::chrono::seconds(15)));
    EXPECT_EQ(retrying.last().at(0).toString(),
              "Not connected: the address 127.0.0.300 cannot be resolved. Reconnecting… (attempt 1)");
    deck->disconnect();
}

} // namespace
