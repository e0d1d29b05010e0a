/*
 * Drives PlayState through operator presses and deck reports, and checks both the phase it ends in
 * and the Follow it returns, which tells the caller what to change on the panel and in the queue.
 * Most cases are table rows: one function brings the state to a starting point, a second makes the
 * single step under test. What a Stop or a "stopped" means depends on what came before it, so the
 * order of calls in each setup matters.
 */
#include "ui/deck/PlayState.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {

using Phase = PlayState::Phase;
using Follow = PlayState::Follow;
// One fixed instant serves every timed call, so no result depends on how long the tests take to
// run.
const auto AT = DeckTimeline::Clock::now();

void deck_says(PlayState& s, const char* status)
{
    s.report(transport_info_of({{"status", status}}), AT);
}

// A play of ours on a deck that has said it plays.
void playing(PlayState& s)
{
    // The deck's "play" makes this a moving deck, so a Stop that follows has an answer to wait for
    // and goes to stopping rather than straight to paused.
    deck_says(s, "play");
    s.play_now(1.0);
    s.play_sent(PlayMode::single);
}

// A play timed by the panel on a deck whose last word was "stopped", with no move of ours
// unreported: no "stopped" is coming for a Stop.
void playing_on_a_still_deck(PlayState& s)
{
    deck_says(s, "stopped");
    s.play_now(1.0);
}

// Only the look is set. The other fields keep their defaults, so comparing against this also
// proves that a step asks for nothing else.
Follow shown(TransportShown look)
{
    Follow f;
    f.shown = look;
    return f;
}

// A pause passes false for clear_row, because its clip keeps the row for a resume; an end passes
// true. An empty look leaves the shown status alone, as when the next queue entry is due.
Follow off_air(bool clear_row, std::optional<TransportShown> look)
{
    Follow f;
    f.highlight = true;
    f.clear_row = clear_row;
    f.on_air = false;
    f.shown = look;
    return f;
}

struct PlayCase {
    const char* name;
    // Brings a fresh PlayState to the starting point; what its calls return is not checked.
    std::function<void(PlayState&)> before;
    std::function<Follow(PlayState&)> act;
    Phase phase;
    bool paused;
    Follow follows;
};

class PlayStateTest : public ::testing::TestWithParam<PlayCase> { };

TEST_P(PlayStateTest, TakesThePressOrReport)
{
    const PlayCase& c = GetParam();
    PlayState s;
    c.before(s);
    const Follow got = c.act(s);
    EXPECT_EQ(s.phase(), c.phase);
    EXPECT_EQ(s.paused(), c.paused);
    // A start time exists exactly while the phase is playing: pausing, stopping, cueing or going
    // idle must not leave one behind.
    EXPECT_EQ(s.started_at().has_value(), c.phase == Phase::playing);
    EXPECT_EQ(got.highlight, c.follows.highlight);
    EXPECT_EQ(got.shown, c.follows.shown);
    EXPECT_EQ(got.on_air, c.follows.on_air);
    EXPECT_EQ(got.clear_row, c.follows.clear_row);
    EXPECT_EQ(got.queue_next, c.follows.queue_next);
}

const auto stop = [](PlayState& s) { return s.stop(AT); };
// Builds a step that delivers "stopped" under the given circumstances. The flags are captured by
// copy because the returned function is kept in the case table and runs after this call has ended.
auto stopped(bool queue_playing, bool polled = false, bool changed = true)
{
    return [=](PlayState& s) { return s.status_report(transport_info_of({{"status", "stopped"}}), changed, polled, queue_playing); };
}

// What separates stopping from paused or idle is whether the deck still owes a "stopped". The
// paused flag is separate from the phase: it is already true while a Stop of our own play waits
// for its answer.
INSTANTIATE_TEST_SUITE_P(
    Presses, PlayStateTest,
    ::testing::Values(
        // A Stop to a moving deck waits for its "stopped", already showing the pause.
        PlayCase{"stop_on_air_waits_for_the_deck", playing, stop, Phase::stopping, true,
                 off_air(false, TransportShown::paused)},
        PlayCase{"stop_on_a_still_deck_pauses_at_once", playing_on_a_still_deck, stop, Phase::paused, true,
                 off_air(false, TransportShown::paused)},
        PlayCase{"stop_when_idle_clears_the_row", [](PlayState& s) { deck_says(s, "stopped"); }, stop, Phase::idle,
                 false, off_air(true, TransportShown::stopped)},
        // A wind of ours the deck has not reported yet: its "stopped" is still to come.
        PlayCase{"stop_after_an_unreported_wind_waits",
                 [](PlayState& s) {
                     deck_says(s, "stopped");
                     // The last word from the deck is still "stopped", but this move makes another
                     // one due, so the Stop has to wait. Nothing of ours was playing, hence no
                     // pause.
                     s.moved();
                 },
                 stop, Phase::stopping, false, off_air(true, TransportShown::stopped)},
        PlayCase{"play_goes_on_air", [](PlayState&) {}, [](PlayState& s) { return s.play_now(2.0); }, Phase::playing,
                 false, Follow{.highlight = true, .shown = TransportShown::playing, .on_air = true}},
        PlayCase{"resume_takes_a_pause_up",
                 [](PlayState& s) {
                     // On a still deck the Stop reaches paused at once, so the resume can be
                     // tested without a report in between.
                     playing_on_a_still_deck(s);
                     s.stop(AT);
                 },
                 [](PlayState& s) { return s.resume(3.0, AT).value_or(Follow{}); }, Phase::playing, false,
                 Follow{.highlight = true, .shown = TransportShown::playing, .on_air = true}},
        PlayCase{"resume_with_nothing_paused_does_nothing", [](PlayState&) {},
                 [](PlayState& s) { return s.resume(3.0, AT).value_or(Follow{}); }, Phase::idle, false, Follow{}}),
    [](const auto& info) { return std::string(info.param.name); });

// The same "stopped" reads differently by phase. After our Stop it confirms the pause or idle,
// even with the queue playing; during a play it is the clip's end, and only then may it set
// queue_next. "Record" is recognised despite its capital, while an unknown word such as "warp"
// changes neither phase nor look.
INSTANTIATE_TEST_SUITE_P(
    Reports, PlayStateTest,
    ::testing::Values(
        // The answer to our own Stop: the pause holds its clip and the queue stays where it is.
        PlayCase{"stopped_answers_our_stop",
                 [](PlayState& s) {
                     playing(s);
                     s.stop(AT);
                 },
                 stopped(true), Phase::paused, true, shown(TransportShown::paused)},
        PlayCase{"stopped_answers_a_stop_from_idle",
                 [](PlayState& s) {
                     // The deck plays, but no play_now was made, so there is no play of ours to
                     // pause and the answer ends in idle.
                     deck_says(s, "play");
                     s.stop(AT);
                 },
                 stopped(false), Phase::idle, false, shown(TransportShown::stopped)},
        // The clip ended by itself: off air, and the queue's next entry is due.
        PlayCase{"stopped_ends_a_queue_entry", playing, stopped(true), Phase::idle, false,
                 [] {
                     Follow f = off_air(true, std::nullopt);
                     f.queue_next = true;
                     return f;
                 }()},
        PlayCase{"stopped_ends_a_play", playing, stopped(false), Phase::idle, false,
                 off_air(true, TransportShown::stopped)},
        PlayCase{"stopped_while_idle_only_says_so", [](PlayState&) {}, stopped(true), Phase::idle, false,
                 shown(TransportShown::stopped)},
        // A polled answer repeats its status: unchanged, it is no news.
        PlayCase{"polled_unchanged_status_is_no_news", playing, stopped(false, true, false), Phase::playing, false,
                 Follow{}},
        PlayCase{"record_is_shown", [](PlayState&) {},
                 [](PlayState& s) { return s.status_report(transport_info_of({{"status", "Record"}}), true, false, false); }, Phase::idle,
                 false, shown(TransportShown::recording)},
        PlayCase{"unknown_status_shows_nothing", playing,
                 [](PlayState& s) { return s.status_report(transport_info_of({{"status", "warp"}}), true, false, false); },
                 Phase::playing, false, Follow{}}),
    [](const auto& info) { return std::string(info.param.name); });

// A start from a pause or a stop: the pause is over while the cue is under way, and a start
// that comes to nothing leaves the deck idle; a start while on air keeps the play on air.
struct StartCase {
    const char* name;
    std::function<void(PlayState&)> before;
    // The phase expected right after start_pending; the next field is the phase once that start
    // has been dropped.
    Phase cueing;
    Phase dropped;
};

class PlayStartTest : public ::testing::TestWithParam<StartCase> { };

// The pause must be gone as soon as the start is pending, otherwise a dropped start could fall
// back into it and offer a resume.
TEST_P(PlayStartTest, StartAndDrop)
{
    const StartCase& c = GetParam();
    PlayState s;
    c.before(s);
    s.start_pending();
    EXPECT_EQ(s.phase(), c.cueing);
    EXPECT_FALSE(s.paused());
    s.start_dropped();
    EXPECT_EQ(s.phase(), c.dropped);
}

INSTANTIATE_TEST_SUITE_P(Starts, PlayStartTest,
                         ::testing::Values(StartCase{"from_idle", [](PlayState&) {}, Phase::cueing, Phase::idle},
                                           StartCase{"from_a_pause",
                                                     [](PlayState& s) {
                                                         playing_on_a_still_deck(s);
                                                         s.stop(AT);
                                                     },
                                                     Phase::cueing, Phase::idle},
                                           StartCase{"from_a_stop_unanswered",
                                                     [](PlayState& s) {
                                                         // The deck's "stopped" is still outstanding here.
                                                         // The new start takes over from the stopping phase
                                                         // without waiting for it.
                                                         playing(s);
                                                         s.stop(AT);
                                                     },
                                                     Phase::cueing, Phase::idle},
                                           StartCase{"while_on_air", playing, Phase::playing, Phase::playing}),
                         [](const auto& info) { return std::string(info.param.name); });

// Browsing gives up the pause while the Stop is still unanswered. The late "stopped" must then end
// in idle; without the browsing the same answer would end in paused, as in
// stopped_answers_our_stop.
TEST(PlayState, BrowsingDuringAStopLeavesNoPauseToResume)
{
    PlayState s;
    playing(s);
    s.stop(AT);
    ASSERT_TRUE(s.paused());
    s.browsed();
    EXPECT_FALSE(s.paused());
    s.status_report(transport_info_of({{"status", "stopped"}}), true, false, false);
    EXPECT_EQ(s.phase(), Phase::idle);
}

// The deck counts as timing a clip only if that clip is the one given to time_clip and a timecode
// has arrived. Another name fails even with a timecode present, and forget withdraws it for the
// right name too.
TEST(PlayState, TheDeckTimesOnlyTheClipOnAirOnceItsTimeCame)
{
    PlayState s;
    playing(s);
    s.time_clip("Intro.mov", 10, 0.0, 10.0, 0, 100, AT);
    EXPECT_FALSE(s.deck_times("Intro.mov")) << "no timecode from the deck yet";
    ASSERT_TRUE(s.timecode("00:00:02:00", AT));
    EXPECT_TRUE(s.deck_times("Intro.mov"));
    EXPECT_FALSE(s.deck_times("Promo.mov"));
    EXPECT_EQ(s.deck_timecode(), "00:00:02:00");
    s.forget();
    EXPECT_FALSE(s.deck_times("Intro.mov"));
}

} // namespace
