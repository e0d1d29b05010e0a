#include "ui/deck/DeckTimeline.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using Clock = DeckTimeline::Clock;
using std::chrono::milliseconds;

const Clock::time_point T0 = Clock::time_point(std::chrono::hours(1));

Clock::time_point at(int ms)
{
    return T0 + milliseconds(ms);
}

TEST(DeckTimeline, OwnReckoningRunsAtThePanelsSpeedUntilTheDeckReports)
{
    DeckTimeline timeline;
    timeline.time_clip(10.0, std::nullopt, 0, 200, at(0));
    EXPECT_DOUBLE_EQ(*timeline.elapsed_at(at(1500)), 3.0);
    EXPECT_FALSE(timeline.deck_timed());

    // The deck's display timecode is the timeline's: 00:00:14:00 is 4 s into a clip at 10 s.
    timeline.timecode("00:00:14:00", at(1500));
    EXPECT_TRUE(timeline.deck_timed());
    EXPECT_DOUBLE_EQ(*timeline.elapsed_at(at(1500)), 4.0);
    EXPECT_DOUBLE_EQ(*timeline.elapsed_at(at(2000)), 5.0);
}

TEST(DeckTimeline, InterpolatesBetweenSparseReportsAndSnapsToEach)
{
    DeckTimeline timeline;
    timeline.report(transport_info_of({{"status", "play"}, {"speed", "100"}}), at(0));
    timeline.time_clip(0.0, std::nullopt, 0, 100, at(0));
    timeline.timecode("00:00:01:00", at(1000));
    // Between two reports a quarter of a second apart the time moves on smoothly.
    EXPECT_DOUBLE_EQ(*timeline.elapsed_at(at(1100)), 1.1);
    EXPECT_DOUBLE_EQ(*timeline.elapsed_at(at(1240)), 1.24);
    // A deck that jumped back (a seek, a loop wrapping) is followed at once.
    timeline.timecode("00:00:00:05", at(1250));
    EXPECT_DOUBLE_EQ(*timeline.elapsed_at(at(1250)), 0.2);
}

// The pace the clock runs at follows what the deck says it does.
struct PaceCase {
    const char* label;
    ReplyFields report;
    double seconds_after_one; // elapsed one second after the report, from 5 s
};

class DeckTimelinePace : public ::testing::TestWithParam<PaceCase> { };

TEST_P(DeckTimelinePace, FollowsTheDeck)
{
    DeckTimeline timeline;
    timeline.time_clip(0.0, std::nullopt, 5.0, 100, at(0));
    timeline.report(transport_info_of(GetParam().report), at(0));
    EXPECT_DOUBLE_EQ(*timeline.elapsed_at(at(1000)), GetParam().seconds_after_one);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, DeckTimelinePace,
    ::testing::Values(PaceCase{"Play", {{"status", "play"}, {"speed", "100"}}, 6.0},
                      PaceCase{"HalfSpeed", {{"status", "play"}, {"speed", "50"}}, 5.5},
                      PaceCase{"SpeedAlone", {{"speed", "400"}}, 9.0},
                      PaceCase{"ShuttleBack", {{"status", "shuttle"}, {"speed", "-200"}}, 3.0},
                      PaceCase{"Stopped", {{"status", "stopped"}, {"speed", "0"}}, 5.0},
                      PaceCase{"Preview", {{"status", "preview"}}, 5.0},
                      PaceCase{"SpeedZeroWhilePlayingIsThePanels", {{"status", "play"}, {"speed", "0"}}, 6.0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(DeckTimeline, AStopFromBeforeThePanelsPlayDoesNotHoldItsClock)
{
    DeckTimeline timeline;
    timeline.report(transport_info_of({{"status", "stopped"}, {"speed", "0"}}), at(0));
    timeline.time_clip(0.0, std::nullopt, 0, 100, at(0));
    EXPECT_DOUBLE_EQ(*timeline.elapsed_at(at(1000)), 1.0);
    // A pause and a resume: the clock stands, then goes on from where it stood.
    timeline.set_running(false, at(1000));
    timeline.report(transport_info_of({{"status", "stopped"}}), at(1100));
    EXPECT_DOUBLE_EQ(*timeline.elapsed_at(at(3000)), 1.0);
    timeline.set_running(true, at(3000));
    EXPECT_DOUBLE_EQ(*timeline.elapsed_at(at(3500)), 1.5);
}

TEST(DeckTimeline, ReportsTellWhatChanged)
{
    DeckTimeline timeline;
    auto change = timeline.report(transport_info_of({{"status", "play"}, {"speed", "100"}, {"clip id", "2"}}), at(0));
    EXPECT_TRUE(change.status && change.speed && change.clip);
    change = timeline.report(transport_info_of({{"status", "play"}, {"speed", "100"}, {"clip id", "2"}}), at(200));
    EXPECT_FALSE(change.status || change.speed || change.clip);
    change = timeline.report(transport_info_of({{"clip id", "3"}}), at(400));
    EXPECT_TRUE(change.clip);
    EXPECT_FALSE(change.status || change.speed);
    EXPECT_EQ(timeline.clip_id(), 3);
    EXPECT_EQ(timeline.status(), TransportStatus::play);
}

TEST(DeckTimeline, NothingIsTimedUntilAClipIs)
{
    DeckTimeline timeline;
    timeline.timecode("00:00:05:00", at(0));
    EXPECT_FALSE(timeline.elapsed_at(at(0)));
    EXPECT_EQ(timeline.clock(), ClipClock{});
    timeline.time_clip(std::nullopt, std::nullopt, 0, 100, at(0));
    // Without a start the timeline's own time is the clip's.
    timeline.timecode("00:00:05:00", at(0));
    EXPECT_DOUBLE_EQ(*timeline.elapsed_at(at(0)), 5.0);
    timeline.forget();
    EXPECT_FALSE(timeline.elapsed_at(at(0)));
}

// Timecodes count at the rate of the deck's video format, drop-frame where it writes ";".
struct RateCase {
    const char* label;
    const char* format;
    const char* timecode;
    double seconds;
};

class DeckTimelineRate : public ::testing::TestWithParam<RateCase> { };

TEST_P(DeckTimelineRate, ReadsTimecodesAtTheDecksRate)
{
    DeckTimeline timeline;
    timeline.report(transport_info_of({{"video format", GetParam().format}}), at(0));
    const auto seconds = timeline.seconds_of(GetParam().timecode);
    ASSERT_TRUE(seconds);
    EXPECT_NEAR(*seconds, GetParam().seconds, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DeckTimelineRate,
    ::testing::Values(RateCase{"P25", "1080p25", "00:00:01:20", 1.8}, RateCase{"P60", "2160p60", "00:00:01:30", 1.5},
                      // 1800 frames counted drop-frame from 00:01:00;02: a minute of 29.97 video.
                      RateCase{"DropFrame", "1080i5994", "00:01:00;02", 1800 / (30000.0 / 1001)},
                      RateCase{"DropFrameBeforeAnyFormat", "", "00:00:10;00", 300 / (30000.0 / 1001)}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(DeckTimeline, UnreadableTimecodesChangeNothing)
{
    DeckTimeline timeline;
    timeline.time_clip(0.0, std::nullopt, 2.0, 100, at(0));
    timeline.set_running(false, at(0));
    for (const char* bad : {"", "garbage", "00:00:99:00", "00:00:01:25", "00:01:00;00"})
        timeline.timecode(bad, at(10));
    EXPECT_DOUBLE_EQ(*timeline.elapsed_at(at(10)), 2.0);
    EXPECT_FALSE(timeline.deck_timed());
}

TEST(DeckTimeline, ATimecodePastTheClipsEndIsIgnoredWithinASecondItIsTaken)
{
    // A 60 s clip 10 s into the timeline.
    DeckTimeline timeline;
    timeline.time_clip(10.0, 60.0, 0, 100, at(0));
    timeline.set_running(false, at(0));
    // 24:00:26:24 on a 60 s clip: no deck plays there.
    EXPECT_FALSE(timeline.timecode("24:00:26:24", at(10)));
    EXPECT_TRUE(timeline.report(transport_info_of({{"display timecode", "00:01:11:05"}}), at(10)).beyond_clip);
    EXPECT_DOUBLE_EQ(*timeline.elapsed_at(at(10)), 0.0);
    EXPECT_FALSE(timeline.deck_timed());
    // Half a second past the end: the next clip's first frames, before its id is heard.
    EXPECT_TRUE(timeline.timecode("00:01:10:12", at(20)));
    EXPECT_NEAR(*timeline.elapsed_at(at(20)), 60.48, 1e-9);
    // A clip whose length is not known is never judged.
    timeline.time_clip(10.0, std::nullopt, 0, 100, at(30));
    EXPECT_TRUE(timeline.timecode("01:00:00:00", at(40)));
}

} // namespace
