/*
 * Checks how a deck's transport report becomes a TransportInfo and how later reports are merged
 * into an earlier one. One test runs a whole raw answer through parse_reply_fields and
 * transport_info_of, a table feeds single fields to transport_info_of, and the last test chains
 * two merges. Throughout, a field left unset means the deck did not say, while ClipId{} means it
 * said there is no clip.
 */
#include "protocol/TransportInfo.h"

#include <gtest/gtest.h>

namespace {

using ClipId = TransportInfo::ClipId;

TEST(TransportInfo, ReadsADecksWholeAnswer)
{
    // Starting from the raw text ties the field names the parser yields to the ones
    // transport_info_of looks up.
    const auto info = transport_info_of(parse_reply_fields("208 transport info:\r\nstatus: play\r\nspeed: 100\r\n"
                                                           "slot id: 1\r\nclip id: 3\r\nsingle clip: true\r\n"
                                                           "display timecode: 00:00:07:13\r\ntimecode: 00:00:07:13\r\n"
                                                           "video format: 1080i5994\r\nloop: false\r\n\r\n"));
    EXPECT_EQ(info, (TransportInfo{.status = TransportStatus::play,
                                   .speed = 100,
                                   .slot_id = "1",
                                   .clip_id = ClipId{3},
                                   .display_timecode = "00:00:07:13",
                                   .video_format = "1080i5994",
                                   .loop = false,
                                   .single_clip = true}));
}

struct FieldCase {
    const char* name;
    ReplyFields fields;
    TransportInfo info;
};

class TransportInfoFieldTest : public ::testing::TestWithParam<FieldCase> { };

// A notification names only what changed: what it leaves out must stay unknown, and "no
// clip" must not read as "not said".
TEST_P(TransportInfoFieldTest, KeepsWhatTheDeckSaidApartFromWhatItLeftOut)
{
    EXPECT_EQ(transport_info_of(GetParam().fields), GetParam().info);
}

// An expected value names just the fields that must be known; the others must stay unset. "
// Stopped " matches despite its blanks and capital, but "warp", "fast" and "maybe" leave their
// fields unset. A clip id that is no number, such as "3a", reads as no clip rather than as 3 or as
// unset. "slot id" wins over "active slot" even when it comes later, and its "none" is kept as
// text.
INSTANTIATE_TEST_SUITE_P(
    Fields, TransportInfoFieldTest,
    ::testing::Values(FieldCase{"nothing_said", {}, {}},
                      FieldCase{"status_in_any_case", {{"status", " Stopped "}}, {.status = TransportStatus::stopped}},
                      FieldCase{"status_no_deck_has", {{"status", "warp"}}, {}},
                      FieldCase{"no_clip", {{"clip id", "none"}}, {.clip_id = ClipId{}}},
                      FieldCase{"clip_id_no_number", {{"clip id", "3a"}}, {.clip_id = ClipId{}}},
                      FieldCase{"winding_back", {{"speed", "-200"}}, {.speed = -200}},
                      FieldCase{"speed_no_number", {{"speed", "fast"}}, {}},
                      FieldCase{"slot_by_its_other_name", {{"active slot", "2"}}, {.slot_id = "2"}},
                      FieldCase{"slot_id_before_its_other_name",
                                {{"active slot", "2"}, {"slot id", "1"}},
                                {.slot_id = "1"}},
                      FieldCase{"no_disk", {{"slot id", "none"}}, {.slot_id = "none"}},
                      FieldCase{"flags", {{"loop", "TRUE"}, {"single clip", "maybe"}}, {.loop = true}}),
    [](const auto& info) { return std::string(info.param.name); });

// Reports on their way to the window are merged: the newest word on each field counts.
TEST(TransportInfo, AMergeTakesTheNewerReportsFieldsOnly)
{
    TransportInfo merged{.status = TransportStatus::play, .speed = 100, .clip_id = ClipId{3}, .loop = true};
    // ClipId{} must replace clip 3 because it is a statement; speed and loop are left out here and
    // keep 100 and true.
    merged.merge({.status = TransportStatus::stopped, .clip_id = ClipId{}});
    EXPECT_EQ(merged, (TransportInfo{.status = TransportStatus::stopped, .speed = 100, .clip_id = ClipId{}, .loop = true}));
    // The second merge builds on the first: clip 4 replaces "no clip", the display timecode is
    // filled for the first time, and the stopped status stays.
    merged.merge({.clip_id = ClipId{4}, .display_timecode = "00:00:01:00"});
    EXPECT_EQ(merged.clip_id, ClipId{4});
    EXPECT_EQ(merged.display_timecode, "00:00:01:00");
    EXPECT_EQ(merged.status, TransportStatus::stopped);
}

} // namespace
