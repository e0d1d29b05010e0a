/*
 * Checks how far a follower runs from its leader, counted in frames from two times in seconds and
 * a frame rate. A table row goes through frames() first, and the count that comes back is what
 * level() and text() are then given. A row for which no count can be made ends after that first
 * check.
 */
#include "core/GroupDrift.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct DriftCase {
    const char* name;
    // The count is follower minus leader: 10.0 against 10.08 at 25 fps gives +2, and a minus sign
    // means the follower is behind.
    std::optional<double> leader;
    std::optional<double> follower;
    double fps;
    // Empty when a side has no time, the rate is 0 or a time is NaN. The level and text of such a
    // row are not read.
    std::optional<int> frames;
    group_drift::Level level;
    const char* text;
};

class GroupDriftTest : public ::testing::TestWithParam<DriftCase> { };

TEST_P(GroupDriftTest, FramesLevelAndText)
{
    const DriftCase& c = GetParam();
    const auto frames = group_drift::frames(c.leader, c.follower, c.fps);
    ASSERT_EQ(frames, c.frames);
    if (!frames)
        return;
    EXPECT_EQ(group_drift::level(*frames), c.level);
    EXPECT_EQ(group_drift::text(*frames), c.text);
}

constexpr auto NaN = std::numeric_limits<double>::quiet_NaN();
using group_drift::Level;

// The rows hold both edges of amber: -1 is in step and +2 amber, -5 amber and +6 red. Counts must
// be rounded, not cut: in binary 9.8 - 10.0 falls just short of -0.2, so cutting would give -4. A
// huge gap stops at 24 * 3600 * 120 frames instead of overflowing the int.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupDriftTest,
    ::testing::Values(DriftCase{"same_time", 10.0, 10.0, 25, 0, Level::in_step, "DRIFT +0 fr"},
                      // Under half a frame rounds to none; one frame is the reports' grain.
                      DriftCase{"one_frame_behind", 10.0, 10.0 - 1.0 / 25, 25, -1, Level::in_step, "DRIFT -1 fr"},
                      DriftCase{"two_frames_ahead", 10.0, 10.08, 25, 2, Level::amber, "DRIFT +2 fr"},
                      DriftCase{"five_frames_behind", 10.0, 9.8, 25, -5, Level::amber, "DRIFT -5 fr"},
                      DriftCase{"six_frames_ahead", 10.0, 10.24, 25, 6, Level::red, "DRIFT +6 fr"},
                      // At 29.97 a tenth of a second is three frames.
                      DriftCase{"drop_frame_rate", 60.0, 60.1, 30000.0 / 1001, 3, Level::amber, "DRIFT +3 fr"},
                      DriftCase{"far_apart_stays_red", 0.0, 1e300, 25, 24 * 3600 * 120, Level::red,
                                "DRIFT +10368000 fr"},
                      DriftCase{"leader_untimed", std::nullopt, 1.0, 25, std::nullopt, Level::in_step, ""},
                      DriftCase{"follower_untimed", 1.0, std::nullopt, 25, std::nullopt, Level::in_step, ""},
                      DriftCase{"no_rate", 1.0, 2.0, 0, std::nullopt, Level::in_step, ""},
                      DriftCase{"not_a_number", 1.0, NaN, 25, std::nullopt, Level::in_step, ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
