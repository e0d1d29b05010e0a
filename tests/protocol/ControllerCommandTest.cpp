/*
 * Follows a controller's bytes from the connection to an answer. CommandFramer joins reads and
 * cuts them into commands, read_controller_command sorts each command by who must deal with it,
 * and forwarded_command makes the wire form for the deck. The one-line and the multi-line form of
 * a command are tried side by side, since both must come to the same result. NotifySettings keeps
 * state between calls, so the order of its answers in a test matters.
 */
#include "protocol/CommandFramer.h"
#include "protocol/ControllerCommand.h"
#include "protocol/NotifySettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The reads go in one after the other; commands is what they give together, and is empty where no
// line has ended yet.
struct FramingCase {
    const char* what;
    std::vector<std::string> reads;
    std::vector<std::string> commands;
};

class CommandFraming : public ::testing::TestWithParam<FramingCase> { };

TEST_P(CommandFraming, CutsWholeCommands)
{
    CommandFramer framer;
    std::vector<std::string> got;
    // One framer takes all the reads, because an unfinished line must survive until the next one.
    // With "clips ", "get\r" and "\n" the first two reads give nothing and the third gives "clips
    // get".
    for (const auto& read : GetParam().reads)
        for (auto& command : framer.feed(read))
            got.push_back(command);
    EXPECT_EQ(got, GetParam().commands);
    EXPECT_FALSE(framer.fault());
}

// A line that ends in a colon opens a command that runs to a blank line, while "play: speed: 50"
// is whole by itself. Carriage returns are taken out, and the closing blank line stays part of a
// multi-line command.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandFraming,
    ::testing::Values(
        FramingCase{"one line, CR LF", {"transport info\r\n"}, {"transport info"}},
        FramingCase{"two in one read, LF", {"ping\nplay: speed: 50\n"}, {"ping", "play: speed: 50"}},
        FramingCase{"split across reads", {"clips ", "get\r", "\n"}, {"clips get"}},
        FramingCase{"unfinished line waits", {"stop"}, {}},
        FramingCase{"multi-line, whole with its blank line",
                    {"slot select:\r\nslot id: 2\r\n\r\n"},
                    {"slot select:\nslot id: 2\n\n"}},
        FramingCase{"multi-line across reads, then one line",
                    {"notify:\r\ntransport: true\r\n", "\r\nping\r\n"},
                    {"notify:\ntransport: true\n\n", "ping"}},
        FramingCase{"blank lines between commands", {"\r\n\r\nping\r\n\r\n"}, {"ping"}}),
    [](const auto& info) {
        // GoogleTest accepts just letters, digits and underscores in a case name, so "one line, CR
        // LF" becomes "one_line__CR_LF". The cast matters because std::isalnum is undefined for a
        // negative char.
        std::string name;
        for (char c : std::string(info.param.what))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(CommandFramerTest, ALineOrCommandPastTheLimitIsAFault)
{
    CommandFramer line;
    // A line of exactly MAX_LINE bytes is still allowed, even with no line end yet; the single
    // byte fed next is what breaks the limit.
    EXPECT_TRUE(line.feed(std::string(CommandFramer::MAX_LINE, 'a')).empty());
    EXPECT_FALSE(line.fault());
    EXPECT_TRUE(line.feed("a").empty());
    ASSERT_TRUE(line.fault());
    EXPECT_EQ(*line.fault(), "a line longer than 64 KiB");
    EXPECT_TRUE(line.feed("\nping\n").empty()) << "nothing comes out after a fault";

    CommandFramer command;
    command.feed("clips add:\n");
    EXPECT_TRUE(command.inside_command());
    // Each field is 1007 bytes, far below the line limit, so the sum of the lines must cause this
    // fault. With the 11 bytes of the first line, 65 fields make 65466 bytes and the 66th passes
    // 65536; 70 rounds are therefore enough.
    const std::string field = "name: " + std::string(1000, 'x') + "\n";
    for (int i = 0; i < 70 && !command.fault(); ++i)
        command.feed(field);
    ASSERT_TRUE(command.fault());
    EXPECT_EQ(*command.fault(), "a command longer than 64 KiB");
}

struct VerbCase {
    const char* text;
    ControllerVerb verb;
    const char* name;
};

TEST(ControllerCommandTest, KnowsWhatIsAnsweredHereAndWhatGoesToTheDeck)
{
    // The name alone does not settle the verb: "remote" goes to the deck unless it carries enable:
    // false, in either case of letters. The name comes out in lower case and without its colon, as
    // with "PING".
    const std::vector<VerbCase> cases{
        {"transport info", ControllerVerb::forward, "transport info"},
        {"play: speed: 50", ControllerVerb::forward, "play"},
        {"PING", ControllerVerb::ping, "ping"},
        {"quit", ControllerVerb::quit, "quit"},
        {"notify: transport: true", ControllerVerb::notify, "notify"},
        {"notify:\ntransport: true\n\n", ControllerVerb::notify, "notify"},
        {"watchdog: period: 5", ControllerVerb::watchdog, "watchdog"},
        {"remote: enable: false", ControllerVerb::remote_off, "remote"},
        {"remote:\nenable: FALSE\n\n", ControllerVerb::remote_off, "remote"},
        {"remote: enable: true", ControllerVerb::forward, "remote"},
        {"remote", ControllerVerb::forward, "remote"},
        {"format: prepare: exFAT", ControllerVerb::format, "format"},
        {"format:\nconfirm: 1234\n\n", ControllerVerb::format, "format"},
    };
    for (const auto& c : cases) {
        const auto command = read_controller_command(c.text);
        EXPECT_EQ(command.verb, c.verb) << c.text;
        EXPECT_EQ(command.name, c.name) << c.text;
    }
}

TEST(ControllerCommandTest, AForwardedMultiLineCommandEndsWithOneBlankLineOnTheWire)
{
    // The connection writes the line and one line feed.
    EXPECT_EQ(forwarded_command(read_controller_command("slot select:\nslot id: 2\n\n")).line + "\n",
              "slot select:\nslot id: 2\n\n");
    // A one-line command gains nothing, as the line feed added on writing already ends it.
    const auto one_line = forwarded_command(read_controller_command("clips get"));
    EXPECT_EQ(one_line.line, "clips get");
    EXPECT_EQ(one_line.reply_code, 0) << "whatever answer comes next in order is its own";
}

TEST(ControllerCommandTest, ReadsParametersInBothForms)
{
    // A key may hold a blank, so the known keys are needed to see where a value stops: in
    // "transport: true display timecode: false" the first value is "true", not "true display".
    const std::vector<std::string_view> keys{"transport", "display timecode", "slot"};
    const auto one_line = command_params("notify: transport: true display timecode: false", keys);
    ASSERT_TRUE(one_line);
    EXPECT_EQ(*one_line, (CommandParams{{"transport", "true"}, {"display timecode", "false"}}));
    const auto multi = command_params("notify:\nSlot: true\n\n", keys);
    ASSERT_TRUE(multi);
    EXPECT_EQ(*multi, (CommandParams{{"slot", "true"}}));
    // One unknown key, or a key without a value, voids the whole result instead of leaving a
    // partial one.
    EXPECT_FALSE(command_params("notify: dropped frames: true", keys));
    EXPECT_FALSE(command_params("notify: transport:", keys));
    EXPECT_EQ(watchdog_period("watchdog: period: 12"), 12);
    // A period of 0 is a value that was read, distinct from the empty result for "soon" or for no
    // period.
    EXPECT_EQ(watchdog_period("watchdog:\nperiod: 0\n\n"), 0);
    EXPECT_FALSE(watchdog_period("watchdog: period: soon"));
    EXPECT_FALSE(watchdog_period("watchdog"));
}

TEST(NotifySettingsTest, AnswersAsADeckAndKeepsItsOwnSettings)
{
    // The same object is used down to the last transport check, so each answer builds on the
    // settings before it; all of them start as false.
    NotifySettings notify;
    EXPECT_EQ(notify.answer("notify"),
              "209 notify:\r\ntransport: false\r\nslot: false\r\nremote: false\r\nconfiguration: false\r\n"
              "display timecode: false\r\n\r\n");
    EXPECT_EQ(notify.answer("notify: transport: true display timecode: true"), "200 ok\r\n");
    EXPECT_TRUE(notify.wants(NotifySettings::Kind::transport));
    EXPECT_TRUE(notify.wants(NotifySettings::Kind::display_timecode));
    EXPECT_FALSE(notify.wants(NotifySettings::Kind::slot));
    // A refused command changes nothing, not even the part of it that was fine.
    EXPECT_EQ(notify.answer("notify: slot: true transport: maybe"), "102 invalid value\r\n");
    EXPECT_FALSE(notify.wants(NotifySettings::Kind::slot));
    EXPECT_EQ(notify.answer("notify: nas: true"), "101 unsupported parameter\r\n");
    // Turning a setting off takes the multi-line form as well.
    EXPECT_EQ(notify.answer("notify:\ntransport: false\n\n"), "200 ok\r\n");
    EXPECT_FALSE(notify.wants(NotifySettings::Kind::transport));

    // A deck that sends no display timecode does not offer it.
    NotifySettings older(false);
    EXPECT_EQ(older.answer("notify: display timecode: true"), "101 unsupported parameter\r\n");
    EXPECT_EQ(older.answer("notify").find("display timecode"), std::string::npos);
}

TEST(NotifySettingsTest, KnowsABlockByItsName)
{
    using Kind = NotifySettings::Kind;
    EXPECT_EQ(NotifySettings::kind_of("508 transport info:\r\nstatus: play\r\n\r\n"), Kind::transport);
    EXPECT_EQ(NotifySettings::kind_of("502 slot info:\r\nslot id: 1\r\n\r\n"), Kind::slot);
    EXPECT_EQ(NotifySettings::kind_of("513 display timecode:\r\ndisplay timecode: 00:00:01:00\r\n\r\n"),
              Kind::display_timecode);
    EXPECT_EQ(NotifySettings::kind_of("510 configuration:\r\naudio codec: PCM\r\n\r\n"), Kind::configuration);
    EXPECT_EQ(NotifySettings::kind_of("509 remote info:\r\nenabled: true\r\n\r\n"), Kind::remote);
    // A block whose name matches no Kind gives an empty result, so a caller has to check before
    // using it.
    EXPECT_FALSE(NotifySettings::kind_of("511 dropped frames:\r\n\r\n"));
}

} // namespace
