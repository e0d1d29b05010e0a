/*
 * Feeds CommandParser one line at a time, without line endings, and checks the command it hands
 * back. A single-line command comes back from the same feed() call; a name followed by a bare
 * colon opens a block, whose lines yield nothing until a blank line ends it. Parameters come back
 * as ordered name and value pairs, and problems are reported through the malformed and unknown
 * flags on the returned command.
 */
#include "CommandParser.h"

#include <gtest/gtest.h>

using decksim::Command;
using decksim::CommandParser;
using Pairs = std::vector<std::pair<std::string, std::string>>;

struct LineCase {
    const char* line;
    const char* name;
    Pairs params;
};

class SingleLineCommand : public ::testing::TestWithParam<LineCase> { };

// A value runs until the next parameter name known for that command. In the play row, loop's value
// stops at "single clip:", giving true, while "take 2 of scene" holds no such name and stays
// whole.
TEST_P(SingleLineCommand, SplitsParametersOnKnownNames)
{
    const auto& c = GetParam();
    CommandParser parser;
    const auto cmd = parser.feed(c.line);
    ASSERT_TRUE(cmd.has_value());
    EXPECT_EQ(cmd->name, c.name);
    EXPECT_EQ(cmd->params, c.params);
    EXPECT_FALSE(cmd->malformed);
    EXPECT_FALSE(cmd->unknown);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SingleLineCommand,
    ::testing::Values(LineCase{"ping", "ping", {}},
                      LineCase{"slot select: slot id: 1", "slot select", {{"slot id", "1"}}},
                      LineCase{"play: loop: true single clip: true speed: 50",
                               "play",
                               {{"loop", "true"}, {"single clip", "true"}, {"speed", "50"}}},
                      LineCase{"playrange set: in: 00:00:01:00 out: 00:00:03:00",
                               "playrange set",
                               {{"in", "00:00:01:00"}, {"out", "00:00:03:00"}}},
                      LineCase{"goto: clip id: -1", "goto", {{"clip id", "-1"}}},
                      // "slot" is itself a notify parameter; "slot id" must not be cut at it elsewhere.
                      LineCase{
                          "notify: slot: true transport: false", "notify", {{"slot", "true"}, {"transport", "false"}}},
                      LineCase{"record: name: take 2 of scene", "record", {{"name", "take 2 of scene"}}},
                      LineCase{"configuration: video input: HDMI", "configuration", {{"video input", "HDMI"}}}));

TEST(CommandParser, BlockFormCollectsLinesUntilBlank)
{
    CommandParser parser;
    EXPECT_FALSE(parser.feed("play:").has_value());
    EXPECT_TRUE(parser.in_block());
    EXPECT_FALSE(parser.feed("single clip: true").has_value());
    EXPECT_FALSE(parser.feed("speed: -200").has_value());
    const auto cmd = parser.feed("");
    ASSERT_TRUE(cmd.has_value());
    EXPECT_EQ(cmd->name, "play");
    EXPECT_EQ(cmd->params, (Pairs{{"single clip", "true"}, {"speed", "-200"}}));
    EXPECT_FALSE(cmd->malformed);
    EXPECT_FALSE(parser.in_block());
    // The parser is ready for the next command afterwards.
    EXPECT_EQ(parser.feed("ping")->name, "ping");
}

TEST(CommandParser, UnknownParameterMarksCommandMalformedInBothForms)
{
    CommandParser parser;
    const auto single = parser.feed("play: colour: red");
    ASSERT_TRUE(single.has_value());
    EXPECT_TRUE(single->malformed);

    // The block's bad line gets no answer of its own; the flag shows up on the command returned at
    // the blank line. This parser has just met a malformed command, which must not keep it from
    // opening a block.
    parser.feed("play:");
    parser.feed("colour: red");
    const auto block = parser.feed("");
    ASSERT_TRUE(block.has_value());
    EXPECT_TRUE(block->malformed);
}

TEST(CommandParser, UnknownCommandAndStrayBlankLine)
{
    CommandParser parser;
    // Outside a block there is nothing for a blank line to finish, so it yields no command.
    EXPECT_FALSE(parser.feed("").has_value());
    const auto cmd = parser.feed("eject disk");
    ASSERT_TRUE(cmd.has_value());
    EXPECT_TRUE(cmd->unknown);
}

TEST(CommandParser, LaterValueOfSameParameterWins)
{
    CommandParser parser;
    const auto cmd = parser.feed("play: speed: 50 speed: 200");
    ASSERT_TRUE(cmd.has_value());
    // find() gives a pointer to the value, null when the parameter was not sent, hence the assert
    // before the dereference.
    ASSERT_NE(cmd->find("speed"), nullptr);
    EXPECT_EQ(*cmd->find("speed"), "200");
    EXPECT_EQ(cmd->find("loop"), nullptr);
}
