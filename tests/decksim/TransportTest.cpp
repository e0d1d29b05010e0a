/*
 * Exercises Transport on made-up times: each call gets its time as an argument, so a minute of
 * play takes no waiting. A test loads clip lengths, acts, and then applies the due events with
 * step before reading the state with view. next_event tells when the next step is due and has no
 * value when nothing is moving. Clips lie end to end on one timeline of frames counted from 0,
 * with clip ids from 1.
 */
#include "Transport.h"

#include <gtest/gtest.h>

#include <functional>

using decksim::Transport;
using decksim::TransportStatus;
using namespace std::chrono_literals;
using Clock = Transport::Clock;

namespace {

// Three clips of two seconds (50 frames) each: starts at 0, 50 and 100.
const std::vector<std::int64_t> kClips{50, 50, 50};

// The cast is needed because seconds held in a double do not convert to the clock's ticks by
// themselves; what is below one tick is cut off.
Clock::time_point at(Clock::time_point t0, double seconds)
{
    return t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Applies every event due by `now`, as the deck's timer would.
decksim::TransportView run_until(Transport& t, Clock::time_point now)
{
    // One call to step applies one event, so the loop runs until none is due. Calling view without
    // it could miss a stop or a wrap that was due earlier.
    while (t.step(now)) { }
    return t.view(now);
}

// act is called with the start time and may add offsets to it; elapsed is in real seconds from
// that same start, before time_scale applies.
struct Scenario {
    const char* name;
    double time_scale;
    std::function<void(Transport&, Clock::time_point)> act;
    double elapsed;
    TransportStatus status;
    std::int64_t frame;
    int clip_id;
};

std::ostream& operator<<(std::ostream& os, const Scenario& s)
{
    return os << s.name;
}

class TransportScenario : public ::testing::TestWithParam<Scenario> { };

} // namespace

TEST_P(TransportScenario, EndsWhereExpected)
{
    const auto& s = GetParam();
    Transport t(s.time_scale);
    const auto t0 = Clock::now();
    t.load(kClips, t0);
    s.act(t, t0);
    const auto v = run_until(t, at(t0, s.elapsed));
    // Compared as text so that a failure shows the status names.
    EXPECT_EQ(decksim::to_string(v.status), decksim::to_string(s.status));
    EXPECT_EQ(v.frame, s.frame);
    EXPECT_EQ(v.clip_id, s.clip_id);
}

// Frames follow from 25 a second times speed and scale, rounded down: half speed for 1 s gives
// 12.5, so frame 12. A stop at an end rests on the last frame, not one past it, hence 49 and 149.
// The loop case plays 6.4 × 25 = 160 frames and wraps at 150 to frame 10.
INSTANTIATE_TEST_SUITE_P(
    Playback, TransportScenario,
    ::testing::Values(
        Scenario{"TimeScaleSpeedsUpPlay", 2.0, [](Transport& t, auto t0) { t.play(false, false, 100, t0); }, 0.5,
                 TransportStatus::play, 25, 1},
        Scenario{"HalfSpeed", 1.0, [](Transport& t, auto t0) { t.play(false, false, 50, t0); }, 1.0,
                 TransportStatus::play, 12, 1},
        Scenario{"SingleClipStopsOnItsLastFrame", 1.0, [](Transport& t, auto t0) { t.play(true, false, 100, t0); }, 3.0,
                 TransportStatus::stopped, 49, 1},
        Scenario{"PlayThroughStopsAfterLastClip", 1.0, [](Transport& t, auto t0) { t.play(false, false, 100, t0); },
                 10.0, TransportStatus::stopped, 149, 3},
        Scenario{"LoopWrapsToTimelineStart", 1.0, [](Transport& t, auto t0) { t.play(false, true, 100, t0); }, 6.4,
                 TransportStatus::play, 10, 1},
        Scenario{"SingleClipLoopStaysInItsClip", 1.0,
                 [](Transport& t, auto t0) {
                     // 60 frames from 50 would reach 110; wrapping at the clip's end, 100, back to
                     // 50 gives 60.
                     t.seek(50, t0);
                     t.play(true, true, 100, t0);
                 },
                 2.4, TransportStatus::play, 60, 2},
        Scenario{"PlayJumpsIntoRangeAndStopsAtOut", 1.0,
                 [](Transport& t, auto t0) {
                     // The out point is exclusive: play starts at 30 and stops on 79, the last
                     // frame before 80.
                     t.set_range(30, 80, t0);
                     t.play(false, false, 100, t0);
                 },
                 10.0, TransportStatus::stopped, 79, 2},
        Scenario{"LoopStaysWithinRange", 1.0,
                 [](Transport& t, auto t0) {
                     // From 30, 60 frames would reach 90; wrapping at 80 back to 30 gives 40.
                     t.set_range(30, 80, t0);
                     t.play(false, true, 100, t0);
                 },
                 2.4, TransportStatus::play, 40, 1},
        Scenario{"ReversePlayStopsAtFirstFrame", 1.0,
                 [](Transport& t, auto t0) {
                     // Reverse play needs 3 s for 75 frames, so by 4 s it has stopped at 0.
                     t.seek(75, t0);
                     t.play(false, false, -100, t0);
                 },
                 4.0, TransportStatus::stopped, 0, 1},
        Scenario{"ShuttleRunsToTimelineEnd", 1.0, [](Transport& t, auto t0) { t.shuttle(400, t0); }, 10.0,
                 TransportStatus::stopped, 149, 3},
        Scenario{"StopHoldsPosition", 1.0,
                 [](Transport& t, auto t0) {
                     t.play(false, false, 100, t0);
                     t.stop(at(t0, 1.0));
                 },
                 5.0, TransportStatus::stopped, 25, 1},
        Scenario{"SeekWhilePlayingKeepsPlaying", 1.0,
                 [](Transport& t, auto t0) {
                     t.play(false, false, 100, t0);
                     // The 5 frames played before the seek do not count: 100 plus 0.8 s × 25 gives
                     // 120.
                     t.seek(100, at(t0, 0.2));
                 },
                 1.0, TransportStatus::play, 120, 3},
        Scenario{"SingleClipFollowsSeekToAnotherClip", 1.0,
                 [](Transport& t, auto t0) {
                     t.play(true, false, 100, t0);
                     // The clip to stop in is the one sought to, so play ends on 99 and not on 49.
                     t.seek(50, at(t0, 0.1));
                 },
                 5.0, TransportStatus::stopped, 99, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Transport, LateWakeUpStillSeesEveryClipChangeInOrder)
{
    Transport t(1.0);
    const auto t0 = Clock::now();
    t.load(kClips, t0);
    t.play(false, false, 100, t0);

    // Nobody looked for a minute; each event must still come out on its own, at its own time.
    const auto late = at(t0, 60.0);
    std::vector<std::pair<double, int>> seen;
    std::vector<TransportStatus> statuses;
    while (const auto when = t.next_event()) {
        ASSERT_LE(*when, late);
        // All three events are due by now, yet each step may take one alone, or the list below
        // comes up short.
        ASSERT_TRUE(t.step(late));
        // Viewed at the event's own time; at the late time the state would not be the one the
        // event led to.
        const auto v = t.view(*when);
        seen.emplace_back(std::chrono::duration<double>(*when - t0).count(), v.clip_id);
        statuses.push_back(v.status);
    }
    // Two clip changes and the stop at the end of the timeline, 2 s apart.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NEAR(seen[0].first, 2.0, 1e-6);
    EXPECT_EQ(seen[0].second, 2);
    EXPECT_NEAR(seen[1].first, 4.0, 1e-6);
    EXPECT_EQ(seen[1].second, 3);
    EXPECT_NEAR(seen[2].first, 6.0, 1e-6);
    EXPECT_EQ(statuses, (std::vector{TransportStatus::play, TransportStatus::play, TransportStatus::stopped}));
}

// The deck sleeps until next_event, so a stopped deck, an empty timeline, speed 0 and recording
// must give no time to wake for.
TEST(Transport, NothingToWakeForUnlessMoving)
{
    Transport t(1.0);
    const auto t0 = Clock::now();
    EXPECT_FALSE(t.next_event().has_value());
    t.play(false, false, 100, t0); // empty timeline
    EXPECT_FALSE(t.next_event().has_value());
    t.load(kClips, t0);
    t.play(false, false, 0, t0);
    EXPECT_FALSE(t.next_event().has_value());
    t.play(false, false, 100, t0);
    EXPECT_TRUE(t.next_event().has_value());
    t.record(t0);
    EXPECT_FALSE(t.next_event().has_value());
}

TEST(Transport, RescanKeepsPositionWithinShorterTimeline)
{
    Transport t(1.0);
    const auto t0 = Clock::now();
    t.load(kClips, t0);
    t.seek(140, t0);
    t.load({50, 50}, t0);
    const auto v = t.view(t0);
    // Frame 140 is past the new end at 100, so the position moves to the last frame, 99.
    EXPECT_EQ(v.frame, 99);
    EXPECT_EQ(v.clip_id, 2);

    t.play(false, false, 100, t0);
    t.load({}, t0);
    EXPECT_EQ(t.view(t0).status, TransportStatus::stopped);
    // Clip id 0 stands for no clip, as ids start at 1.
    EXPECT_EQ(t.view(t0).clip_id, 0);
}

TEST(Transport, SlotChangeStopsAndGoesToFirstFrame)
{
    Transport t(1.0);
    const auto t0 = Clock::now();
    t.load(kClips, t0);
    // Range, position and a running play are all set first, so that each has something to lose
    // when the slot changes.
    t.set_range(10, 20, t0);
    t.seek(120, t0);
    t.play(true, true, 100, t0);
    t.select_slot(2, {25}, t0);
    const auto v = t.view(t0);
    EXPECT_EQ(v.status, TransportStatus::stopped);
    EXPECT_EQ(v.slot_id, 2);
    EXPECT_EQ(v.frame, 0);
    EXPECT_EQ(v.clip_id, 1);
    EXPECT_FALSE(t.range().has_value());
}
