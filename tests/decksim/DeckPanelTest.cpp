// The deck's own buttons: each moves the transport as the matching command would and is told
// to the clients that asked, with no command from them; and the control input lines that
// press them.

#include "ControlCommands.h"
#include "DeckFixture.h"

#include <functional>

namespace {

using Panel = std::function<DeckSimulator::PanelResult(DeckSimulator&)>;

// Joins the fields with CRLF line ends and closes with a blank line, so {"clip id: 3"} gives "508
// transport info:\r\nclip id: 3\r\n\r\n". Messages are compared as whole strings, so a row must
// list its fields in the order the deck sends them.
std::string notification(const std::vector<const char*>& fields)
{
    std::string s = "508 transport info:\r\n";
    for (const char* f : fields)
        s += std::string(f) + "\r\n";
    return s + "\r\n";
}

// One press and its expected outcome. The last four fields are the transport state after the
// press; for a refused press they repeat the state the scene had left.
struct PanelCase {
    const char* name;
    std::vector<Panel> before; // presses that set the scene, each must act
    Panel press;
    // Empty when the press must act, otherwise the deck's error text, such as "109 out of range".
    DeckSimulator::PanelResult refused;
    // Left empty for a refused press, which must not be told to the subscriber either.
    std::optional<std::string> notification; // what a client that asked is told
    const char* status;
    int speed;
    int clip_id;
    bool loop;
};

// GoogleTest prints a failing parameter through this operator. It is found by argument-dependent
// lookup, so it has to stay in the same namespace as PanelCase.
std::ostream& operator<<(std::ostream& os, const PanelCase& c)
{
    return os << c.name;
}

class PanelPress : public DeckFixture, public ::testing::WithParamInterface<PanelCase> { };

// Shared because many rows need a running deck as their scene, and two rows press it as the step
// under test.
const Panel kPlay = [](DeckSimulator& d) { return d.panel_play(); };

} // namespace

TEST_P(PanelPress, MovesTheTransportAndTellsTheClientsThatAsked)
{
    const auto& c = GetParam();
    // Ten-minute clips: nothing runs out while the test looks.
    auto opts = options();
    // Clips without an entry in this file take the default length. With it gone all three last ten
    // minutes, so clip 2 starts at 00:10:00:00 and clip 3 at 00:20:00:00.
    std::filesystem::remove(media_.path() / "ssd1" / ".durations");
    opts.default_clip_duration = "00:10:00:00";
    start_deck(opts);
    auto subscriber = connect_greeted();
    auto bystander = connect_greeted();
    // Each of these must act, or the press under test would start from the wrong state.
    for (const auto& press : c.before)
        ASSERT_EQ(press(*deck_), std::nullopt);
    // Subscribing only after the scene is set keeps the earlier presses out of this client's
    // stream, so the next message it reads belongs to the press under test.
    ASSERT_EQ(ask(*subscriber, "notify: transport: true"), "200 ok\r\n");

    EXPECT_EQ(c.press(*deck_), c.refused);
    // With nothing expected there is nothing to read here; a stray message would show up in the
    // answer to the ping below.
    if (c.notification) {
        EXPECT_EQ(subscriber->read_reply(), *c.notification);
    }
    // The timecode is left out of the checks because a playing deck moves on between the press and
    // this reading.
    const auto s = deck_->transport_state();
    EXPECT_EQ(s.status, c.status);
    EXPECT_EQ(s.speed, c.speed);
    EXPECT_EQ(s.clip_id, c.clip_id);
    EXPECT_EQ(s.loop, c.loop);
    // Anything more, or anything for the bystander, would come ahead of these answers.
    EXPECT_EQ(ask(*subscriber, "ping"), "200 ok\r\n");
    EXPECT_EQ(ask(*bystander, "ping"), "200 ok\r\n");
}

// A notification carries only the fields that changed. PlayEndsALoop presses play on a deck
// already playing at 100, so just "loop: false" is told, and a seek or goto during play tells the
// clip id but not the status. The seek to 00:25:00:00 falls five minutes into clip 3. Clip 4 is
// one past the last clip, and 99 seconds makes a timecode malformed, not out of range.
INSTANTIATE_TEST_SUITE_P(
    Presses, PanelPress,
    ::testing::Values(
        PanelCase{"Play", {}, kPlay, std::nullopt, notification({"status: play", "speed: 100"}), "play", 100, 1, false},
        PanelCase{"PlayAtSpeed",
                  {},
                  [](DeckSimulator& d) { return d.panel_play(50); },
                  std::nullopt,
                  notification({"status: play", "speed: 50"}),
                  "play",
                  50,
                  1,
                  false},
        PanelCase{"PlayEndsALoop",
                  {kPlay, [](DeckSimulator& d) { return d.panel_loop(true); }},
                  kPlay,
                  std::nullopt,
                  notification({"loop: false"}),
                  "play",
                  100,
                  1,
                  false},
        PanelCase{"Stop",
                  {kPlay},
                  [](DeckSimulator& d) { return d.panel_stop(); },
                  std::nullopt,
                  notification({"status: stopped", "speed: 0"}),
                  "stopped",
                  0,
                  1,
                  false},
        PanelCase{"SeekWhilePlayingPlaysOn",
                  {kPlay},
                  [](DeckSimulator& d) { return d.panel_seek("00:25:00:00"); },
                  std::nullopt,
                  notification({"clip id: 3"}),
                  "play",
                  100,
                  3,
                  false},
        PanelCase{"GotoWhileStopped",
                  {},
                  [](DeckSimulator& d) { return d.panel_goto(2); },
                  std::nullopt,
                  notification({"clip id: 2"}),
                  "stopped",
                  0,
                  2,
                  false},
        PanelCase{"GotoWhilePlayingPlaysOn",
                  {kPlay},
                  [](DeckSimulator& d) { return d.panel_goto(3); },
                  std::nullopt,
                  notification({"clip id: 3"}),
                  "play",
                  100,
                  3,
                  false},
        PanelCase{"Speed",
                  {kPlay},
                  [](DeckSimulator& d) { return d.panel_speed(200); },
                  std::nullopt,
                  notification({"speed: 200"}),
                  "play",
                  200,
                  1,
                  false},
        PanelCase{"LoopOn",
                  {kPlay},
                  [](DeckSimulator& d) { return d.panel_loop(true); },
                  std::nullopt,
                  notification({"loop: true"}),
                  "play",
                  100,
                  1,
                  true},
        PanelCase{"SpeedWhileStoppedIsRefused",
                  {},
                  [](DeckSimulator& d) { return d.panel_speed(200); },
                  "150 invalid state",
                  std::nullopt,
                  "stopped",
                  0,
                  1,
                  false},
        PanelCase{"LoopWhileStoppedIsRefused",
                  {},
                  [](DeckSimulator& d) { return d.panel_loop(true); },
                  "150 invalid state",
                  std::nullopt,
                  "stopped",
                  0,
                  1,
                  false},
        PanelCase{"GotoMissingClipIsRefused",
                  {},
                  [](DeckSimulator& d) { return d.panel_goto(4); },
                  "109 out of range",
                  std::nullopt,
                  "stopped",
                  0,
                  1,
                  false},
        PanelCase{"SeekToBadTimecodeIsRefused",
                  {kPlay},
                  [](DeckSimulator& d) { return d.panel_seek("00:00:99:00"); },
                  "102 invalid value",
                  std::nullopt,
                  "play",
                  100,
                  1,
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// Uses the fixture's short clips and a stopped deck, so the exact position can be compared.
TEST_F(DeckFixture, PanelSeekLandsOnTheTimecode)
{
    start_deck();
    ASSERT_EQ(deck_->panel_seek("00:00:04:07"), std::nullopt);
    const auto s = deck_->transport_state();
    EXPECT_EQ(s.timecode, "00:00:04:07");
    // 4 s at 25 frames plus 7 is frame 107. Clip 1 takes frames 0 to 49 and clip 2 the next 85, up
    // to 134, so the seek lands in clip 2.
    EXPECT_EQ(s.position_frames, 107.0);
    EXPECT_EQ(s.clip_id, 2);
}

// ---------------------------------------------------------------------------

namespace {

struct PanelLine {
    const char* name;
    const char* line;
    std::optional<std::string> answer;
    const char* status; // afterwards
    // Compared only when the deck ends up stopped, so the rows that play leave it blank.
    const char* timecode;
};

std::ostream& operator<<(std::ostream& os, const PanelLine& c)
{
    return os << c.name;
}

class PanelLines : public DeckFixture, public ::testing::WithParamInterface<PanelLine> { };

} // namespace

// Feeds one text line to a fresh deck through ControlCommands, then checks both the answer and
// what the line did to the transport.
TEST_P(PanelLines, AnswerAndAct)
{
    const auto& c = GetParam();
    start_deck();
    decksim::ControlCommands control(*deck_);
    EXPECT_EQ(control.apply(c.line), c.answer);
    const auto s = deck_->transport_state();
    EXPECT_EQ(s.status, c.status);
    // A playing deck has already moved on by an unknown number of frames, so its timecode cannot
    // be compared.
    if (s.status == "stopped") {
        EXPECT_EQ(s.timecode, c.timecode);
    }
}

// Errors with a number are the deck's own refusals passed on; those without one concern the
// wording of the line. So "goto three" asks for a clip id, while "goto 0" is a number and gets
// 109. The timeline is 165 frames long, which makes 00:00:06:15 the first position past the end,
// and clip 3 starts at frame 50 + 85 = 135, or 00:00:05:10.
INSTANTIATE_TEST_SUITE_P(
    Lines, PanelLines,
    ::testing::Values(
        PanelLine{"Play", "play", "ok: playing at 100%", "play", ""},
        PanelLine{"PlayAtSpeed", " play 50 ", "ok: playing at 50%", "play", ""},
        PanelLine{"PlayWords", "play fast", "error: play takes a speed in percent", "stopped", "00:00:00:00"},
        PanelLine{"PlayTooFast", "play 9000", "error: 109 out of range", "stopped", "00:00:00:00"},
        PanelLine{"Stop", "stop", "ok: stopped", "stopped", "00:00:00:00"},
        PanelLine{"StopWithArgument", "stop now", "error: unknown command", "stopped", "00:00:00:00"},
        PanelLine{"Seek", "seek 00:00:03:12", "ok: at 00:00:03:12", "stopped", "00:00:03:12"},
        PanelLine{"SeekWithoutTimecode", "seek", "error: seek needs a timecode", "stopped", "00:00:00:00"},
        PanelLine{"SeekBadTimecode", "seek 3s", "error: 102 invalid value", "stopped", "00:00:00:00"},
        PanelLine{"SeekPastTheEnd", "seek 00:00:06:15", "error: 109 out of range", "stopped", "00:00:00:00"},
        PanelLine{"Goto", "goto 3", "ok: clip 3", "stopped", "00:00:05:10"},
        PanelLine{"GotoWords", "goto three", "error: goto needs a clip id", "stopped", "00:00:00:00"},
        PanelLine{"GotoZero", "goto 0", "error: 109 out of range", "stopped", "00:00:00:00"},
        PanelLine{"SpeedWhileStopped", "speed 200", "error: 150 invalid state", "stopped", "00:00:00:00"},
        PanelLine{"SpeedWithoutNumber", "speed", "error: speed needs a whole number of percent", "stopped",
                  "00:00:00:00"},
        PanelLine{"LoopWhileStopped", "loop on", "error: 150 invalid state", "stopped", "00:00:00:00"},
        PanelLine{"LoopNeither", "loop maybe", "error: loop takes on or off", "stopped", "00:00:00:00"}),
    [](const auto& info) { return std::string(info.param.name); });

// Speed and loop are refused on a stopped deck, so play has to come first here.
TEST_F(DeckFixture, PanelLinesChangeThePlayUnderWay)
{
    start_deck();
    decksim::ControlCommands control(*deck_);
    ASSERT_EQ(control.apply("play"), "ok: playing at 100%");
    EXPECT_EQ(control.apply("speed 25"), "ok: speed 25%");
    EXPECT_EQ(control.apply("loop on"), "ok: loop on");
    auto s = deck_->transport_state();
    EXPECT_EQ(s.speed, 25);
    EXPECT_TRUE(s.loop);
    EXPECT_EQ(control.apply("loop off"), "ok: loop off");
    s = deck_->transport_state();
    EXPECT_FALSE(s.loop);
    // Ending the loop must not end the play.
    EXPECT_EQ(s.status, "play");
}
