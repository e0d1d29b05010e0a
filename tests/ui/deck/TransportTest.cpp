/*
 * Drives a deck panel's transport buttons and controller against a simulated deck, then checks
 * both ends: the lines the deck received, and the status, row colours and host state on this side.
 * Commands arrive some time after the press, so tests wait for a line before they judge it. To
 * show that nothing was sent, they read the lines received ahead of a sentinel.
 */
#include "PanelFixture.h"
#include "ui/deck/PanelLooks.h"
#include "ui/deck/TransportSection.h"

#include <QLabel>
#include <QPushButton>

using namespace std::chrono_literals;

namespace {

class TransportTest : public PanelFixture { };

TEST_F(TransportTest, PlayCuesThenPlaysOnceAfterTheSettleTime)
{
    QTest::mouseClick(panel->transport->play_btn, Qt::LeftButton);
    // The play is the later of the two lines, so once it has arrived the cue's time can be looked
    // up as well.
    ASSERT_TRUE(sim->wait_received("play: single clip: true"));
    auto cue = received_at("goto: clip id: 1");
    auto play = received_at("play: single clip: true");
    ASSERT_TRUE(cue && play);
    // Measured where the deck receives the lines, so delivery jitter may take a little off.
    EXPECT_GE(*play - *cue, 135ms);
    EXPECT_EQ(panel->transport_status->text(), "▶ PLAYING");
    EXPECT_EQ(panel->controller().current_playing_clip(), 0);
    EXPECT_EQ(panel->clip_model->fill(0), ClipListModel::Playing);
    EXPECT_EQ(host.playing, "Deck 1");
    // 63.68 s is 1 min 3 s and 17 frames at 25 frames a second.
    EXPECT_DOUBLE_EQ(panel->controller().clip_duration_secs(), 63.68);
}

// A row clicked while a clip plays is only marked as the next to play, beside the one on air.
TEST_F(TransportTest, ARowClickedWhilePlayingIsMarkedNextAndTheDeckPlaysOn)
{
    QTest::mouseClick(panel->transport->play_btn, Qt::LeftButton);
    ASSERT_TRUE(play_started(panel->controller()));
    // The play line must be in before the record is cleared; arriving later, it would count as
    // something the click had sent.
    ASSERT_TRUE(sim->wait_received("play: single clip: true"));
    sim->sim->clear_received();
    panel->controller().select_clip(2, true);
    EXPECT_EQ(panel->clip_model->fill(0), ClipListModel::Playing);
    EXPECT_EQ(panel->clip_model->fill(2), ClipListModel::Next);
    EXPECT_TRUE(panel->on_air_shown());
    EXPECT_EQ(lines_before_sentinel(), std::vector<std::string>{});
}

struct ModeCase {
    const char* label;
    // Each press moves one mode on. There are three modes, so three presses are back at the first.
    int presses;
    const char* speed;
    const char* command;
    const char* button;
};

class PlayModeTest : public TransportTest, public ::testing::WithParamInterface<ModeCase> { };

TEST_P(PlayModeTest, SendsTheModesCommand)
{
    for (int i = 0; i < GetParam().presses; ++i)
        QTest::mouseClick(panel->transport->play_mode_btn, Qt::LeftButton);
    EXPECT_EQ(panel->transport->play_mode_btn->text(), QString::fromUtf8(GetParam().button));
    panel->controller().set_speed(speed_of_label(QString::fromUtf8(GetParam().speed)));
    panel->controller().do_play();
    EXPECT_TRUE(sim->wait_received(GetParam().command));
    // The play must also be the last line received, with no further command after it.
    EXPECT_EQ(received_lines().back(), GetParam().command);
}

// The command names only what differs from a plain play: no speed at 1×, and no "single clip" when
// the loop runs over all clips.
INSTANTIATE_TEST_SUITE_P(
    Modes, PlayModeTest,
    ::testing::Values(ModeCase{"OnceNormal", 0, "1×", "play: single clip: true", "▶ Play Once"},
                      ModeCase{"LoopClipHalf", 1, "½×", "play: loop: true single clip: true speed: 50", "🔂 Loop Clip"},
                      ModeCase{"LoopAllDouble", 2, "2×", "play: loop: true speed: 200", "🔁 Loop All"},
                      ModeCase{"BackToOnceQuarter", 3, "¼×", "play: single clip: true speed: 25", "▶ Play Once"}),
    [](const auto& info) { return std::string(info.param.label); });

// The first stop is a pause. The start time and the host's playing entry go, but the current clip
// stays, and that lets the next play go on from where the deck stands instead of cueing the clip
// from its start.
TEST_F(TransportTest, StopPausesAndPlayResumesWithoutACue)
{
    panel->controller().do_play();
    ASSERT_TRUE(play_started(panel->controller()));
    panel->controller().stop();
    EXPECT_EQ(panel->transport_status->text(), "⏸ PAUSED");
    EXPECT_FALSE(panel->controller().play_start_time());
    EXPECT_EQ(panel->controller().current_playing_clip(), 0);
    EXPECT_FALSE(host.playing);
    // The deck's own "stopped" answer to the Stop keeps the pause on screen.
    ASSERT_TRUE(qt_wait_until([&] { return !panel->controller().user_stopped(); }));
    EXPECT_EQ(panel->transport_status->text(), "⏸ PAUSED");

    // Drops the first play's cue, which would otherwise be found by the check for "goto" below.
    sim->sim->clear_received();
    panel->controller().do_play();
    EXPECT_TRUE(sim->wait_received("play: single clip: true"));
    EXPECT_FALSE(sim->sim->received_contains("goto"));
    EXPECT_TRUE(panel->controller().play_start_time());
    EXPECT_EQ(host.playing, "Deck 1");
}

// A second stop gives up the paused clip: its row goes back to merely selected, and the next play
// has to cue again.
TEST_F(TransportTest, SecondStopStopsAndClearsTheRow)
{
    panel->controller().do_play();
    ASSERT_TRUE(play_started(panel->controller()));
    panel->controller().stop();
    panel->controller().stop();
    EXPECT_EQ(panel->transport_status->text(), "STOPPED");
    EXPECT_FALSE(panel->controller().current_playing_clip());
    EXPECT_EQ(panel->clip_model->fill(0), ClipListModel::Selected);
    sim->sim->clear_received();
    panel->controller().do_play();
    EXPECT_TRUE(sim->wait_received("goto: clip id: 1"));
}

TEST_F(TransportTest, PlayWithoutASelectionDoesNothing)
{
    // An empty list leaves no clip selected.
    panel->controller().render_clips({});
    panel->controller().do_play();
    EXPECT_FALSE(panel->controller().play_pending()); // no cue started, so no play to come
    EXPECT_TRUE(lines_before_sentinel().empty());
    EXPECT_EQ(panel->transport_status->text(), "STOPPED");
}

TEST_F(TransportTest, NotifiedStatusesShowInAnyCase)
{
    struct Case {
        const char* status;
        const char* text;
    };
    for (auto c :
         {Case{"PlAy", "▶ PLAYING"}, Case{"record", "⏺ RECORDING"}, Case{"Forward", "▶▶ F FWD"},
          Case{"rewind", "◀◀ REW"}, Case{"jog", "JOG"}, Case{"SHUTTLE", "SHUTTLE"}, Case{"preview", "PREVIEW"}}) {
        panel->controller().handle_transport_info(transport_info_of({{"status", c.status}}));
        EXPECT_EQ(panel->transport_status->text(), QString::fromUtf8(c.text)) << c.status;
    }
    // An unknown status and a message without one both leave the text alone, so it still shows the
    // last entry of the loop above.
    panel->controller().handle_transport_info(transport_info_of({{"status", "mystery"}}));
    panel->controller().handle_transport_info(transport_info_of({{"clip id", "3"}}));
    EXPECT_EQ(panel->transport_status->text(), "PREVIEW");
}

TEST_F(TransportTest, SkipMovesTheListAndTheDeck)
{
    panel->controller().do_next();
    EXPECT_EQ(panel->controller().selected_clip_index(), 1);
    EXPECT_TRUE(sim->wait_received("goto: clip id: 2"));
    panel->controller().do_prev();
    EXPECT_EQ(panel->controller().selected_clip_index(), 0);
    EXPECT_TRUE(sim->wait_received("goto: clip id: 1"));
}

TEST_F(TransportTest, ShuttleShowsItsDirection)
{
    QTest::mouseClick(panel->transport->rew_btn, Qt::LeftButton);
    EXPECT_EQ(panel->transport_status->text(), "◀◀ REW");
    QTest::mouseClick(panel->transport->ffwd_btn, Qt::LeftButton);
    EXPECT_EQ(panel->transport_status->text(), "▶▶ F FWD");
    // The forward shuttle was sent second. Once it is in, the rewind line must be there too and
    // needs no wait of its own.
    EXPECT_TRUE(sim->wait_received("shuttle: speed: 200"));
    EXPECT_TRUE(sim->sim->received_contains("shuttle: speed: -200"));
}

TEST_F(TransportTest, RecordAsksFirst)
{
    // The answer is set before the click because the question is answered during it. A No must
    // leave both the deck and the status untouched.
    MessageBox::set_next_answer(MessageBox::No);
    QTest::mouseClick(panel->transport->rec_btn, Qt::LeftButton);
    ASSERT_TRUE(MessageBox::last_shown());
    EXPECT_EQ(MessageBox::last_shown()->title, "Record");
    EXPECT_EQ(MessageBox::last_shown()->text, "Start recording on Deck 1?");
    EXPECT_TRUE(lines_before_sentinel().empty());
    EXPECT_EQ(panel->transport_status->text(), "STOPPED");

    MessageBox::set_next_answer(MessageBox::Yes);
    QTest::mouseClick(panel->transport->rec_btn, Qt::LeftButton);
    EXPECT_TRUE(sim->wait_received("record"));
    EXPECT_EQ(panel->transport_status->text(), "⏺ RECORDING");
}

// In a right-to-left layout a button puts its icon to the right of its text, which is how the
// forward-pointing buttons are told apart here.
TEST_F(TransportTest, IconsSitOnTheirSides)
{
    EXPECT_FALSE(panel->transport->play_btn->icon().isNull());
    EXPECT_EQ(panel->transport->next_btn->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(panel->transport->ffwd_btn->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(panel->transport->prev_btn->layoutDirection(), Qt::LeftToRight);
}

// Short clips that the simulator runs out quickly.
class ClipEndTest : public PanelFixture {
    std::vector<DeckSimulator::SampleClip> clips() override
    {
        return {{"A.mov", "00:00:02:00"}, {"B.mov", "00:00:02:00"}, {"C.mov", "00:00:02:00"}};
    }
    // Runs the simulated deck at four times the pace, which keeps the end of a 2 s clip well
    // within the 5 s wait below.
    double time_scale() override { return 4.0; }
};

TEST_F(ClipEndTest, AClipThatRunsOutEndsThePlay)
{
    panel->controller().do_play();
    ASSERT_TRUE(play_started(panel->controller()));
    ASSERT_EQ(host.playing, "Deck 1");
    // Nothing here presses stop: the start time can only go because the panel learns that the deck
    // has finished. The play was seen to start first, or this wait would be over at once.
    ASSERT_TRUE(qt_wait_until([&] { return !panel->controller().play_start_time(); }, 5s));
    EXPECT_EQ(panel->transport_status->text(), "STOPPED");
    EXPECT_FALSE(panel->controller().current_playing_clip());
    EXPECT_EQ(panel->clip_model->fill(0), ClipListModel::Selected);
    EXPECT_FALSE(host.playing);
    // Waited for, since the label need not change at the same moment as the controller's state.
    EXPECT_TRUE(qt_wait_until([&] { return panel->tc_label->text() == "00:00:00:00"; }));
}

} // namespace
