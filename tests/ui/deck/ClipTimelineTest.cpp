#include "ui/deck/ClipTimeline.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <optional>
#include <string>
#include <vector>

namespace {

const std::vector<ClipEntry> WITH_STARTS{{1, "Intro.mov", "00:00:10:00", "00:00:00:00"},
                                         {2, "Gap after.mov", "00:00:05:00", "00:00:20:00"},
                                         {3, "Promo.mov", "00:00:30:00", "00:00:25:00"}};
// Older decks list no starts: the clips lie end to end.
const std::vector<ClipEntry> WITHOUT_STARTS{
    {1, "Intro.mov", "00:00:10:00"}, {2, "Unreadable.mov", "soon"}, {3, "Promo.mov", "00:00:30:00"}};

struct PlaceCase {
    const char* name;
    const std::vector<ClipEntry>* list;
    FrameRate rate;
    std::string clip;
    double seconds_in;
    std::optional<double> start;
    std::optional<std::string> timecode;
};

class ClipTimelineTest : public ::testing::TestWithParam<PlaceCase> { };

TEST_P(ClipTimelineTest, StartAndTimecodeInto)
{
    const PlaceCase& c = GetParam();
    const ClipTimeline timeline(*c.list, c.rate);
    ClipEntry clip{0, c.clip, ""};
    if (const auto it = std::find_if(c.list->begin(), c.list->end(), [&](const ClipEntry& e) { return e.name == c.clip; });
        it != c.list->end())
        clip = *it;
    const auto start = timeline.start_seconds(clip);
    ASSERT_EQ(start.has_value(), c.start.has_value());
    if (start)
        EXPECT_NEAR(*start, *c.start, 1e-9);
    EXPECT_EQ(timeline.timecode_into(c.clip, c.seconds_in), c.timecode);
}

INSTANTIATE_TEST_SUITE_P(
    Places, ClipTimelineTest,
    ::testing::Values(
        // The deck's own start, not the lengths before it.
        PlaceCase{"listed_start", &WITH_STARTS, {25, false}, "Promo.mov", 2.5, 25.0, "00:00:27:13"},
        PlaceCase{"end_to_end", &WITHOUT_STARTS, {25, false}, "Promo.mov", 2.0, 10.0, "00:00:12:00"},
        // Held inside the clip: its last frame, never the next clip's first.
        PlaceCase{"past_the_end", &WITH_STARTS, {25, false}, "Intro.mov", 60.0, 0.0, "00:00:09:24"},
        PlaceCase{"before_the_start", &WITH_STARTS, {25, false}, "Promo.mov", -3.0, 25.0, "00:00:25:00"},
        // A length that cannot be read holds nothing in.
        PlaceCase{"unknown_length", &WITHOUT_STARTS, {25, false}, "Unreadable.mov", 3.0, 10.0, "00:00:13:00"},
        PlaceCase{"not_listed", &WITH_STARTS, {25, false}, "Missing.mov", 1.0, std::nullopt, std::nullopt},
        // Frames counted at 29.97 for a drop-frame 30: a minute in lands past the dropped numbers.
        PlaceCase{"drop_frame", &WITHOUT_STARTS, {30, true}, "Intro.mov", 60.0, 0.0, "00:00:09;29"},
        PlaceCase{"drop_frame_minute", &WITHOUT_STARTS, {30, true}, "Promo.mov", 0.0, 10.0 * 30 / (30 * 1000.0 / 1001.0),
                  "00:00:10;00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClipTimeline, RealRateOfADropFrameDeck)
{
    EXPECT_DOUBLE_EQ(ClipTimeline::real_fps({25, false}), 25.0);
    EXPECT_NEAR(ClipTimeline::real_fps({30, true}), 29.97, 0.001);
    const std::vector<ClipEntry> one{{1, "Long.mov", "00:20:00;00"}};
    const ClipTimeline timeline(one, {30, true});
    // Ten minutes of real time are ten minutes on the deck's clock; at a plain 30 frames a
    // second they would run 18 frames ahead.
    EXPECT_EQ(timeline.timecode_into("Long.mov", 600.0), "00:10:00;00");
}

} // namespace
