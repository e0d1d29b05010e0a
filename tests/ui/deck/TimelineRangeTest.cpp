/*
 * Checks how a position on one deck's timeline is carried to another deck whose clips lie
 * elsewhere. A range is tied to the clip it starts in, found by name in the other deck's list, and
 * moved to the same distance into that clip; a second function turns seconds into a clip into a
 * timecode on the deck's own timeline.
 */
#include "ui/deck/TimelineRange.h"

#include <gtest/gtest.h>

namespace {

// Decks list clips with their starts; older decks leave the starts out.
const std::vector<ClipEntry> LEADER{{1, "Intro.mov", "00:00:10:00", "00:00:00:00"},
                                    {2, "Promo.mov", "00:00:30:00", "00:00:10:00"}};
// The promo starts at 7 s 12 here, after 5 s and 2 s 12 of other clips, against 10 s on the
// leader, so a range copied over unchanged would land in the wrong place.
const std::vector<ClipEntry> FOLLOWER{{1, "Bumper.mov", "00:00:05:00", "00:00:00:00"},
                                      {2, "Countdown.mov", "00:00:02:12", "00:00:05:00"},
                                      {3, "Promo.mov", "00:00:30:00", "00:00:07:12"}};
// The same clips with no starts: a start has to be the sum of the lengths before it, which gives
// the promo the same 7 s 12.
const std::vector<ClipEntry> FOLLOWER_WITHOUT_STARTS{
    {1, "Bumper.mov", "00:00:05:00"}, {2, "Countdown.mov", "00:00:02:12"}, {3, "Promo.mov", "00:00:30:00"}};
const std::vector<ClipEntry> FOLLOWER_WITHOUT_PROMO{{1, "Bumper.mov", "00:00:05:00", "00:00:00:00"}};

struct RangeCase {
    const char* name;
    TimelineRange range;
    std::vector<ClipEntry> to;
    // Empty when the range belongs to no clip of the leader. When the clip is known but the other
    // deck lacks it, there is a result that names the clip and holds no range.
    std::optional<MovedRange> want;
};

class TimelineRangeTest : public ::testing::TestWithParam<RangeCase> { };

TEST_P(TimelineRangeTest, GoesOntoTheOtherDeckByItsClip)
{
    const RangeCase& c = GetParam();
    const auto got = move_range(c.range, LEADER, c.to, FrameRate{25, false});
    // Both must be present or both absent before either is dereferenced below.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got)
        return;
    EXPECT_EQ(got->clip, c.want->clip);
    EXPECT_EQ(got->range, c.want->range);
}

// Worked through: 12 s on the leader is 2 s into the promo, and 7 s 12 plus 2 s is 9 s 12; the end
// moves by the same amount. A clip's start belongs to it and its end does not, so 10 s is the
// promo and not the intro, and 40 s, where the promo ends, is in no clip.
INSTANTIATE_TEST_SUITE_P(Ranges, TimelineRangeTest,
                         ::testing::Values(
                             // Two seconds into the promo, for eight seconds, on either deck.
                             RangeCase{"same_distance_into_the_clip",
                                       {"00:00:12:00", "00:00:20:00"},
                                       FOLLOWER,
                                       MovedRange{"Promo.mov", TimelineRange{"00:00:09:12", "00:00:17:12"}}},
                             RangeCase{"starts_from_the_lengths_before",
                                       {"00:00:12:00", "00:00:20:00"},
                                       FOLLOWER_WITHOUT_STARTS,
                                       MovedRange{"Promo.mov", TimelineRange{"00:00:09:12", "00:00:17:12"}}},
                             RangeCase{"first_frame_of_a_clip_is_in_it",
                                       {"00:00:10:00", "00:00:11:00"},
                                       FOLLOWER,
                                       MovedRange{"Promo.mov", TimelineRange{"00:00:07:12", "00:00:08:12"}}},
                             RangeCase{"clip_missing_there",
                                       {"00:00:12:00", "00:00:20:00"},
                                       FOLLOWER_WITHOUT_PROMO,
                                       MovedRange{"Promo.mov", std::nullopt}},
                             RangeCase{"in_no_clip", {"00:00:40:00", "00:00:45:00"}, FOLLOWER, std::nullopt},
                             RangeCase{"unreadable", {"soon", "00:00:45:00"}, FOLLOWER, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

struct IntoCase {
    const char* name;
    std::vector<ClipEntry> list;
    double seconds;
    FrameRate rate;
    std::optional<std::string> want;
};

class TimecodeIntoTest : public ::testing::TestWithParam<IntoCase> { };

TEST_P(TimecodeIntoTest, IsThatFarIntoTheDecksOwnClip)
{
    const IntoCase& c = GetParam();
    EXPECT_EQ(timecode_into(c.list, "Promo.mov", c.seconds, c.rate), c.want);
}

// Ten minutes long, so that 60 s is well inside the clip and is not held at its last frame.
const std::vector<ClipEntry> DROP_FRAME_LIST{{1, "Promo.mov", "00:10:00;00", "00:00:00;00"}};

// 2.4 s at 25 is 60 frames, 2 s 10, and from 7 s 12 that makes 9 s 22. The promo ends at 37 s 12,
// so its last frame is 37 s 11.
INSTANTIATE_TEST_SUITE_P(
    Seconds, TimecodeIntoTest,
    ::testing::Values(IntoCase{"listed_start", FOLLOWER, 2.4, {25, false}, "00:00:09:22"},
                      IntoCase{
                          "start_from_the_lengths_before", FOLLOWER_WITHOUT_STARTS, 2.4, {25, false}, "00:00:09:22"},
                      // A time past the clip's end holds its last frame; one before its start, its first.
                      IntoCase{"past_the_end", FOLLOWER, 45, {25, false}, "00:00:37:11"},
                      IntoCase{"before_the_start", FOLLOWER, -3, {25, false}, "00:00:07:12"},
                      // 60 s at 29.97 is 1,798 frames, two short of the minute mark.
                      IntoCase{"drop_frame", DROP_FRAME_LIST, 60, {30, true}, "00:00:59;28"},
                      IntoCase{"clip_missing", FOLLOWER_WITHOUT_PROMO, 1, {25, false}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
