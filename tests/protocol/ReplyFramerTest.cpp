/*
 * Covers the way between raw deck bytes and typed values, and the way back for commands.
 * ReplyFramer collects reads and gives out whole messages, each with its code, text and a mark for
 * completeness; the notification parsers then turn a block's text into fields. In the other
 * direction to_wire makes a command's line together with the reply code to expect. The framer
 * keeps state between feeds, so the tests also cut one stream at random places and feed messages
 * that never end. Most checks are tables of cases run through one test body.
 */
#include "protocol/Commands.h"
#include "protocol/ReplyFramer.h"
#include "protocol/ReplyParsing.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Holds the parts of a DeckMessage that the tests compare. As complete is true unless stated, a
// case that names just a code and a text also demands that the message was not cut.
struct Msg {
    int code;
    std::string text;
    bool complete = true;
    bool operator==(const Msg&) const = default;
};

std::vector<Msg> messages_of(const std::vector<DeckMessage>& got)
{
    std::vector<Msg> out;
    for (const auto& m : got)
        out.push_back({m.code, m.text, m.complete});
    return out;
}

// GoogleTest finds this through the namespace of Msg and prints a readable message on a mismatch;
// without it a failure would show raw bytes.
std::ostream& operator<<(std::ostream& os, const Msg& m)
{
    return os << "{" << m.code << ", \"" << m.text << "\", " << m.complete << "}";
}

struct FrameCase {
    const char* label;
    const char* input;
    std::vector<Msg> want;
    // What the framer must still hold after the input: the start of an unfinished message, or ""
    // when the input ended on a message boundary.
    const char* partial;
};

class ReplyFramerTest : public ::testing::TestWithParam<FrameCase> { };

TEST_P(ReplyFramerTest, Frames)
{
    // The whole input goes in as one read, so a single feed may have to return several messages in
    // stream order.
    ReplyFramer framer;
    EXPECT_EQ(messages_of(framer.feed(GetParam().input)), GetParam().want);
    EXPECT_EQ(framer.partial(), GetParam().partial);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ReplyFramerTest,
    ::testing::Values(
        FrameCase{"OneLineAnswers",
                  "200 ok\r\n107 timeline empty\r\n",
                  {{200, "200 ok\r\n"}, {107, "107 timeline empty\r\n"}},
                  ""},
        FrameCase{"Block",
                  "205 clips info:\r\nclip count: 0\r\n\r\n",
                  {{205, "205 clips info:\r\nclip count: 0\r\n\r\n"}},
                  ""},
        FrameCase{"PlainLineFeeds", "508 a:\nx: 1\n\n200 ok\n", {{508, "508 a:\nx: 1\n\n"}, {200, "200 ok\n"}}, ""},
        FrameCase{"NotificationThenReply",
                  "508 transport info:\r\nstatus: play\r\n\r\n202 slot info:\r\nslot id: 1\r\n\r\n",
                  {{508, "508 transport info:\r\nstatus: play\r\n\r\n"}, {202, "202 slot info:\r\nslot id: 1\r\n\r\n"}},
                  ""},
        FrameCase{"WhiteSpaceLineEndsABlock",
                  "204 device info:\r\nmodel: A\r\n \t\r\n",
                  {{204, "204 device info:\r\nmodel: A\r\n \t\r\n"}},
                  ""},
        // The rest of a greeting that came in two reads, and noise, are no messages.
        FrameCase{"LinesOutsideAMessageArePassedOver",
                  "protocol version: 1.11\r\n\r\n\r\nxyz\r\n200 ok\r\n",
                  {{200, "200 ok\r\n"}},
                  ""},
        FrameCase{"UnfinishedBlock",
                  "200 ok\r\n205 clips info:\r\nclip co",
                  {{200, "200 ok\r\n"}},
                  "205 clips info:\r\nclip co"},
        FrameCase{"InvalidUtf8Dropped",
                  "202 slot info:\r\nvolume name: A\xff\xfe"
                  "B\r\n\r\n",
                  {{202, "202 slot info:\r\nvolume name: AB\r\n\r\n"}},
                  ""}),
    [](const auto& info) { return std::string(info.param.label); });

// Whatever the cutting into reads, the messages are those of the whole stream.
TEST(ReplyFramer, SameMessagesWhateverTheReads)
{
    // Mixes one-line answers with blocks and CR LF with plain line feeds, so that random cuts can
    // fall inside a code, between CR and LF, or just before a closing blank line.
    const std::string stream = "500 connection info:\r\nprotocol version: 1.11\r\n\r\n200 ok\r\n"
                               "508 transport info:\r\nstatus: play\r\n\r\n205 clips info:\r\nclip count: 2\r\n"
                               "1: A b.mov 00:00:00:00 00:00:10:00\r\n2: C.mov 00:00:10:00 00:00:05:00\r\n\r\n"
                               "107 timeline empty\r\n208 transport info:\nstatus: stopped\n\n";
    ReplyFramer whole;
    const auto expected = messages_of(whole.feed(stream));
    // Stops here if the uncut stream is already framed wrongly, since the rounds below take this
    // result as their measure. The six codes are 500, 200, 508, 205, 107 and 208.
    ASSERT_EQ(expected.size(), 6u);
    // The fixed seed makes std::mt19937 give the same cuts on each run, so the round number
    // printed on a failure is enough to repeat it.
    std::mt19937 random(20261215);
    for (int round = 0; round < 500; ++round) {
        ReplyFramer framer;
        std::vector<Msg> got;
        for (size_t at = 0; at < stream.size();) {
            // Reads are 0 to 8 bytes long. An empty read leaves the position where it was and must
            // not disturb the framer; the minimum keeps the last read inside the stream.
            size_t n = std::min<size_t>(random() % 9, stream.size() - at);
            for (auto& m : messages_of(framer.feed(std::string_view(stream).substr(at, n))))
                got.push_back(m);
            at += n;
        }
        ASSERT_EQ(got, expected) << "round " << round;
    }
}

// A small limit stands in for the 16 MiB one (the flood test in tests/device meets that one).
constexpr size_t LIMIT = 64 * 1024;

// Each piece is 1024 bytes with its line feed. After the 17 bytes of "205 clips info:\r\n", 63
// pieces make 64529 bytes and the 64th goes past the 65536 of LIMIT.
const std::string ENDLESS_LINES = std::string(1023, 'x') + "\n";
// Has no line feed, so the limit must also hold while a single line is still growing; the 16th
// piece goes past it.
const std::string ENDLESS_LINE(4096, 'y');

// A message that never ends, fed a piece at a time until the framer gives it up.
struct EndlessCase {
    const char* label;
    const char* head; // the message's first line
    std::string piece; // fed again and again
    int code;
    // The cut message's whole text; empty where it is the limit's worth.
    std::string text;
    // Where given: the rest of the cut message, passed over up to its blank line, and the
    // next message, a 200 answer that arrives whole.
    std::optional<std::string> rest;
    std::string next;
};

class EndlessMessageTest : public ::testing::TestWithParam<EndlessCase> { };

TEST_P(EndlessMessageTest, IsCutAtTheLimit)
{
    const EndlessCase& c = GetParam();
    ReplyFramer framer(LIMIT);
    framer.feed(c.head);
    std::vector<DeckMessage> got;
    // Stops at the first feed that returns something. The bound of twice the limit ends the test
    // with a failure, not an endless loop, should the framer never give up.
    for (size_t fed = 0; got.empty() && fed < 2 * LIMIT; fed += c.piece.size())
        got = framer.feed(c.piece);
    // Must be an ASSERT, because the lines below index got[0].
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, c.code);
    EXPECT_FALSE(got[0].complete);
    // A cut block keeps exactly LIMIT bytes, so its length is checked and not its text; a cut
    // notification is compared word for word.
    if (c.text.empty())
        EXPECT_EQ(got[0].text.size(), LIMIT);
    else
        EXPECT_EQ(got[0].text, c.text);
    if (!c.rest)
        return;
    // The framer must still know that it is inside the message it cut: the rest gives nothing, and
    // its blank line ends the skipping. In the endless line's case the first line feed ends that
    // line and the "\r\n" after it is the blank line.
    EXPECT_TRUE(framer.feed(*c.rest).empty());
    EXPECT_EQ(messages_of(framer.feed(c.next)), (std::vector<Msg>{{200, c.next}}));
}

INSTANTIATE_TEST_SUITE_P(Messages, EndlessMessageTest,
                         ::testing::Values(EndlessCase{"BlockIsCutAndTheNextMessageStillArrives", "205 clips info:\r\n",
                                                       ENDLESS_LINES, 205, "", ENDLESS_LINES + "\r\n", "200 ok\r\n"},
                                           // Dropped anyway: only its first line is kept.
                                           EndlessCase{"NotificationIsCutToItsFirstLine", "508 transport info:\r\n",
                                                       ENDLESS_LINES, 508, "508 transport info:\r\n", std::nullopt, ""},
                                           EndlessCase{"LineIsCutToo", "205 clips info:\r\n", ENDLESS_LINE, 205, "",
                                                       ENDLESS_LINE + "\n\r\n", "200 ok\n"}),
                         [](const auto& info) { return std::string(info.param.label); });

// A code of -1 stands for a line that does not start a message.
struct CodeCase {
    const char* line;
    int code;
};

class MessageCodeTest : public ::testing::TestWithParam<CodeCase> { };

TEST_P(MessageCodeTest, Reads)
{
    EXPECT_EQ(message_code(GetParam().line), GetParam().code) << GetParam().line;
}

// A code is exactly three digits, after optional blanks, and may be the whole line. "2000 ok" and
// "20 ok" fail on the count of digits, which also keeps a clip line such as "1: A.mov" from
// passing for a reply.
INSTANTIATE_TEST_SUITE_P(Lines, MessageCodeTest,
                         ::testing::Values(CodeCase{"200 ok", 200}, CodeCase{"508 transport info:", 508},
                                           CodeCase{"120", 120}, CodeCase{" 205 clips info:", 205},
                                           CodeCase{"2000 ok", -1}, CodeCase{"20 ok", -1}, CodeCase{"abc", -1},
                                           CodeCase{"1: A.mov", -1}, CodeCase{"", -1}));

// An empty line means that to_wire must refuse the command; the reply code is then not compared.
struct WireCase {
    const char* label;
    DeckCommand command;
    std::optional<std::string> line;
    int reply_code;
};

class CommandWireTest : public ::testing::TestWithParam<WireCase> { };

TEST_P(CommandWireTest, Line)
{
    auto wire = to_wire(GetParam().command);
    // Both sides must agree on whether there is a line before either is dereferenced below.
    ASSERT_EQ(wire.has_value(), GetParam().line.has_value());
    if (!wire)
        return;
    EXPECT_EQ(wire->line, *GetParam().line);
    EXPECT_EQ(wire->reply_code, GetParam().reply_code);
}

// Normal speed, 100, is left out of the play line, while 50 and 200 are written. A skip always
// carries its sign, as in "+1", which tells it from the clip id 12 of a plain goto. Orders expect
// 200, queries the code of their own block.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandWireTest,
    ::testing::Values(WireCase{"PlayOnce", Play{PlayMode::single, 100}, "play: single clip: true", 200},
                      WireCase{"LoopClipAtHalfSpeed", Play{PlayMode::loop_clip, 50},
                               "play: loop: true single clip: true speed: 50", 200},
                      WireCase{"LoopAllDouble", Play{PlayMode::loop_all, 200}, "play: loop: true speed: 200", 200},
                      WireCase{"Goto", GotoClip{12}, "goto: clip id: 12", 200},
                      WireCase{"Next", SkipClip{1}, "goto: clip id: +1", 200},
                      WireCase{"Previous", SkipClip{-1}, "goto: clip id: -1", 200},
                      WireCase{"Range", SetPlayrange{"00:00:01:00", "00:00:05:00"},
                               "playrange set: in: 00:00:01:00 out: 00:00:05:00", 200},
                      WireCase{"Input", SetVideoInput{"HDMI"}, "configuration: video input: HDMI", 200},
                      WireCase{"Clips", ClipsQuery{}, "clips get", 205},
                      WireCase{"Transport", TransportInfoQuery{}, "transport info", 208},
                      // Typed text never carries a second command.
                      WireCase{"LineFeedInATimecode", GotoTimecode{"00:00:01:00\nrecord"}, std::nullopt, 0},
                      WireCase{"CarriageReturnInARange", SetPlayrange{"a\r", "b"}, std::nullopt, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// An empty want means that the block is no transport notification, which differs from an empty
// ReplyFields: a notification without fields.
struct ParseCase {
    const char* label;
    const char* block;
    std::optional<ReplyFields> want;
};

class NotificationParseTest : public ::testing::TestWithParam<ParseCase> { };

TEST_P(NotificationParseTest, Parses)
{
    EXPECT_EQ(parse_notification(GetParam().block), GetParam().want);
}

TEST(SlotNotificationParse, TakesSlotBlocksOnly)
{
    // Field names come out in lower case, an answer in front is passed over, and the last line
    // needs no line end. The 202 block below has the same name but is a reply, so it is refused.
    EXPECT_EQ(parse_slot_notification("200 ok\r\n502 slot info:\r\nslot id: 2\r\nStatus: empty"),
              (ReplyFields{{"slot id", "2"}, {"status", "empty"}}));
    EXPECT_EQ(parse_slot_notification("508 transport info:\r\nstatus: play"), std::nullopt);
    EXPECT_EQ(parse_slot_notification("202 slot info:\r\nslot id: 1"), std::nullopt);
}

// Short answers in front of the notification are skipped, errors such as 102 included, but another
// block is not searched for fields. Names are lowered and trimmed while values are just trimmed:
// "CLIP ID :  3 " gives "clip id" and "3".
INSTANTIATE_TEST_SUITE_P(
    Blocks, NotificationParseTest,
    ::testing::Values(ParseCase{"Plain", "508 transport info:\r\nstatus: stopped", ReplyFields{{"status", "stopped"}}},
                      ParseCase{"CapitalNamesKeepValueCase", "508 transport info:\r\nStatus: Play\r\nCLIP ID :  3 ",
                                ReplyFields{{"status", "Play"}, {"clip id", "3"}}},
                      ParseCase{"LaterLineWins", "508 transport info:\nstatus: play\nstatus: stopped",
                                ReplyFields{{"status", "stopped"}}},
                      ParseCase{"AnswersInFront", "200 ok\r\n200 ok\r\n508 transport info:\r\nstatus: stopped",
                                ReplyFields{{"status", "stopped"}}},
                      ParseCase{"ErrorAnswerInFront", "102 invalid value\n508 transport info:\nstatus: play",
                                ReplyFields{{"status", "play"}}},
                      ParseCase{"OtherReplyDropped", "205 clips info:\r\nclip count: 0", std::nullopt},
                      ParseCase{"SlotNotificationIsNotTransport", "502 slot info:\r\nslot id: 1", std::nullopt},
                      ParseCase{"AnswerThenOtherReplyDropped", "200 ok\r\n202 slot info:\r\nslot id: 1", std::nullopt},
                      ParseCase{"OnlyAnswers", "200 ok", std::nullopt}, ParseCase{"Empty", "  \r\n ", std::nullopt},
                      ParseCase{"NoFields", "508 transport info:", ReplyFields{}}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
