#include "ui/deck/CuedRange.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

const FrameRate RATE{25, false};
const std::vector<ClipEntry> LIST{{1, "Intro.mov", "00:00:10:00", "00:00:00:00"},
                                  {2, "Promo.mov", "00:00:30:00", "00:00:10:00"}};
// A file added before the promo: the promo lies five seconds later.
const std::vector<ClipEntry> MOVED{{1, "Bumper.mov", "00:00:05:00", "00:00:00:00"},
                                   {2, "Intro.mov", "00:00:10:00", "00:00:05:00"},
                                   {3, "Promo.mov", "00:00:30:00", "00:00:15:00"}};
// Two to eight seconds into the promo.
const TimelineRange PROMO_RANGE{"00:00:12:00", "00:00:18:00"};

using Told = std::optional<std::optional<TimelineRange>>;
// The deck's range is cleared.
const Told CLEAR{std::in_place};

struct PlayCase {
    const char* name;
    std::function<void(CuedRange&)> before;
    std::string clip;
    const std::vector<ClipEntry>* list;
    Told told; // what the deck is told before the clip plays
    Told told_again; // and before a second play of the same clip
};

class CuedRangeTest : public ::testing::TestWithParam<PlayCase> { };

TEST_P(CuedRangeTest, TheDeckHoldsOnlyThePlayingClipsRange)
{
    const PlayCase& c = GetParam();
    CuedRange range;
    c.before(range);
    EXPECT_EQ(range.before_play(c.clip, *c.list, RATE), c.told);
    EXPECT_EQ(range.before_play(c.clip, *c.list, RATE), c.told_again);
}

const auto cued = [](CuedRange& r) { r.cue(PROMO_RANGE, LIST, RATE); };

INSTANTIATE_TEST_SUITE_P(
    Plays, CuedRangeTest,
    ::testing::Values(
        // The deck holds the range it was told: nothing more to say.
        PlayCase{"its_own_clip", cued, "Promo.mov", &LIST, std::nullopt, std::nullopt},
        // Another clip plays whole: the range is cleared once.
        PlayCase{"another_clip", cued, "Intro.mov", &LIST, CLEAR, std::nullopt},
        // Its clip moved on the timeline: the deck gets the range where the clip lies now.
        PlayCase{"its_clip_moved", cued, "Promo.mov", &MOVED,
                 Told{TimelineRange{"00:00:17:00", "00:00:23:00"}}, std::nullopt},
        PlayCase{"none_cued", [](CuedRange&) {}, "Promo.mov", &LIST, std::nullopt, std::nullopt},
        // Kept over a restart: a deck that may still hold it is cleared before another clip.
        PlayCase{"restored_on_deck",
                 [](CuedRange& r) { r.restore(ClipRange{"Promo.mov", 50, 200}, true, LIST, RATE); }, "Intro.mov",
                 &LIST, CLEAR, std::nullopt},
        PlayCase{"restored_not_on_deck",
                 [](CuedRange& r) { r.restore(ClipRange{"Promo.mov", 50, 200}, false, LIST, RATE); }, "Promo.mov",
                 &LIST, Told{TimelineRange{"00:00:12:00", "00:00:18:00"}}, std::nullopt},
        PlayCase{"cleared",
                 [](CuedRange& r) {
                     r.cue(PROMO_RANGE, LIST, RATE);
                     r.clear();
                 },
                 "Intro.mov", &LIST, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CuedRange, ARangePlayCountsDownToItsOutMark)
{
    CuedRange range;
    EXPECT_EQ(range.ends_at("Promo.mov"), std::nullopt);
    range.cue(PROMO_RANGE, LIST, RATE);
    EXPECT_EQ(range.ends_at("Promo.mov"), 200);
    EXPECT_EQ(range.ends_at("Intro.mov"), std::nullopt);
    // Off the deck (another clip played since): the promo plays to its end.
    range.before_play("Intro.mov", LIST, RATE);
    EXPECT_EQ(range.ends_at("Promo.mov"), std::nullopt);
    // An OUT before the IN plays no range.
    range.cue({"00:00:18:00", "00:00:12:00"}, LIST, RATE);
    EXPECT_EQ(range.ends_at("Promo.mov"), std::nullopt);
}

} // namespace
