/*
 * Takes whole reply texts apart: lines, fields, clip entries, display timecodes and the frame rate
 * behind a video format. The clip line gets the most cases, because a clip name is free text that
 * may itself hold digits, colons or words of the protocol, and the parser has to find where it
 * stops. An empty optional stands for text of another kind, while a clip without a length is still
 * a clip. The functions get their whole input in one call, so the tests do not depend on each
 * other.
 */
#include "protocol/ReplyParsing.h"

#include <gtest/gtest.h>

namespace {

// In want the length comes before the start, the reverse of the line's order; a start left out
// means that the line gave none.
struct ClipLineCase {
    const char* label;
    const char* line;
    std::optional<ClipEntry> want;
};

class ClipLineTest : public ::testing::TestWithParam<ClipLineCase> { };

TEST_P(ClipLineTest, Parses)
{
    EXPECT_EQ(parse_clip_line(GetParam().line), GetParam().want);
}

// The line is read from its end. A last word shaped like a timecode is the length, and another one
// before it is the start, provided that something is left for the name: of two timecodes alone,
// the first becomes the name. A word of the wrong shape stays in the name and the length is empty.
// Words are split at blanks, not tabs, and a semicolon counts just before the frames.
INSTANTIATE_TEST_SUITE_P(
    Lines, ClipLineTest,
    ::testing::Values(
        ClipLineCase{"OlderForm", "1: Intro.mov 00:01:03:17", ClipEntry{1, "Intro.mov", "00:01:03:17"}},
        ClipLineCase{"StartAndDuration", "3: Intro loop.mov 00:00:00:00 00:01:03:17",
                     ClipEntry{3, "Intro loop.mov", "00:01:03:17", "00:00:00:00"}},
        ClipLineCase{"SeveralWords", "2: Promo spot final v2.mp4 00:00:30:00",
                     ClipEntry{2, "Promo spot final v2.mp4", "00:00:30:00"}},
        ClipLineCase{"Id200IsAClip", "200: Final 2006.mov 00:00:10:00",
                     ClipEntry{200, "Final 2006.mov", "00:00:10:00"}},
        ClipLineCase{"NameWithReservedWords", "12: codec duration 205 test.mov 00:10:00:00 00:00:05:00",
                     ClipEntry{12, "codec duration 205 test.mov", "00:00:05:00", "00:10:00:00"}},
        ClipLineCase{"NoDuration", "4: Bare name.mov", ClipEntry{4, "Bare name.mov", ""}},
        ClipLineCase{"LettersInLastToken", "5: clip 00:0a:00:00", ClipEntry{5, "clip 00:0a:00:00", ""}},
        ClipLineCase{"TwoColonsInLastToken", "6: clip 000:000:000", ClipEntry{6, "clip 000:000:000", ""}},
        ClipLineCase{"FourColonsInLastToken", "7: clip 0:00:00:0:0", ClipEntry{7, "clip 0:00:00:0:0", ""}},
        ClipLineCase{"DropFrame", "8: clip 00:00:00;00 00:00:10;02",
                     ClipEntry{8, "clip", "00:00:10;02", "00:00:00;00"}},
        ClipLineCase{"SemicolonElsewhereStaysInName", "8: clip 00;00:10:00", ClipEntry{8, "clip 00;00:10:00", ""}},
        ClipLineCase{"TabKeepsDurationInName", "9: clip\t00:00:10:00", ClipEntry{9, "clip\t00:00:10:00", ""}},
        ClipLineCase{"OnlyTimecodesGiveTheFirstAsName", "10: 00:00:00:00 00:00:10:00",
                     ClipEntry{10, "00:00:00:00", "00:00:10:00"}},
        ClipLineCase{"SurroundingBlanks", "  11 :   spaced.mov   00:00:01:00  ",
                     ClipEntry{11, "spaced.mov", "00:00:01:00"}},
        ClipLineCase{"ColonInName", "13: a:b.mov 00:00:01:00", ClipEntry{13, "a:b.mov", "00:00:01:00"}},
        ClipLineCase{"IdNotDigits", "x1: clip.mov 00:00:01:00", std::nullopt},
        ClipLineCase{"NegativeId", "-1: clip.mov", std::nullopt}, ClipLineCase{"EmptyRest", "14:   ", std::nullopt},
        ClipLineCase{"StatusLine", "200 ok", std::nullopt}, ClipLineCase{"CodeLine", "205 clips info:", std::nullopt},
        ClipLineCase{"CountLine", "clip count: 3", std::nullopt}, ClipLineCase{"NoColon", "just text", std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ClipList, SkipsStatusAndUnreadAnswersAndKeepsOrder)
{
    // Clip 2 stands in the list twice, at two starts. Both entries must stay and in the order
    // sent, so the id is no unique key and the list must not be sorted by it. The count line is
    // passed over although it has a colon.
    auto clips = parse_clip_list("200 ok\r\n200 ok\r\n205 clips info:\r\nclip count: 3\r\n"
                                 "2: B.mov 00:00:00:00 00:00:05:00\r\n1: A.mov 00:00:05:00 00:00:06:00\r\n"
                                 "2: B.mov 00:00:11:00 00:00:05:00\r\n\r\n");
    EXPECT_EQ(clips,
              (std::vector<ClipEntry>{{2, "B.mov", "00:00:05:00", "00:00:00:00"},
                                      {1, "A.mov", "00:00:06:00", "00:00:05:00"},
                                      {2, "B.mov", "00:00:05:00", "00:00:11:00"}}));
}

TEST(ClipList, CountWithoutClipsIsEmpty)
{
    auto clips = parse_clip_list("205 clips info:\r\nclip count: 0\r\n\r\n");
    EXPECT_TRUE(clips.empty());
    EXPECT_EQ(format_clip_list(clips), "[]");
}

TEST(ClipList, FormatsAsTheTraceWritesIt)
{
    // The quoting is that of Python's repr: single quotes by default, double quotes when the text
    // has an apostrophe but no double quote, and an escaped apostrophe when it has both.
    // Backslashes are doubled.
    EXPECT_EQ(
        format_clip_list({{1, "Intro.mov", "00:00:10:00"}, {2, "Bob's cut", ""}, {3, "back\\slash \"q\" 'q'", "x"}}),
        "[(1, 'Intro.mov', '00:00:10:00'), (2, \"Bob's cut\", ''), (3, 'back\\\\slash \"q\" \\'q\\'', 'x')]");
}

TEST(ReplyFields, CodeLineUnreadAnswersAndRepeatsCount)
{
    // The code line has a colon and so becomes a field with an empty value, while "200 ok" and "no
    // colon here" leave nothing. Since names are trimmed and lowered, "Slot Count : 4 " replaces
    // the earlier count of 2.
    auto fields = parse_reply_fields("200 ok\n204 device info:\r\nModel: HyperDeck Studio\r\nslot count: 2\r\n"
                                     "Slot Count : 4 \r\nno colon here\r\n\r\n");
    EXPECT_EQ(fields, (ReplyFields{{"204 device info", ""}, {"model", "HyperDeck Studio"}, {"slot count", "4"}}));
}

TEST(SplitLines, BreaksAtEveryKindOfLineEnd)
{
    // CR LF counts as one line end, not two, and the line end at the close of the text adds no
    // empty line. That is why "a\n\n" gives two lines and not three.
    EXPECT_EQ(split_lines("a\r\nb\rc\nd\n"), (std::vector<std::string_view>{"a", "b", "c", "d"}));
    EXPECT_EQ(split_lines("a\n\n"), (std::vector<std::string_view>{"a", ""}));
    EXPECT_TRUE(split_lines("").empty());
}

// Decks number the display timecode block differently: it is known by its name.
struct TimecodeBlockCase {
    const char* label;
    const char* block;
    std::optional<std::string> want;
};

class TimecodeBlockTest : public ::testing::TestWithParam<TimecodeBlockCase> { };

TEST_P(TimecodeBlockTest, Parses)
{
    EXPECT_EQ(parse_display_timecode_notification(GetParam().block), GetParam().want);
}

// Name and code both matter: 513 and 519 pass, but 208 is refused under the same name, and a 508
// transport block is refused although it has a display timecode field.
INSTANTIATE_TEST_SUITE_P(
    Blocks, TimecodeBlockTest,
    ::testing::Values(
        TimecodeBlockCase{"Code513", "513 display timecode:\r\ndisplay timecode: 00:00:07:13\r\n\r\n", "00:00:07:13"},
        TimecodeBlockCase{"OtherCodeAnyCase", "519 Display Timecode:\r\nDisplay Timecode: 01:00:00;02\r\n\r\n",
                          "01:00:00;02"},
        TimecodeBlockCase{"AfterAnAnswer", "200 ok\r\n513 display timecode:\r\ndisplay timecode: 00:00:01:00\r\n\r\n",
                          "00:00:01:00"},
        TimecodeBlockCase{"TransportBlock", "508 transport info:\r\ndisplay timecode: 00:00:01:00\r\n\r\n",
                          std::nullopt},
        TimecodeBlockCase{"NotAsynchronous", "208 display timecode:\r\ndisplay timecode: 00:00:01:00\r\n\r\n",
                          std::nullopt},
        TimecodeBlockCase{"NoValue", "513 display timecode:\r\n\r\n", std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

// FrameRate holds a whole number of frames per second and a flag that is true for the 29.97 and
// 59.94 families.
struct FrameRateCase {
    const char* format;
    std::optional<FrameRate> want;
};

class FrameRateTest : public ::testing::TestWithParam<FrameRateCase> { };

TEST_P(FrameRateTest, FollowsTheVideoFormat)
{
    EXPECT_EQ(frame_rate_of(GetParam().format), GetParam().want);
}

// Fractional rates round up, so 2997 gives 30 and 2398 gives 24, the latter without the flag. An
// "i" format states fields, two to a frame: 1080i50 gives 25 and 1080i5994 gives 30, where
// 720p5994 gives 60. Letters after the rate are ignored; a missing height or rate gives none.
INSTANTIATE_TEST_SUITE_P(
    Formats, FrameRateTest,
    ::testing::Values(FrameRateCase{"1080p25", FrameRate{25, false}}, FrameRateCase{"1080i50", FrameRate{25, false}},
                      FrameRateCase{"1080i5994", FrameRate{30, true}}, FrameRateCase{"1080p2997", FrameRate{30, true}},
                      FrameRateCase{"2160p60", FrameRate{60, false}}, FrameRateCase{"720p5994", FrameRate{60, true}},
                      FrameRateCase{"1080p2398", FrameRate{24, false}},
                      FrameRateCase{"2160p23.98", FrameRate{24, false}},
                      FrameRateCase{"525i5994NTSC", FrameRate{30, true}},
                      FrameRateCase{"625i50PAL", FrameRate{25, false}}, FrameRateCase{"1080i25", std::nullopt},
                      FrameRateCase{"1080p", std::nullopt}, FrameRateCase{"p25", std::nullopt},
                      FrameRateCase{"none", std::nullopt}, FrameRateCase{"", std::nullopt}),
    [](const auto& info) {
        // The format doubles as the case name, but GoogleTest allows neither a dot nor an empty
        // name: "2160p23.98" becomes "2160p23_98" and "" becomes "Empty".
        std::string name = info.param.format;
        for (char& c : name)
            if (c == '.')
                c = '_';
        return name.empty() ? std::string("Empty") : name;
    });

} // namespace
