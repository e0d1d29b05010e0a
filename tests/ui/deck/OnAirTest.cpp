#include "LinkCut.h"
#include "PanelFixture.h"
#include "TestTimeouts.h"
#include "ui/deck/DeckController.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

// What the audience sees changes only when the operator means it to: checked on the deck's
// own transport and the lines it received, not on the panel.
namespace {

// Lines that change what a deck plays.
std::vector<std::string> transport_lines(const DeckSimulator& sim)
{
    std::vector<std::string> out;
    for (const auto& line : sim.received())
        for (const char* word : {"goto", "stop", "play", "record", "slot select", "shuttle"})
            if (line.text.rfind(word, 0) == 0)
                out.push_back(line.text);
    return out;
}

// A controller started on a deck that may already be on air; clips run ten times faster.
class OnAirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeckSimOptions options;
        options.time_scale = 10;
        sim = std::make_unique<SimDeck>(home.path(), "127.0.0.1", 0, SimDeck::default_clips(), 2, options);
    }
    void TearDown() override
    {
        if (deck)
            deck->disconnect();
        controller.reset();
    }
    void connect_controller(std::uint16_t port = 0)
    {
        deck = std::make_shared<HyperDeck>(port ? "127.0.0.1" : sim->sim->address(), port ? port : sim->port(),
                                           short_deck_timeouts());
        controller = std::make_unique<DeckController>(QStringLiteral("Deck 1"), deck);
        controller->set_waits(short_panel_waits());
        QSignalSpy caught_up(controller.get(), &DeckController::caught_up);
        controller->open_session(QStringLiteral("1"));
        ASSERT_TRUE(qt_wait_until([&] {
            return caught_up.count() > 0 && controller->selected_clip_index() && !controller->suppress_select();
        }));
    }
    // Plays the clip of the shown row and waits until the deck plays it.
    void play_row(int row)
    {
        controller->select_clip(row, false);
        controller->do_play();
        ASSERT_TRUE(play_started(*controller));
        ASSERT_TRUE(qt_wait_until([&] { return sim->sim->transport_state().status == "play"; }));
    }

    TempHome home;
    std::unique_ptr<SimDeck> sim;
    std::shared_ptr<HyperDeck> deck;
    std::unique_ptr<DeckController> controller;
};

TEST_F(OnAirTest, StartingOnADeckOnAirSendsItNothingAndFollowsIt)
{
    DeckSimOptions slow;
    sim = std::make_unique<SimDeck>(home.path(), "127.0.0.2", 0, SimDeck::default_clips(), 2, slow);
    ASSERT_FALSE(sim->sim->panel_goto(2));
    ASSERT_FALSE(sim->sim->panel_play());
    connect_controller();
    ASSERT_TRUE(qt_wait_until([&] { return controller->current_playing_clip() == 1; }));
    EXPECT_EQ(controller->on_air(), std::optional<std::string>("Promo spot.mp4"));
    lines_before_sentinel(*controller, *sim);
    EXPECT_EQ(transport_lines(*sim->sim), std::vector<std::string>{});
    EXPECT_EQ(sim->sim->transport_state().status, "play");
    EXPECT_EQ(sim->sim->transport_state().clip_id, 2);
}

TEST_F(OnAirTest, BrowsingAPlayingDeckOnlyChoosesWhatPlaysNext)
{
    connect_controller();
    play_row(0);
    sim->sim->clear_received();
    controller->select_clip(2, true); // a row click
    controller->select_next(); // Down
    controller->select_prev(); // Up
    EXPECT_EQ(transport_lines(*sim->sim), std::vector<std::string>{});
    EXPECT_EQ(lines_before_sentinel(*controller, *sim), std::vector<std::string>{});
    EXPECT_EQ(sim->sim->transport_state().clip_id, 1);
    EXPECT_EQ(controller->current_playing_clip(), 0);
    EXPECT_EQ(controller->selected_clip_index(), 1);
    // Play puts the chosen clip on air.
    controller->do_play();
    ASSERT_TRUE(sim->wait_received("play: single clip: true"));
    EXPECT_EQ(transport_lines(*sim->sim), (std::vector<std::string>{"goto: clip id: 2", "play: single clip: true"}));
}

TEST_F(OnAirTest, NextWhilePlayingSkipsFromTheClipOnAirNotTheRowChosen)
{
    connect_controller();
    play_row(0);
    controller->select_clip(2, true);
    sim->sim->clear_received();
    controller->do_next();
    ASSERT_TRUE(sim->wait_received("goto: clip id: 2"));
    EXPECT_EQ(transport_lines(*sim->sim), std::vector<std::string>{"goto: clip id: 2"});
    ASSERT_TRUE(qt_wait_until([&] { return sim->sim->transport_state().clip_id == 2; }));
    EXPECT_EQ(sim->sim->transport_state().status, "play");
    EXPECT_EQ(controller->current_playing_clip(), 1);
}

// A Stop on a deck already stopped is answered, and then nothing waits for a "stopped" the
// deck never sends: the deck's own play and the queue's advance are followed as before.
TEST_F(OnAirTest, AStopOnAStoppedDeckLeavesNothingWaiting)
{
    connect_controller();
    controller->stop();
    ASSERT_TRUE(sim->wait_received("stop"));
    ASSERT_TRUE(qt_wait_until([&] { return !controller->user_stopped(); }));
    ASSERT_FALSE(sim->sim->panel_play());
    ASSERT_TRUE(qt_wait_until([&] { return controller->play_start_time().has_value(); }));
    ASSERT_FALSE(sim->sim->panel_stop());
    ASSERT_TRUE(qt_wait_until([&] { return !controller->play_start_time().has_value(); }));

    controller->stop();
    ASSERT_TRUE(qt_wait_until([&] { return !controller->user_stopped(); }));
    // Two station idents (0.5 s each at this pace): the first ends, the second follows.
    const auto ident = controller->clips()[2];
    controller->add_to_queue(ident);
    controller->add_to_queue(ident);
    sim->sim->clear_received();
    controller->queue_play_start();
    ASSERT_TRUE(qt_wait_until([&] { return controller->queue().position() == 1; }, 5s));
    ASSERT_TRUE(qt_wait_until(
        [&] {
            int plays = 0;
            for (const auto& line : transport_lines(*sim->sim))
                plays += line.rfind("play", 0) == 0 ? 1 : 0;
            return plays == 2;
        },
        5s));
}

// A range belongs to its clip: another clip's play clears it on the deck first, its own clip
// plays it, and the countdown ends at the OUT mark.
TEST_F(OnAirTest, ARangePlaysOnlyWithItsClip)
{
    connect_controller();
    // Intro Loop runs from 00:00:00:00; the range is 00:00:10:00 to 00:00:20:00 into it.
    controller->cue_in_out(QStringLiteral("00:00:10:00"), QStringLiteral("00:00:20:00"));
    ASSERT_TRUE(sim->wait_received("goto: timecode: 00:00:10:00"));
    ASSERT_TRUE(controller->cued_range());
    EXPECT_EQ(controller->cued_range()->clip, "Intro Loop.mov");
    sim->sim->clear_received();

    play_row(1);
    // Cleared before the other clip is cued.
    EXPECT_EQ(transport_lines(*sim->sim),
              (std::vector<std::string>{"playrange clear", "goto: clip id: 2", "play: single clip: true"}));
    EXPECT_EQ(sim->sim->transport_state().clip_id, 2);
    EXPECT_FALSE(sim->sim->transport_state().playrange_in);

    controller->stop();
    ASSERT_TRUE(qt_wait_until([&] { return sim->sim->transport_state().status == "stopped"; }));
    sim->sim->clear_received();
    controller->select_clip(0, true);
    controller->do_play();
    ASSERT_TRUE(sim->wait_received("play: single clip: true"));
    EXPECT_TRUE(sim->sim->received_contains("playrange set: in: 00:00:10:00 out: 00:00:20:00"));
    EXPECT_EQ(sim->sim->transport_state().playrange_in, std::optional<std::string>("00:00:10:00"));
    EXPECT_DOUBLE_EQ(controller->clip_duration_secs(), 20.0);
}

// A Play pressed into a link that has gone silent (a cable pulled, a switch dropping traffic)
// never reaches the deck later, when the link comes back: the connection is reset, not
// closed, so the line still in flight goes with it. The panel says it was not carried out.
TEST_F(OnAirTest, APlayIntoADeadLinkIsDroppedAndSaidNotCarriedOut)
{
    LinkCut link("127.0.0.1", sim->port());
    connect_controller(link.port());
    play_row(0);
    controller->stop();
    ASSERT_TRUE(qt_wait_until([&] { return sim->sim->transport_state().status == "stopped"; }));
    ASSERT_TRUE(controller->is_paused());
    // The deck may show the stop before its answer is back through the link: a question
    // answered after it proves the Stop done before the cable is pulled.
    ASSERT_TRUE(controller->deck()->query(PingCommand{}));
    QSignalSpy retrying(controller.get(), &DeckController::link_retrying);

    link.cut();
    sim->sim->clear_received();
    controller->do_play(); // takes the pause up at once: the play line goes into the silence
    ASSERT_TRUE(qt_wait_until([&] { return !controller->online(); }, 10s));
    ASSERT_TRUE(qt_wait_until([&] { return retrying.count() > 0; }));
    EXPECT_TRUE(retrying.last().at(0).toString().startsWith("Deck 1 did not answer: Play not carried out"))
        << retrying.last().at(0).toString().toStdString();

    link.restore();
    ASSERT_TRUE(sim->sim->wait_for_client_count(0, 5s));
    EXPECT_TRUE(link.program_reset());
    EXPECT_FALSE(sim->sim->received_contains("play"));
    EXPECT_EQ(sim->sim->transport_state().status, "stopped");
    link.accept_again();
    ASSERT_TRUE(qt_wait_until([&] { return controller->online(); }, 10s));
    EXPECT_EQ(sim->sim->transport_state().status, "stopped");
}

} // namespace
