/*
 * Checks how slot_info_of turns a reply's fields into a SlotInfo. A table of cases compares the
 * free space alone, and one plain test compares the whole struct. Each case pairs its input fields
 * with the FreeSpace they must give: a number of seconds, a text, or neither when the figure
 * cannot be used.
 */
#include "protocol/SlotInfo.h"

#include <gtest/gtest.h>

namespace {

struct FreeCase {
    const char* name;
    ReplyFields fields;
    FreeSpace free;
};

class SlotInfoFreeTest : public ::testing::TestWithParam<FreeCase> { };

// Free space comes in whole seconds, never rounded to the minute on its way.
TEST_P(SlotInfoFreeTest, TakesTheDecksFigure)
{
    EXPECT_EQ(slot_info_of(GetParam().fields).free, GetParam().free);
}

// The cases fix the order of precedence: "free recording time" wins over "free", which wins over
// "recording time". Text in the winning field is kept as it stands, so "12 GB" hides the 10799
// beside it. "recording time" counts only as plain seconds: "59:00", "-5" and a 13-digit number
// all leave the result empty.
INSTANTIATE_TEST_SUITE_P(
    Fields, SlotInfoFreeTest,
    ::testing::Values(FreeCase{"recording_time_to_the_second", {{"recording time", "10799"}}, {10799, {}}},
                      FreeCase{"own_field_first",
                               {{"free recording time", "01:00:00:00"}, {"free", "x"}, {"recording time", "10799"}},
                               {std::nullopt, "01:00:00:00"}},
                      FreeCase{"own_field_in_seconds", {{"free recording time", "13512"}}, {13512, {}}},
                      FreeCase{"free_text_before_recording_time",
                               {{"free", "12 GB"}, {"recording time", "10799"}},
                               {std::nullopt, "12 GB"}},
                      FreeCase{"recording_time_not_in_seconds", {{"recording time", "59:00"}}, {}},
                      FreeCase{"negative", {{"recording time", "-5"}}, {}},
                      FreeCase{"too_long_to_be_seconds", {{"recording time", "1234567890123"}}, {}},
                      FreeCase{"none", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SlotInfo, ReadsTheSlotsFields)
{
    const SlotInfo info = slot_info_of({{"slot id", "2"},
                                        {"status", "mounted"},
                                        {"volume name", "SSD2"},
                                        {"video format", "1080i5994"},
                                        {"recording time", "36000"}});
    EXPECT_EQ(info, (SlotInfo{"2", "mounted", "SSD2", "1080i5994", FreeSpace{36000, {}}}));
}

} // namespace
