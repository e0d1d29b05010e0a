/*
 * Tests how received deck text is cut into blocks, how notifications in front of a reply are split
 * off, and how one block is turned into fields. These are three separate steps: NotificationBuffer
 * does the cutting, split_leading_notifications the splitting and parse_notification the reading.
 * Each has a table of inputs with expected results. The buffer is also fed random chunks and
 * compared after every read with a plain version of its cutting rule, and one test covers its size
 * limit.
 */
#include "NotificationBuffer.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The blocks are expected without the blank line that ended them, and left is the text that must
// remain in the buffer for later reads.
struct CutCase {
    const char* label;
    const char* input;
    std::vector<std::string> blocks;
    const char* left;
};

class BlockCutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(BlockCutTest, Cuts)
{
    NotificationBuffer buffer;
    buffer.append(GetParam().input);
    EXPECT_EQ(buffer.take_blocks(), GetParam().blocks);
    EXPECT_EQ(buffer.text(), GetParam().left);
}

// A CR LF blank line anywhere in the text decides the separator for the next cut, even if an LF
// blank line comes earlier. In the fourth row the first cut therefore runs past "\n\n", and both
// messages come out as one block.
INSTANTIATE_TEST_SUITE_P(Buffers, BlockCutTest, ::testing::Values(
    CutCase{"OneBlock", "508 transport info:\r\nstatus: play\r\n\r\n", {"508 transport info:\r\nstatus: play"}, ""},
    CutCase{"TwoBlocksAndAPartial", "508 a:\r\nx: 1\r\n\r\n508 b:\r\ny: 2\r\n\r\n508 c:\r\n",
            {"508 a:\r\nx: 1", "508 b:\r\ny: 2"}, "508 c:\r\n"},
    CutCase{"PlainLineFeeds", "508 a:\nx: 1\n\n508 b:\n", {"508 a:\nx: 1"}, "508 b:\n"},
    CutCase{"CrLfAnywhereWinsOverEarlierLf", "508 a:\nx: 1\n\n508 b:\r\ny: 2\r\n\r\nrest",
            {"508 a:\nx: 1\n\n508 b:\r\ny: 2"}, "rest"},
    CutCase{"NothingComplete", "508 a:\r\nstatus: play\r\n", {}, "508 a:\r\nstatus: play\r\n"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(NotificationBuffer, OverflowEmptiesInsteadOfGrowing)
{
    NotificationBuffer buffer;
    // One character below the limit is accepted. The two that follow would make MAX_SIZE + 1, so
    // append returns false and the old text goes along with the new. The buffer then works again
    // from empty.
    ASSERT_TRUE(buffer.append(std::string(NotificationBuffer::MAX_SIZE - 1, 'x')));
    EXPECT_FALSE(buffer.append("yy"));
    EXPECT_TRUE(buffer.text().empty());
    EXPECT_TRUE(buffer.append("508 a:\r\ns: 1\r\n\r\n"));
    EXPECT_EQ(buffer.take_blocks().size(), 1u);
}

// The cutting rule written the plain way, searching the whole text every time.
std::vector<std::string> cut_by_rule(std::string& text)
{
    std::vector<std::string> blocks;
    for (;;) {
        // Chosen anew for each cut, because removing a block can remove the last CR LF blank line.
        // "a\r\n\r\nb\n\nc" gives "a" by the first separator, then "b" by the second, and leaves
        // "c".
        std::string_view sep = text.find("\r\n\r\n") != std::string::npos ? "\r\n\r\n" : "\n\n";
        auto pos = text.find(sep);
        if (pos == std::string::npos)
            return blocks;
        blocks.push_back(text.substr(0, pos));
        text.erase(0, pos + sep.size());
    }
}

// The buffer remembers how far it has searched; whatever the chunking, it must cut exactly
// as the rule does on the whole text, separators split across reads included.
TEST(NotificationBuffer, CutsLikeTheRuleWhateverTheChunks)
{
    // A fixed seed gives the same chunks on every run, so the round and read named in a failure
    // can be reproduced.
    std::mt19937 random(20261215);
    // Five of the seven characters are CR or LF, so blank lines of both kinds, and halves of them
    // at chunk ends, turn up often.
    const std::string alphabet = "\r\n\r\n\n5x";
    for (int round = 0; round < 300; ++round) {
        NotificationBuffer buffer;
        std::string reference;
        std::vector<std::string> got, expected;
        for (int read = 0; read < 30; ++read) {
            // Lengths run from 0 to 6, so empty reads occur too.
            std::string chunk(random() % 7, ' ');
            for (char& c : chunk)
                c = alphabet[random() % alphabet.size()];
            ASSERT_TRUE(buffer.append(chunk));
            reference += chunk;
            for (auto& block : buffer.take_blocks())
                got.push_back(block);
            for (auto& block : cut_by_rule(reference))
                expected.push_back(block);
            // Comparing after every read, not once per round, catches a block that is cut too
            // early or too late even if the totals agree in the end.
            ASSERT_EQ(got, expected) << "round " << round << " read " << read;
            ASSERT_EQ(buffer.text(), reference);
        }
    }
}

// In every row the three expected parts, joined in the order notifications, unfinished, reply,
// give back the chunk, so no character may be lost. No row has both an unfinished part and a
// reply.
struct SplitCase {
    const char* label;
    const char* chunk;
    const char* notifications;
    const char* unfinished;
    const char* reply;
};

class LeadingNotificationTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(LeadingNotificationTest, Splits)
{
    auto split = split_leading_notifications(GetParam().chunk);
    EXPECT_EQ(split.notifications, GetParam().notifications);
    EXPECT_EQ(split.unfinished, GetParam().unfinished);
    EXPECT_EQ(split.reply, GetParam().reply);
}

// A notification without its blank line goes to unfinished, since its remainder is still to come.
// In the last row the extra line break stays with the notifications, so it is not mistaken for the
// start of a reply.
INSTANTIATE_TEST_SUITE_P(Chunks, LeadingNotificationTest, ::testing::Values(
    SplitCase{"NotificationOnly", "508 transport info:\r\nstatus: stopped\r\n\r\n", "508 transport info:\r\nstatus: stopped\r\n\r\n", "", ""},
    SplitCase{"ReplyBehind", "508 transport info:\r\nstatus: play\r\n\r\n205 clips info:\r\nclip count: 0\r\n\r\n",
              "508 transport info:\r\nstatus: play\r\n\r\n", "", "205 clips info:\r\nclip count: 0\r\n\r\n"},
    SplitCase{"TwoNotificationsThenReply", "508 a:\ns: 1\n\n508 b:\ns: 2\n\n202 slot info:\n", "508 a:\ns: 1\n\n508 b:\ns: 2\n\n", "",
              "202 slot info:\n"},
    SplitCase{"UnfinishedNotification", "508 transport info:\r\nstatus: pl", "", "508 transport info:\r\nstatus: pl", ""},
    SplitCase{"CompleteThenUnfinished", "508 a:\ns: 1\n\n508 b:\ns", "508 a:\ns: 1\n\n", "508 b:\ns", ""},
    SplitCase{"TrailingBlanks", "508 a:\r\ns: 1\r\n\r\n\r\n", "508 a:\r\ns: 1\r\n\r\n\r\n", "", ""}),
    [](const auto& info) { return std::string(info.param.label); });

// In want, nullopt means the block is no notification, while an empty ReplyFields means it is one
// that has no fields.
struct ParseCase {
    const char* label;
    const char* block;
    std::optional<ReplyFields> want;
};

class NotificationParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(NotificationParseTest, Parses)
{
    EXPECT_EQ(parse_notification(GetParam().block), GetParam().want);
}

// One-line answers in front of a 508 header are skipped, error answers included, but any other
// block header makes the whole block count as no notification. Names are trimmed and lowered and
// values only trimmed: "CLIP ID :  3 " becomes "clip id" with "3".
INSTANTIATE_TEST_SUITE_P(Blocks, NotificationParseTest, ::testing::Values(
    ParseCase{"Plain", "508 transport info:\r\nstatus: stopped", ReplyFields{{"status", "stopped"}}},
    ParseCase{"CapitalNamesKeepValueCase", "508 transport info:\r\nStatus: Play\r\nCLIP ID :  3 ",
              ReplyFields{{"status", "Play"}, {"clip id", "3"}}},
    ParseCase{"LaterLineWins", "508 transport info:\nstatus: play\nstatus: stopped", ReplyFields{{"status", "stopped"}}},
    ParseCase{"AnswersInFront", "200 ok\r\n200 ok\r\n508 transport info:\r\nstatus: stopped", ReplyFields{{"status", "stopped"}}},
    ParseCase{"ErrorAnswerInFront", "102 invalid value\n508 transport info:\nstatus: play", ReplyFields{{"status", "play"}}},
    ParseCase{"OtherReplyDropped", "205 clips info:\r\nclip count: 0", std::nullopt},
    ParseCase{"AnswerThenOtherReplyDropped", "200 ok\r\n202 slot info:\r\nslot id: 1", std::nullopt},
    ParseCase{"OnlyAnswers", "200 ok", std::nullopt},
    ParseCase{"Empty", "  \r\n ", std::nullopt},
    ParseCase{"NoFields", "508 transport info:", ReplyFields{}}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
