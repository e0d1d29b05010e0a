// The command-line deck's control input: each line's answer and effect, then the built
// program driven through a pipe as an operator's script drives it.

#include "ChildProcess.h"
#include "ControlCommands.h"
#include "DeckFixture.h"
#include "DeckSimBinary.h"

#include <regex>

using namespace std::chrono_literals;

namespace {

// One control line and its outcome. hung_before puts the deck in its starting state, an empty
// answer means that the line gets no reply, and the last two fields are compared with the deck
// afterwards, so a rejected line can be shown to change nothing.
struct ControlCase {
    const char* name;
    const char* line;
    bool hung_before;
    std::optional<std::string> answer;
    bool hung_after;
    bool refusing_after;
};

// GoogleTest prints a parameter through this operator when a case fails; without it the struct
// would appear as raw bytes.
std::ostream& operator<<(std::ostream& os, const ControlCase& c)
{
    return os << c.name;
}

class ControlLines : public DeckFixture, public ::testing::WithParamInterface<ControlCase> { };

const std::string kBadSeconds = "error: refuse needs a whole number of seconds, 0 to 86400";
// A reply of several lines ends with a blank line, so the final empty line belongs to the
// greeting.
const std::string kGreeting
    = "500 connection info:\r\nprotocol version: 1.11\r\nmodel: HyperDeck Studio HD Mini\r\n\r\n";

} // namespace

TEST_P(ControlLines, AnswerAndAct)
{
    const auto& c = GetParam();
    start_deck();
    deck_->set_hung(c.hung_before);
    decksim::ControlCommands control(*deck_);
    EXPECT_EQ(control.apply(c.line), c.answer);
    EXPECT_EQ(deck_->hung(), c.hung_after);
    EXPECT_EQ(deck_->refusing_connections(), c.refusing_after);
}

// Spaces around a line and a trailing CR are ignored, but hang takes no argument, so "hang now" is
// unknown. The whole argument of refuse must be a number in range: 5s and -1 fail, and 86401 is
// one past the limit. refuse 0 is accepted and leaves the deck taking connections.
INSTANTIATE_TEST_SUITE_P(
    Lines, ControlLines,
    ::testing::Values(ControlCase{"Hang", "hang", false, "ok: hung", true, false},
                      ControlCase{"HangWithSpacesAndCr", "  hang \r", false, "ok: hung", true, false},
                      ControlCase{"Resume", "resume", true, "ok: resumed", false, false},
                      ControlCase{"Drop", "drop", false, "ok: dropped", false, false},
                      ControlCase{"Refuse", "refuse 30", false, "ok: refusing new connections for 30 s", false, true},
                      ControlCase{"RefuseZero", "refuse 0", false, "ok: refusing new connections for 0 s", false,
                                  false},
                      ControlCase{"RefuseWithoutSeconds", "refuse", false, kBadSeconds, false, false},
                      ControlCase{"RefuseWords", "refuse ten", false, kBadSeconds, false, false},
                      ControlCase{"RefuseNegative", "refuse -1", false, kBadSeconds, false, false},
                      ControlCase{"RefuseWithUnit", "refuse 5s", false, kBadSeconds, false, false},
                      ControlCase{"RefuseTooLong", "refuse 86401", false, kBadSeconds, false, false},
                      ControlCase{"HangWithArgument", "hang now", false, "error: unknown command", false, false},
                      ControlCase{"Unknown", "reboot", true, "error: unknown command", true, false},
                      ControlCase{"Blank", "   ", false, std::nullopt, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// The program's first line names the port it listens on.
std::uint16_t listening_port(const std::string& banner)
{
    static const std::regex port(R"(listening on [^ ]+:(\d+),)");
    std::smatch m;
    if (!std::regex_search(banner, m, port))
        return 0;
    return static_cast<std::uint16_t>(std::stoi(m[1].str()));
}

class DeckControlInput : public ::testing::Test {
protected:
    TempHome media_;
};

} // namespace

TEST_F(DeckControlInput, HangsResumesAndDropsAndOutlivesTheInput)
{
    // Port 0 asks the system for a free port, so the real one has to be read from the banner
    // before a client can connect.
    ChildProcess sim({kDeckSimBinary, "--port", "0", "--media-root", media_.path().string(), "--control-stdin"});
    const std::string banner = sim.read_line();
    const auto port = listening_port(banner);
    ASSERT_NE(port, 0) << banner;
    DeckClient client(port);
    ASSERT_EQ(client.read_reply(), kGreeting);

    sim.write_line("hang");
    // Waiting for the answer makes sure the deck is already hung when the ping goes out.
    ASSERT_EQ(sim.read_line(), "ok: hung\n");
    client.send("ping");
    // A hung deck answers nothing at all; a working one would answer well within this.
    EXPECT_EQ(client.read_reply(500ms), "");
    sim.write_line("resume");
    ASSERT_EQ(sim.read_line(), "ok: resumed\n");
    // This answers the ping sent during the hang: it was held back, not lost.
    EXPECT_EQ(client.read_reply(), "200 ok\r\n");

    sim.write_line("drop");
    ASSERT_EQ(sim.read_line(), "ok: dropped\n");
    EXPECT_EQ(client.read_until_closed(), "");
    EXPECT_TRUE(client.peer_closed());

    sim.write_line("reboot");
    EXPECT_EQ(sim.read_line(), "error: unknown command\n");
    sim.close_input();
    // End of input must not end the program. A new client proves it, since the earlier connection
    // was dropped.
    EXPECT_EQ(sim.read_line(), "spoolwise-decksim: end of control input, still serving\n");
    DeckClient after(port);
    EXPECT_EQ(after.read_reply(), kGreeting);
    after.send("ping");
    EXPECT_EQ(after.read_reply(), "200 ok\r\n");
    EXPECT_EQ(sim.terminate(), 0);
}

// No control line is sent and the input is not closed first, so the program must stop even while
// it could still be waiting to read.
TEST_F(DeckControlInput, StopsOnSignalWhileTheInputStaysOpen)
{
    ChildProcess sim({kDeckSimBinary, "--port", "0", "--media-root", media_.path().string(), "--control-stdin"});
    ASSERT_NE(listening_port(sim.read_line()), 0);
    EXPECT_EQ(sim.terminate(), 0);
}

TEST_F(DeckControlInput, ButtonsMoveADropFrameDeckForItsClients)
{
    ChildProcess sim({kDeckSimBinary, "--port", "0", "--media-root", media_.path().string(), "--create-samples",
                      "--video-format", "1080p2997", "--timecode-interval-ms", "250", "--control-stdin"});
    const auto port = listening_port(sim.read_line());
    ASSERT_NE(port, 0);
    DeckClient client(port);
    ASSERT_EQ(client.read_reply(), kGreeting);
    client.send("notify: transport: true display timecode: true");
    ASSERT_EQ(client.read_reply(), "200 ok\r\n");

    sim.write_line("goto 2");
    EXPECT_EQ(sim.read_line(), "ok: clip 2\n");
    // The first clip by name is thirty seconds long: 900 frames, written at 29.97 drop-frame.
    EXPECT_EQ(client.read_reply(), "508 transport info:\r\nclip id: 2\r\n\r\n");
    // Drop-frame counting first skips labels at the one-minute mark, so 900 frames at 30 labels a
    // second is still exactly 00:00:30;00.
    EXPECT_EQ(client.read_reply(), "513 display timecode:\r\ndisplay timecode: 00:00:30;00\r\n\r\n");
    sim.write_line("play 200");
    EXPECT_EQ(sim.read_line(), "ok: playing at 200%\n");
    // This takes the very next reply, so a timecode notice arriving ahead of the play notice would
    // fail the test.
    EXPECT_EQ(client.read_reply(), "508 transport info:\r\nstatus: play\r\nspeed: 200\r\n\r\n");
    sim.write_line("stop");
    EXPECT_EQ(sim.read_line(), "ok: stopped\n");
    std::string reply;
    // 513 timecode notices from the playing deck may be queued ahead of the stop notice, so they
    // are skipped. An empty reply, as from a read that times out, also ends the loop and then
    // fails the comparison below.
    while ((reply = client.read_reply()).rfind("513 ", 0) == 0) { }
    EXPECT_EQ(reply, "508 transport info:\r\nstatus: stopped\r\nspeed: 0\r\n\r\n");
    EXPECT_EQ(sim.terminate(), 0);
}

TEST_F(DeckControlInput, OlderDeckRefusesDisplayTimecode)
{
    ChildProcess sim({kDeckSimBinary, "--port", "0", "--media-root", media_.path().string(), "--no-timecode-notify"});
    const auto port = listening_port(sim.read_line());
    ASSERT_NE(port, 0);
    DeckClient client(port);
    ASSERT_EQ(client.read_reply(), kGreeting);
    client.send("notify: display timecode: true");
    EXPECT_EQ(client.read_reply(), "101 unsupported parameter\r\n");
    EXPECT_EQ(sim.terminate(), 0);
}
