/*
 * Checks the conversions between timecode text, frame counts and seconds, at plain rates and in
 * drop-frame form. Tables drive the strict parser and the formatter against each other in both
 * directions, then the texts the parser must refuse. Further tests cover extreme counts, the
 * limits of from_seconds(), and a lenient reader that goes straight from text to seconds. A rate
 * of 30 or 60 with the drop-frame flag stands for 29.97 or 59.94, which changes both the text and
 * the seconds of a count.
 */
#include "core/Timecode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct TimecodeCase {
    const char* text;
    std::int64_t frames;
};

class TimecodeRoundTrip : public ::testing::TestWithParam<TimecodeCase> { };

TEST_P(TimecodeRoundTrip, ParsesToFramesAndFormatsBack)
{
    const auto& c = GetParam();
    const auto tc = Timecode::parse(c.text);
    ASSERT_TRUE(tc.has_value());
    EXPECT_EQ(tc->frames(), c.frames);
    // Neither call names a rate, so both use the default of 25: 23:59:59:24 is the last frame of a
    // day, 24 * 90000 - 1 = 2159999.
    EXPECT_EQ(Timecode(c.frames).to_string(), c.text);
}

INSTANTIATE_TEST_SUITE_P(At25Fps, TimecodeRoundTrip,
                         ::testing::Values(TimecodeCase{"00:00:00:00", 0}, TimecodeCase{"00:00:00:24", 24},
                                           TimecodeCase{"00:00:01:00", 25}, TimecodeCase{"00:01:00:00", 1500},
                                           TimecodeCase{"01:00:00:00", 90000}, TimecodeCase{"23:59:59:24", 2159999}));

class TimecodeRejects : public ::testing::TestWithParam<const char*> { };

TEST_P(TimecodeRejects, MalformedOrOutOfRangeText)
{
    EXPECT_FALSE(Timecode::parse(GetParam()).has_value()) << GetParam();
}

// Fields must have exactly two digits, nothing may stand around them, and each is held at its
// first bad value: 25 frames, 60 seconds, 60 minutes.
INSTANTIATE_TEST_SUITE_P(Bad, TimecodeRejects,
                         ::testing::Values("", "00:00:00", "00:00:00:25", "00:00:60:00", "00:60:00:00", "0:00:00:00",
                                           "00:00:00:0a", "00-00-00-00", "00:00:00:000", " 00:00:00:00",
                                           // 25 fps has no drop-frame count.
                                           "00:00:01;00", "00;00:01:00", "00:00;01:00"));

// Text, rate and form against the frame count, both ways.
struct RateCase {
    const char* text;
    int fps;
    std::int64_t frames;
    // When parsing, this follows from the text alone: a semicolon before the frames means
    // drop-frame. When formatting, it has to be passed in.
    bool drop_frame;
};

class TimecodeAtRate : public ::testing::TestWithParam<RateCase> { };

TEST_P(TimecodeAtRate, ParsesToFramesAndFormatsBack)
{
    const auto& c = GetParam();
    const auto tc = Timecode::parse(c.text, c.fps);
    ASSERT_TRUE(tc.has_value()) << c.text;
    EXPECT_EQ(tc->frames(), c.frames) << c.text;
    EXPECT_EQ(tc->fps(), c.fps);
    EXPECT_EQ(tc->drop_frame(), c.drop_frame);
    EXPECT_EQ(Timecode(c.frames, c.fps, c.drop_frame).to_string(), c.text);
}

// To check a drop-frame row, count as if nothing were skipped, then take off 2 numbers (4 at 60)
// for each minute begun that is not a tenth. 00:02:00;02 is 3602 - 4 = 3598, and 00:10:00;00 is
// 18000 - 9 * 2 = 17982. An hour has 54 such minutes, so it holds 108000 - 108 = 107892 frames.
INSTANTIATE_TEST_SUITE_P(
    Rates, TimecodeAtRate,
    ::testing::Values(RateCase{"00:01:00:00", 30, 1800, false}, RateCase{"00:00:00:29", 30, 29, false},
                      RateCase{"01:00:00:00", 60, 216000, false}, RateCase{"00:00:01:23", 24, 47, false},
                      // Drop-frame at 29.97: the numbers 00 and 01 are skipped at each minute but every tenth.
                      RateCase{"00:00:00;00", 30, 0, true}, RateCase{"00:00:59;29", 30, 1799, true},
                      RateCase{"00:01:00;02", 30, 1800, true}, RateCase{"00:01:59;29", 30, 3597, true},
                      RateCase{"00:02:00;02", 30, 3598, true}, RateCase{"00:09:59;29", 30, 17981, true},
                      RateCase{"00:10:00;00", 30, 17982, true}, RateCase{"00:10:00;01", 30, 17983, true},
                      RateCase{"00:11:00;02", 30, 19782, true}, RateCase{"01:00:00;00", 30, 107892, true},
                      RateCase{"23:59:59;29", 30, 2589407, true},
                      // At 59.94 four numbers are skipped.
                      RateCase{"00:00:59;59", 60, 3599, true}, RateCase{"00:01:00;04", 60, 3600, true},
                      RateCase{"00:10:00;00", 60, 35964, true}, RateCase{"01:00:00;00", 60, 215784, true}));

struct RejectAtRate {
    const char* text;
    int fps;
};

class TimecodeRejectsAtRate : public ::testing::TestWithParam<RejectAtRate> { };

TEST_P(TimecodeRejectsAtRate, TextThatNamesNoFrame)
{
    EXPECT_FALSE(Timecode::parse(GetParam().text, GetParam().fps).has_value()) << GetParam().text;
}

// At 60 the skipped numbers run from 00 to 03, so ;03 names no frame at a full minute. A semicolon
// is refused at 24 and 50, and a rate of 0 is refused here, although the constructor replaces it
// with the default.
INSTANTIATE_TEST_SUITE_P(Bad, TimecodeRejectsAtRate,
                         ::testing::Values(RejectAtRate{"00:00:00:30", 30}, RejectAtRate{"00:00:00;30", 30},
                                           RejectAtRate{"00:01:00;00", 30}, // skipped numbers
                                           RejectAtRate{"00:01:00;01", 30}, RejectAtRate{"00:01:00;03", 60},
                                           RejectAtRate{"00:00:00:24", 24}, RejectAtRate{"00:00:01;00", 24},
                                           RejectAtRate{"00:00:01;00", 50}, RejectAtRate{"00:00:00:00", 0}));

// Every frame of the first twenty minutes, and of the hour boundary, reads back from its text.
TEST(TimecodeDropFrame, EveryFrameReadsBackFromItsText)
{
    for (int fps : {30, 60}) {
        const std::int64_t hour = Timecode::parse("01:00:00;00", fps)->frames();
        // The second range starts 2 * 60 * fps frames before the hour, so it runs across the
        // boundary and on through the minutes after it.
        for (std::int64_t first : {std::int64_t{0}, hour - 2 * fps * 60}) {
            // The length uses the full rate, 36000 frames at 30, while 00:20:00;00 is frame 35964,
            // so the range runs a little past twenty minutes.
            for (std::int64_t n = first; n < first + 20 * 60 * fps; ++n) {
                const std::string text = Timecode(n, fps, true).to_string();
                const auto back = Timecode::parse(text, fps);
                ASSERT_TRUE(back.has_value()) << text << " at " << fps;
                // Stops at the first bad frame, as one mistake in the skipping would otherwise be
                // reported for thousands of them.
                ASSERT_EQ(back->frames(), n) << text << " at " << fps;
            }
        }
    }
}

TEST(TimecodeDropFrame, KeepsUpWithTheClock)
{
    // An hour of drop-frame text is an hour of video to within 4 ms; counted without drops
    // at the same rate it would be 3.6 s late.
    const auto hour = Timecode::parse("01:00:00;00", 30);
    ASSERT_TRUE(hour.has_value());
    EXPECT_NEAR(hour->seconds(), 3600, 0.004);
    // The same 1800 frames last 60.06 s with the flag and 60 s without: the flag makes the rate
    // 30000/1001 instead of exactly 30.
    EXPECT_DOUBLE_EQ(Timecode(1800, 30, true).seconds(), 1800 * 1001 / 30000.0);
    EXPECT_DOUBLE_EQ(Timecode(1800, 30).seconds(), 60);
    EXPECT_DOUBLE_EQ(Timecode(2262).seconds(), 90.48);
}

TEST(Timecode, FlagAndRateAreKeptOnlyWhereTheyMeanSomething)
{
    // There is no drop-frame count at 25 fps, so the flag is discarded and the text keeps its
    // colons.
    EXPECT_FALSE(Timecode(100, 25, true).drop_frame());
    EXPECT_EQ(Timecode(100, 25, true).to_string(), "00:00:04:00");
    EXPECT_EQ(Timecode(100, 0).fps(), Timecode::DEFAULT_FPS);
    // Equal counts at equal rates still differ when only one is drop-frame, since they stand for
    // different times.
    EXPECT_NE(Timecode(1800, 30, true), Timecode(1800, 30, false));
}

TEST(Timecode, FormatsAnyFrameCount)
{
    // A negative count is shown as zero.
    EXPECT_EQ(Timecode(-1).to_string(), "00:00:00:00");
    // Hours do not wrap at 24 and may grow beyond two digits: 100 * 90000 frames are 100 hours,
    // and 25 more are one second.
    EXPECT_EQ(Timecode(100 * 90000 + 25).to_string(), "100:00:01:00");
    // An hour is 90000 frames, and the largest count leaves 55807 over: 37 minutes of 1500, 12
    // seconds of 25, and 7 frames.
    EXPECT_EQ(Timecode(std::numeric_limits<std::int64_t>::max()).to_string(), "102481911520608:37:12:07");
    // Putting the skipped numbers back must not overflow the largest count.
    EXPECT_EQ(Timecode(std::numeric_limits<std::int64_t>::max(), 30, true).to_string(), "85487080013854:22:15;29");
}

struct SecondsCase {
    double seconds;
    int fps;
    bool drop_frame;
    const char* text;
};

class TimecodeFromSeconds : public ::testing::TestWithParam<SecondsCase> { };

// A part of a frame is cut off: 3599.999 s at 25 fps is 89999.975 frames, which gives frame 89999,
// 00:59:59:24, and not the full hour.
TEST_P(TimecodeFromSeconds, TakesTheWholeFramesWithinRange)
{
    const auto& c = GetParam();
    EXPECT_EQ(Timecode::from_seconds(c.seconds, c.fps, c.drop_frame).to_string(), c.text);
}

constexpr double INF = std::numeric_limits<double>::infinity();

// Negative values and NaN become zero. Values too large stop at the last frame of hour 999999,
// whose number depends on the rate: 24 at 25 fps, 29 at 30 and 59 at 60.
INSTANTIATE_TEST_SUITE_P(
    Values, TimecodeFromSeconds,
    ::testing::Values(SecondsCase{0, 25, false, "00:00:00:00"}, SecondsCase{90.48, 25, false, "00:01:30:12"},
                      SecondsCase{3599.999, 25, false, "00:59:59:24"}, SecondsCase{-5, 25, false, "00:00:00:00"},
                      SecondsCase{std::numeric_limits<double>::quiet_NaN(), 25, false, "00:00:00:00"},
                      SecondsCase{-INF, 25, false, "00:00:00:00"}, SecondsCase{INF, 25, false, "999999:59:59:24"},
                      SecondsCase{1e30, 25, false, "999999:59:59:24"}, SecondsCase{3600, 30, true, "01:00:00;00"},
                      SecondsCase{60.06, 30, true, "00:01:00;02"}, SecondsCase{INF, 30, true, "999999:59:59;29"},
                      SecondsCase{INF, 60, false, "999999:59:59:59"}));

struct LenientCase {
    const char* text;
    int fps;
    // Seconds, which may be negative. Empty where the text or the rate must be refused.
    std::optional<double> seconds;
};

class TimecodeLenient : public ::testing::TestWithParam<LenientCase> { };

TEST_P(TimecodeLenient, ReadsFourWholeNumbers)
{
    const auto& c = GetParam();
    const auto got = Timecode::lenient_seconds(c.text, c.fps);
    // Must stop the test on a mismatch, as the expected value is read below whenever a result came
    // back.
    ASSERT_EQ(got.has_value(), c.seconds.has_value()) << c.text;
    if (got) {
        EXPECT_DOUBLE_EQ(*got, *c.seconds) << c.text;
    }
}

// Spaces, signs and fields beyond their usual range are taken, and the four numbers are simply
// added up: 00:00:+10:-5 is 10 - 5/25 = 9.8, and 50 frames at 25 are 2 s. A field may go up to the
// largest signed 64-bit value; one more is refused. Semicolons, empty fields, a doubled sign and a
// fifth field are refused too.
INSTANTIATE_TEST_SUITE_P(
    Texts, TimecodeLenient,
    ::testing::Values(LenientCase{"00:01:30:12", 25, 90.48}, LenientCase{"\t00 : 00 : 10 : 00\r\n", 25, 10},
                      LenientCase{"00:00:+10:-5", 25, 9.8}, LenientCase{"-1:00:00:00", 25, -3600},
                      LenientCase{"0:0:0:50", 25, 2}, LenientCase{"00:00:00:15", 30, 0.5},
                      LenientCase{"9223372036854775807:00:00:00", 25, 9223372036854775807.0 * 3600},
                      LenientCase{"9223372036854775808:00:00:00", 25, std::nullopt},
                      LenientCase{"00:00:10;12", 25, std::nullopt}, LenientCase{"00:00:++1:00", 25, std::nullopt},
                      LenientCase{"00:00:1.5:00", 25, std::nullopt}, LenientCase{"00:00::00", 25, std::nullopt},
                      LenientCase{"00:00:10:00:00", 25, std::nullopt}, LenientCase{"00:00:10:00", 0, std::nullopt}));

} // namespace
