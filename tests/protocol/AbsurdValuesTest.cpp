/*
 * Separates values a deck can mean from ones it cannot, first on single strings, then through
 * transport fields, clip lists and a polled answer. The dropping functions edit their argument in
 * place and return one text per value removed, so the tests check both the returned list and what
 * is left.
 */
#include "protocol/AbsurdValues.h"

#include <gtest/gtest.h>

namespace {

TEST(AbsurdValues, SpeedsBeyondAnyShuttleAreNotMeant)
{
    // Both ends of the range belong to it: 1600 and -1600 pass, 1601 and -1601 fail.
    for (const char* meant : {"0", "100", "-100", "1600", "-1600", " 50 "})
        EXPECT_TRUE(is_meaningful_speed(meant)) << meant;
    for (const char* absurd : {"-99999", "1601", "-1601", "99999999999", "", "fast", "100%", "1e3"})
        EXPECT_FALSE(is_meaningful_speed(absurd)) << absurd;
}

TEST(AbsurdValues, TimecodesWithFieldsOutOfRangeAreNotMeant)
{
    for (const char* meant : {"00:00:00:00", "23:59:59:59", "01:00:00;02", "12:34:56:24"})
        EXPECT_TRUE(is_meaningful_timecode(meant)) << meant;
    // Hour 24, minute 60, second 60 and frame 60 each fail alone; the last two fail by shape, with
    // a one-digit hour and a missing field.
    for (const char* absurd :
         {"24:00:26:24", "99:99:99:99", "00:60:00:00", "00:00:60:00", "00:00:00:60", "1:00:00:00", "00:00:00"})
        EXPECT_FALSE(is_meaningful_timecode(absurd)) << absurd;
}

TEST(AbsurdValues, TransportKeepsWhatIsMeantAndSaysWhatWasTakenOut)
{
    ReplyFields fields{{"status", "play"},
                       {"speed", "-99999"},
                       {"display timecode", "24:00:26:24"},
                       {"timecode", "00:00:01:00"},
                       {"clip id", "3"}};
    EXPECT_EQ(drop_absurd_transport(fields),
              (std::vector<std::string>{"speed '-99999'", "display timecode '24:00:26:24'"}));
    EXPECT_EQ(fields, (ReplyFields{{"status", "play"}, {"timecode", "00:00:01:00"}, {"clip id", "3"}}));

    ReplyFields fine{{"speed", "200"}, {"display timecode", "00:00:07:13"}};
    EXPECT_TRUE(drop_absurd_transport(fine).empty());
    EXPECT_EQ(fine.size(), 2u);
}

TEST(AbsurdValues, AClipOfAnAbsurdLengthStaysWithoutOne)
{
    // The line gives start before length, ClipEntry the reverse. Clip 1 loses its length but keeps
    // its place and start.
    std::vector<ClipEntry> clips = parse_clip_list("205 clips info:\r\nclip count: 2\r\n"
                                                   "1: Intro.mov 00:00:00:00 99:99:99:99\r\n"
                                                   "2: Promo.mov 00:01:00:00 00:00:30:00\r\n\r\n");
    EXPECT_EQ(drop_absurd_clip_times(clips), std::vector<std::string>{"length of 'Intro.mov' '99:99:99:99'"});
    EXPECT_EQ(
        clips,
        (std::vector<ClipEntry>{{1, "Intro.mov", "", "00:00:00:00"}, {2, "Promo.mov", "00:00:30:00", "00:01:00:00"}}));
}

TEST(AbsurdValues, APolledDisplayTimecodeNoDeckCanMeanIsNone)
{
    EXPECT_EQ(display_timecode_of("208 transport info:\r\ndisplay timecode: 00:00:07:13\r\n\r\n"), "00:00:07:13");
    EXPECT_EQ(display_timecode_of("208 transport info:\r\ndisplay timecode: 24:00:26:24\r\n\r\n"), std::nullopt);
}

} // namespace
