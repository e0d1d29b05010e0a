/*
 * Checks the steps that turn a deck's clip length into the running time on screen: reading a
 * timecode into seconds, writing seconds as a timecode, and choosing text and colour for the time
 * played so far. Where no rate is given a second has 25 frames, so one frame is 0.04 s in the
 * expected values. The display counts down with a leading minus when the clip's length is known,
 * and counts up when that length is 0.
 */
#include "ui/deck/RunningTime.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct ParseCase {
    const char* text;
    double seconds;
};

class ParseDurationTest : public ::testing::TestWithParam<ParseCase> { };

TEST_P(ParseDurationTest, Converts)
{
    EXPECT_DOUBLE_EQ(parse_duration(GetParam().text), GetParam().seconds);
}

// A text needs four fields parted by colons, each a whole number that may carry a sign and blanks
// around it: "00: 00 :+10:-5" is 10 s less 5 frames, 10 - 0.2 = 9.8. Three or five fields, a
// letter, a semicolon or an empty field give 0 for the whole text. The cases are named by index
// because a test name cannot hold colons.
INSTANTIATE_TEST_SUITE_P(Texts, ParseDurationTest,
                         ::testing::Values(ParseCase{"00:01:30:12", 90.48}, ParseCase{"01:00:00:00", 3600},
                                           ParseCase{"00:00:75:00", 75}, ParseCase{" 00:00:10:00 ", 10},
                                           ParseCase{"00: 00 :+10:-5", 9.8}, ParseCase{"00:00:10", 0},
                                           ParseCase{"00:00:10;12", 0}, ParseCase{"00:0a:10:00", 0},
                                           ParseCase{"00:00::00", 0}, ParseCase{"", 0}, ParseCase{"00:00:10:00:00", 0}),
                         [](const auto& info) { return "Text" + std::to_string(info.index); });

TEST(FormatTimecode, PadsAndCarries)
{
    EXPECT_EQ(format_timecode(0), "00:00:00:00");
    EXPECT_EQ(format_timecode(90.48), "00:01:30:12");
    // A part of a frame is cut off, not rounded up: 3599.999 s is 89999.975 frames, shown as frame
    // 89999.
    EXPECT_EQ(format_timecode(3599.999), "00:59:59:24");
    EXPECT_EQ(format_timecode(100 * 3600 + 1), "100:00:01:00");
}

TEST(FormatTimecode, OutOfRangeSecondsStayWithinTheLongestTimecode)
{
    // A deck may report a duration like 9223372036854775807:00:00:00; as frames that is
    // past what a whole number holds.
    EXPECT_EQ(format_timecode(parse_duration("9223372036854775807:59:59:24")), "999999:59:59:24");
    EXPECT_EQ(format_timecode(1e30), "999999:59:59:24");
    EXPECT_EQ(format_timecode(std::numeric_limits<double>::infinity()), "999999:59:59:24");
    // Just inside the limit, so it keeps its own frame 00 instead of the 24 that capped values end
    // in.
    EXPECT_EQ(format_timecode(999999 * 3600.0 + 3599), "999999:59:59:00");
    EXPECT_EQ(format_timecode(std::numeric_limits<double>::quiet_NaN()), "00:00:00:00");
    EXPECT_EQ(format_timecode(-std::numeric_limits<double>::infinity()), "00:00:00:00");
}

struct DisplayCase {
    const char* label;
    // Empty while nothing plays; the test then passes on no elapsed time at all, which is not the
    // same as 0 s elapsed.
    std::optional<double> started;
    double duration;
    double now;
    const char* text;
    const char* colour;
};

class RunningTimeDisplayTest : public ::testing::TestWithParam<DisplayCase> { };

TEST_P(RunningTimeDisplayTest, Shows)
{
    const auto& c = GetParam();
    const auto elapsed = c.started ? std::optional<double>(c.now - *c.started) : std::nullopt;
    auto shown = running_time_display(elapsed, c.duration);
    EXPECT_EQ(shown.text, QString::fromUtf8(c.text));
    EXPECT_EQ(shown.colour, QColor(c.colour));
}

// The cases sit at the colour limits. With exactly 10 s left the countdown is still green; at
// 120.02 there are 9.98 s left, 249.5 frames, cut to 9 s 24 and red. Counting up, 50.99 s is green
// and 51 s is red. A countdown that has run over stays at zero and keeps its minus.
INSTANTIATE_TEST_SUITE_P(
    States, RunningTimeDisplayTest,
    ::testing::Values(DisplayCase{"Idle", std::nullopt, 30, 1000, "00:00:00:00", "#333333"},
                      DisplayCase{"CountdownGreenAtTen", 100.0, 30, 120.0, "-00:00:10:00", "#00dd00"},
                      DisplayCase{"CountdownRedBelowTen", 100.0, 30, 120.02, "-00:00:09:24", "#ff3333"},
                      DisplayCase{"ShortClipRedFromStart", 100.0, 5, 100.0, "-00:00:05:00", "#ff3333"},
                      DisplayCase{"CountdownStopsAtZero", 100.0, 30, 500.0, "-00:00:00:00", "#ff3333"},
                      DisplayCase{"CountUpGreenAtFifty", 100.0, 0, 150.99, "00:00:50:24", "#00dd00"},
                      DisplayCase{"CountUpRedFromFiftyOne", 100.0, 0, 151.0, "00:00:51:00", "#ff3333"},
                      DisplayCase{"CountUpHoursGrow", 0.0, 0, 100 * 3600.0, "100:00:00:00", "#ff3333"},
                      DisplayCase{"CountUpFromAbsurdClock", 0.0, 0, 1e300, "999999:59:59:24", "#ff3333"}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace

namespace {

// A deck at another rate counts its frames at that rate.
TEST(RunningTimeDisplay, FramesCountAtTheDecksRate)
{
    EXPECT_EQ(running_time_display(0.0, 1.5, 30).text, "-00:00:01:15");
    EXPECT_EQ(running_time_display(0.0, 1.5, 60).text, "-00:00:01:30");
    EXPECT_EQ(running_time_display(0.5, 0, 24).text, "00:00:00:12");
    // A drop-frame deck's countdown is written as the deck writes its own: with ";".
    EXPECT_EQ(running_time_display(0.0, 30.0, 30, true).text, "-00:00:29;29");
}

// At twice its speed a clip's last 18 s go by in 9: the countdown is the real time left,
// and its colour turns on that.
TEST(RunningTimeDisplay, CountsDownTheRealTimeLeftAtItsSpeed)
{
    // 18 s of clip at double speed is under the ten-second limit, so the colour is compared as
    // well as the text. At half speed the same 18 s take 36.
    EXPECT_EQ(running_time_display(12.0, 30.0, 25, false, 2.0), (RunningTimeDisplay{"-00:00:09:00", TC_ENDING}));
    EXPECT_EQ(running_time_display(12.0, 30.0, 25, false, 0.5).text, "-00:00:36:00");
}

} // namespace
