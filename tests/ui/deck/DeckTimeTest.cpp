// The running time is the deck's: whatever moves the deck (this panel, another controller,
// a loop), the time the panel shows stays with the deck's own, whether the deck sends its
// display timecode or has to be asked for its transport info.
#include "ConnectedPanel.h"
#include "DeckClient.h"
#include "LogEntries.h"
#include "QtWaitUntil.h"
#include "SimDeck.h"
#include "TempHome.h"
#include "TestTimeouts.h"
#include "ui/deck/DeckController.h"
#include "ui/deck/DeckPanel.h"
#include "ui/kit/MessageBox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// How far the shown time may be from the deck's. The goal (a frame and 50 ms) is measured
// by the benchmark; here the bound only has to tell a followed deck from one that is not.
constexpr double CLOSE = 0.25;

enum class TimeSource { notifications, polling };

class DeckTimeFixture : public ::testing::Test {
public:
    virtual TimeSource source() const { return TimeSource::notifications; }
    virtual std::string video_format() const { return "1080p25"; }
    virtual std::vector<DeckSimulator::SampleClip> clips() const
    {
        return {{"Intro Loop.mov", "00:01:03:17"}, {"Promo spot.mp4", "00:00:30:00"}, {"short.mov", "00:00:02:00"}};
    }

    void SetUp() override
    {
        MessageBox::reset_for_tests();
        DeckSimOptions options;
        options.display_timecode_notify = source() == TimeSource::notifications;
        options.video_format = video_format();
        sim = std::make_unique<SimDeck>(home.path(), "127.0.0.1", 0, clips(), 2, options);
        deck = std::make_shared<HyperDeck>("127.0.0.1", sim->port(), short_deck_timeouts());
        panel = std::make_unique<DeckPanel>(nullptr, QStringLiteral("Deck 1"), deck, nullptr);
        c().set_waits(short_panel_waits());
        panel->show();
        // The whole session, as the program opens it: notifications asked for, or polling.
        c().open_session(QStringLiteral("1"));
        ASSERT_TRUE(qt_wait_until([&] { return c().online() && c().clips().size() == 3 && c().selected_clip(); }, 10s));
        ASSERT_EQ(c().polling_transport(), source() == TimeSource::polling);
        other = std::make_unique<DeckClient>(sim->port());
        other->read_reply(); // its greeting
    }

    void TearDown() override
    {
        other.reset();
        panel.reset();
        deck->disconnect();
    }

    DeckController& c() { return panel->controller(); }

    // Another controller (or the deck's front panel) acting on the deck.
    void other_sends(const std::string& line)
    {
        other->send(line);
        ASSERT_EQ(other->read_reply(), "200 ok\r\n") << line;
    }

    void play_row(int row, PlayMode mode = PlayMode::single)
    {
        c().set_play_mode(mode);
        c().select_clip(row, false);
        c().do_play();
        ASSERT_TRUE(qt_wait_until([&] { return c().play_start_time().has_value() && c().timeline().deck_timed(); }));
    }

    // Seconds into the clip the deck plays, as the deck counts them now.
    double deck_clip_seconds()
    {
        const auto state = sim->sim->transport_state();
        const auto timeline = c().timeline().seconds_of(state.timecode);
        EXPECT_TRUE(timeline) << state.timecode;
        const auto& clip = c().clips().at(static_cast<size_t>(state.clip_id - 1));
        return timeline.value_or(0) - c().timeline().seconds_of(clip.start).value_or(0);
    }

    double shown_seconds() { return c().clip_elapsed(SteadyClock::now()).value_or(-1); }

    // The shown time stays with the deck's for a while, both being read at once.
    void expect_follows_for(std::chrono::milliseconds window)
    {
        const auto end = SteadyClock::now() + window;
        double worst = 0;
        do {
            const double deck_time = deck_clip_seconds();
            const double shown = shown_seconds();
            worst = std::max(worst, std::abs(shown - deck_time));
            QTest::qWait(20);
        } while (SteadyClock::now() < end);
        EXPECT_LT(worst, CLOSE);
    }

    std::string playing_name()
    {
        const auto row = c().current_playing_clip();
        if (!row)
            return {};
        return c().filtered_clips().at(static_cast<size_t>(*row)).name;
    }

    TempHome home;
    std::unique_ptr<SimDeck> sim;
    std::shared_ptr<HyperDeck> deck;
    std::unique_ptr<DeckPanel> panel;
    std::unique_ptr<DeckClient> other;
};

struct MoveCase {
    const char* label;
    std::function<void(DeckTimeFixture&)> move;
};

class DeckTimeTest : public DeckTimeFixture, public ::testing::WithParamInterface<std::tuple<MoveCase, TimeSource>> {
protected:
    TimeSource source() const override { return std::get<1>(GetParam()); }
};

TEST_P(DeckTimeTest, TheShownTimeStaysWithTheDecks)
{
    std::get<0>(GetParam()).move(*this);
    expect_follows_for(600ms);
}

const MoveCase MOVES[] = {
    {"PanelPlay", [](DeckTimeFixture& f) { f.play_row(0); }},
    {"OtherControllerPlays",
     [](DeckTimeFixture& f) {
         f.other_sends("goto: clip id: 2");
         f.other_sends("play");
         ASSERT_TRUE(
             qt_wait_until([&] { return f.playing_name() == "Promo spot.mp4" && f.c().timeline().deck_timed(); }));
         EXPECT_EQ(f.panel->transport_status->text(), "▶ PLAYING");
     }},
    {"Seek",
     [](DeckTimeFixture& f) {
         f.play_row(0);
         f.other_sends("goto: timecode: 00:00:40:00");
         ASSERT_TRUE(qt_wait_until([&] { return f.shown_seconds() > 39; }));
     }},
    {"SpeedChange",
     [](DeckTimeFixture& f) {
         f.play_row(0);
         f.other_sends("play: speed: 50");
         ASSERT_TRUE(qt_wait_until([&] { return f.c().clip_clock().rate == 0.5; }));
     }},
    {"LoopWraps",
     [](DeckTimeFixture& f) {
         f.play_row(2, PlayMode::loop_clip);
         double most = 0;
         ASSERT_TRUE(qt_wait_until(
             [&] {
                 const double shown = f.shown_seconds();
                 most = std::max(most, shown);
                 return most > 1.5 && shown < 1.0;
             },
             6s));
     }},
    {"LoopAllMovesOn",
     [](DeckTimeFixture& f) {
         f.play_row(2, PlayMode::loop_all);
         ASSERT_TRUE(qt_wait_until([&] { return f.playing_name() == "Intro Loop.mov"; }, 6s));
     }},
};

INSTANTIATE_TEST_SUITE_P(Moves, DeckTimeTest,
                         ::testing::Combine(::testing::ValuesIn(MOVES),
                                            ::testing::Values(TimeSource::notifications, TimeSource::polling)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label)
                                 + (std::get<1>(info.param) == TimeSource::polling ? "_Polled" : "_Notified");
                         });

// A stop from elsewhere ends the play the panel shows; the panel's own Stop pauses it.
TEST_F(DeckTimeFixture, AStopFromElsewhereEndsThePlayShown)
{
    play_row(0);
    other_sends("stop");
    ASSERT_TRUE(qt_wait_until([&] { return !c().play_start_time(); }));
    EXPECT_EQ(panel->transport_status->text(), "STOPPED");
    EXPECT_TRUE(qt_wait_until([&] { return panel->tc_label->text() == "00:00:00:00"; }));
}

// A deck that names a time far past the clip it plays is not followed there: the shown time
// keeps to the clip, and the log says why once, not at every report.
TEST_F(DeckTimeFixture, ATimecodePastTheClipsEndIsNotFollowedAndIsLoggedOnce)
{
    play_row(1); // 30 s, from 00:01:03:17 on the deck's timeline
    c().handle_display_timecode("24:00:26:24", SteadyClock::now());
    c().handle_display_timecode("02:00:00:00", SteadyClock::now());
    EXPECT_LT(shown_seconds(), 5.0);
    const auto messages = log_messages(home.log_text(), "deck 127.0.0.1");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("display timecode '24:00:26:24' past the end of 'Promo spot.mp4'"), std::string::npos)
        << messages[0];
    // Within a second past its end, the time is the deck's: its next clip has begun.
    c().handle_display_timecode("00:01:34:12", SteadyClock::now());
    EXPECT_NEAR(shown_seconds(), 30.8, CLOSE);
}

class DropFrameDeckTest : public DeckTimeFixture {
protected:
    std::string video_format() const override { return "1080p2997"; }
    std::vector<DeckSimulator::SampleClip> clips() const override
    {
        return {{"Intro Loop.mov", "00:01:03;17"}, {"Promo spot.mp4", "00:00:30;00"}, {"short.mov", "00:00:02;00"}};
    }
};

TEST_F(DropFrameDeckTest, TimecodesWithASemicolonAreReadAtTheDecksRate)
{
    EXPECT_EQ(c().clips()[1].start, "00:01:03;17");
    play_row(1);
    // 30 seconds counted drop-frame are 900 frames of 29.97 video.
    EXPECT_NEAR(c().clip_duration_secs(), 900 / (30000.0 / 1001), 1e-6);
    expect_follows_for(600ms);
    EXPECT_TRUE(panel->tc_label->text().startsWith("-00:00:2")) << panel->tc_label->text().toStdString();
}

} // namespace
