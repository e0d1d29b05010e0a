/*
 * Checks Timecode at 25 fps in both directions, text to frame count and back, and the texts that
 * parse must turn down.
 */
#include "Timecode.h"

#include <gtest/gtest.h>

using decksim::Timecode;

struct TimecodeCase {
    const char* text;
    std::int64_t frames;
};

class TimecodeRoundTrip : public ::testing::TestWithParam<TimecodeCase> {};

TEST_P(TimecodeRoundTrip, ParsesToFramesAndFormatsBack)
{
    const auto& c = GetParam();
    const auto tc = Timecode::parse(c.text);
    ASSERT_TRUE(tc.has_value());
    EXPECT_EQ(tc->frames(), c.frames);
    // Formatting starts from the expected count, not from the parsed value, so an error in parse
    // cannot hide one in to_string.
    EXPECT_EQ(Timecode(c.frames).to_string(), c.text);
}

// The last case is the final frame of a day: 24 × 90000 - 1 = 2159999.
INSTANTIATE_TEST_SUITE_P(At25Fps, TimecodeRoundTrip,
                         ::testing::Values(TimecodeCase{"00:00:00:00", 0}, TimecodeCase{"00:00:00:24", 24},
                                           TimecodeCase{"00:00:01:00", 25}, TimecodeCase{"00:01:00:00", 1500},
                                           TimecodeCase{"01:00:00:00", 90000},
                                           TimecodeCase{"23:59:59:24", 2159999}));

class TimecodeRejects : public ::testing::TestWithParam<const char*> {};

TEST_P(TimecodeRejects, MalformedOrOutOfRangeText)
{
    EXPECT_FALSE(Timecode::parse(GetParam()).has_value()) << GetParam();
}

// Fields have exactly two digits and the whole text must fit, so an extra digit or a leading space
// is refused too.
INSTANTIATE_TEST_SUITE_P(Bad, TimecodeRejects,
                         ::testing::Values("", "00:00:00", "00:00:00:25", "00:00:60:00", "00:60:00:00",
                                           "0:00:00:00", "00:00:00:0a", "00-00-00-00", "00:00:00:000",
                                           " 00:00:00:00"));
