// Request/reply behaviour of the simulated deck, checked byte for byte over TCP.

#include "DeckFixture.h"

#include <fstream>

namespace {

// The full answer of a fresh deck, with slot 1 selected and standing on the first frame of clip 1.
// Fields and their order count, since it is compared as one string.
const std::string kInitialTransport = "208 transport info:\r\n"
                                      "status: stopped\r\n"
                                      "speed: 0\r\n"
                                      "slot id: 1\r\n"
                                      "clip id: 1\r\n"
                                      "single clip: false\r\n"
                                      "display timecode: 00:00:00:00\r\n"
                                      "timecode: 00:00:00:00\r\n"
                                      "video format: 1080p25\r\n"
                                      "loop: false\r\n"
                                      "\r\n";

} // namespace

// Adds nothing to the fixture; it gives the plain tests here a suite name of their own. GoogleTest
// takes the suite name from the class and wants test names to be unique within a suite.
class DeckProtocol : public DeckFixture { };

TEST_F(DeckProtocol, GreetsWithConfiguredModel)
{
    auto opts = options();
    opts.model = "HyperDeck Studio 4K Pro";
    start_deck(opts);
    // A bare client is used because the greeting itself is under test; connect_greeted hands over
    // a client that has already taken it in.
    DeckClient client(deck_->port());
    EXPECT_EQ(client.read_reply(),
              "500 connection info:\r\nprotocol version: 1.11\r\nmodel: HyperDeck Studio 4K Pro\r\n\r\n");
}

// Asking for the transport last also shows that ping and watchdog left it in its initial state.
TEST_F(DeckProtocol, SimpleCommandsAnswerOk)
{
    start_deck();
    auto client = connect_greeted();
    EXPECT_EQ(ask(*client, "ping"), "200 ok\r\n");
    EXPECT_EQ(ask(*client, "watchdog: period: 10"), "200 ok\r\n");
    EXPECT_EQ(ask(*client, "transport info"), kInitialTransport);
}

class DeviceInfo : public DeckFixture, public ::testing::WithParamInterface<bool> { };

// The slot count line must appear or vanish as a whole, with the lines around it unchanged.
TEST_P(DeviceInfo, ReportsSlotCountOnlyWhenAsked)
{
    auto opts = options();
    opts.report_slot_count = GetParam();
    opts.unique_id = "0123456789ab";
    start_deck(opts);
    auto client = connect_greeted();
    // The leading std::string makes each + a string append, since two literals cannot be added.
    // The brackets keep the conditional from swallowing the rest of the expression.
    const std::string expected = std::string("204 device info:\r\n")
        + "protocol version: 1.11\r\n"
          "model: HyperDeck Studio HD Mini\r\n"
          "unique id: 0123456789ab\r\n"
        + (GetParam() ? "slot count: 3\r\n" : "") + "software version: 8.1.1\r\n\r\n";
    EXPECT_EQ(ask(*client, "device info"), expected);
}

// Bool() gives false, then true. Without a name generator the two tests are numbered 0 and 1.
INSTANTIATE_TEST_SUITE_P(SlotCountField, DeviceInfo, ::testing::Bool());

struct SlotInfoCase {
    const char* name;
    // Turns on the extra "free recording time" line, expected between the recording time and the
    // video format.
    bool free_field;
    const char* command;
    const char* reply;
};

class SlotInfo : public DeckFixture, public ::testing::WithParamInterface<SlotInfoCase> { };

// Covers the three slots of the fixture and one number past them. A slot with a folder but no
// clips is mounted with the full 36000 s left; a slot with no folder is empty, has no volume name
// and reports 0 s.
TEST_P(SlotInfo, DescribesTheSlot)
{
    auto opts = options();
    opts.free_recording_time_field = GetParam().free_field;
    start_deck(opts);
    auto client = connect_greeted();
    EXPECT_EQ(ask(*client, GetParam().command), GetParam().reply);
}

// Slot 1 holds 6 s 15 f of clips on a 36000 s disk: 35994 s left.
INSTANTIATE_TEST_SUITE_P(
    Slots, SlotInfo,
    ::testing::Values(SlotInfoCase{"CurrentSlot", false, "slot info",
                                   "202 slot info:\r\nslot id: 1\r\nstatus: mounted\r\nvolume name: SSD1\r\n"
                                   "recording time: 35994\r\nvideo format: 1080p25\r\n\r\n"},
                      SlotInfoCase{
                          "WithFreeField", true, "slot info: slot id: 1",
                          "202 slot info:\r\nslot id: 1\r\nstatus: mounted\r\nvolume name: SSD1\r\n"
                          "recording time: 35994\r\nfree recording time: 35994\r\nvideo format: 1080p25\r\n\r\n"},
                      SlotInfoCase{"FolderWithoutClips", false, "slot info: slot id: 2",
                                   "202 slot info:\r\nslot id: 2\r\nstatus: mounted\r\nvolume name: SSD2\r\n"
                                   "recording time: 36000\r\nvideo format: 1080p25\r\n\r\n"},
                      SlotInfoCase{"NoFolder", false, "slot info: slot id: 3",
                                   "202 slot info:\r\nslot id: 3\r\nstatus: empty\r\nrecording time: 0\r\n"
                                   "video format: 1080p25\r\n\r\n"},
                      SlotInfoCase{"BeyondSlotCount", false, "slot info: slot id: 4", "109 out of range\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

class ClipsGet : public DeckFixture, public ::testing::WithParamInterface<bool> { };

// Asks for the list twice on one connection, with a file added in between, so the second answer
// shows that the folder is looked at again without a restart or a new slot select.
TEST_P(ClipsGet, ListsClipsAndPicksUpNewFiles)
{
    const bool legacy = GetParam();
    auto opts = options();
    opts.legacy_clip_lines = legacy;
    start_deck(opts);
    auto client = connect_greeted();

    // Builds one entry in the form under test. Clip 3 reads "3: C.mov 00:00:05:10 00:00:01:05", or
    // "3: C.mov 00:00:01:05" in the legacy form, which has no start timecode.
    auto line = [&](const char* id_name, const char* start, const char* duration) {
        return std::string(id_name) + " " + (legacy ? "" : std::string(start) + " ") + duration + "\r\n";
    };
    // Each start is the sum of the lengths before it at 25 frames a second: 2:00 plus 3:10 puts
    // clip 3 at 5:10, and its 1:05 more puts the timeline's end at 6:15.
    const std::string listed = line("1: A Opening.mov", "00:00:00:00", "00:00:02:00")
        + line("2: B Interview Take 2.mov", "00:00:02:00", "00:00:03:10")
        + line("3: C.mov", "00:00:05:10", "00:00:01:05");
    EXPECT_EQ(ask(*client, "clips get"), "205 clips info:\r\nclip count: 3\r\n" + listed + "\r\n");

    // A file arriving by FTP, with no manifest entry: listed with the default length.
    std::ofstream(media_.path() / "ssd1" / "D upload 1.mov") << "new";
    EXPECT_EQ(ask(*client, "clips get"),
              "205 clips info:\r\nclip count: 4\r\n" + listed + line("4: D upload 1.mov", "00:00:06:15", "00:00:10:00")
                  + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(LineForms, ClipsGet, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Legacy" : "WithStartTimecode"; });

// Selecting a slot succeeds even when it has nothing to play. The clip list then tells a folder
// without clips (107) from a slot with no folder (105).
TEST_F(DeckProtocol, ClipsGetOnSlotsWithoutClips)
{
    start_deck();
    auto client = connect_greeted();
    EXPECT_EQ(ask(*client, "slot select: slot id: 2"), "200 ok\r\n");
    EXPECT_EQ(ask(*client, "clips get"), "107 timeline empty\r\n");
    EXPECT_EQ(ask(*client, "slot select: slot id: 3"), "200 ok\r\n");
    EXPECT_EQ(ask(*client, "clips get"), "105 no disk\r\n");
}

// ---------------------------------------------------------------------------
// The same command sent in either form, with either line ending, must act alike.

struct FormCase {
    const char* name;
    const char* single_line;
    // A header line ending in a colon, then one parameter per line. The empty line that ends the
    // block is added by the test.
    std::vector<const char*> block;
    // Looks at the deck's state, because "200 ok" alone would not show that the parameters
    // arrived.
    std::function<void(const DeckSimulator::TransportState&)> check;
};

std::ostream& operator<<(std::ostream& os, const FormCase& c)
{
    return os << c.name;
}

// The parameter is a command, whether to send it as a block, and the line ending.
class CommandForms : public DeckFixture,
                     public ::testing::WithParamInterface<std::tuple<FormCase, bool, const char*>> { };

TEST_P(CommandForms, SingleLineAndBlockFormsAgree)
{
    const auto& [c, as_block, eol] = GetParam();
    start_deck();
    auto client = connect_greeted();
    if (as_block) {
        for (const char* line : c.block)
            client->send(line, eol);
        // The empty line completes the block. It needs the same line ending as the rest, so that
        // the CRLF runs never mix the two.
        client->send("", eol);
    } else {
        client->send(c.single_line, eol);
    }
    // One answer is due for the whole command, however many lines it was sent in.
    EXPECT_EQ(client->read_reply(), "200 ok\r\n");
    c.check(deck_->transport_state());
}

// Six commands in two forms with two line endings make 24 tests. The play row sets loop, so the
// deck cannot run out before its state is checked.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandForms,
    ::testing::Combine(::testing::Values(FormCase{"SlotSelect",
                                                  "slot select: slot id: 2",
                                                  {"slot select:", "slot id: 2"},
                                                  [](const auto& s) {
                                                      EXPECT_EQ(s.slot_id, 2);
                                                      // Slot 2 has no clips, and 0 stands for no current
                                                      // clip.
                                                      EXPECT_EQ(s.clip_id, 0);
                                                  }},
                                         FormCase{"PlayWithSeveralParameters",
                                                  "play: loop: true single clip: true speed: 50",
                                                  {"play:", "loop: true", "single clip: true", "speed: 50"},
                                                  [](const auto& s) {
                                                      EXPECT_EQ(s.status, "play");
                                                      EXPECT_TRUE(s.loop);
                                                      EXPECT_TRUE(s.single_clip);
                                                      EXPECT_EQ(s.speed, 50);
                                                  }},
                                         FormCase{"PlayrangeSet",
                                                  "playrange set: in: 00:00:01:00 out: 00:00:03:00",
                                                  {"playrange set:", "in: 00:00:01:00", "out: 00:00:03:00"},
                                                  [](const auto& s) {
                                                      EXPECT_EQ(s.playrange_in, "00:00:01:00");
                                                      EXPECT_EQ(s.playrange_out, "00:00:03:00");
                                                  }},
                                         FormCase{"VideoInput",
                                                  "configuration: video input: HDMI",
                                                  {"configuration:", "video input: HDMI"},
                                                  [](const auto& s) { EXPECT_EQ(s.video_input, "HDMI"); }},
                                         FormCase{"GotoTimecode",
                                                  "goto: timecode: 00:00:05:12",
                                                  {"goto:", "timecode: 00:00:05:12"},
                                                  [](const auto& s) {
                                                      EXPECT_EQ(s.timecode, "00:00:05:12");
                                                      // Clip 3 starts at 00:00:05:10, so this position is
                                                      // two frames into it.
                                                      EXPECT_EQ(s.clip_id, 3);
                                                  }},
                                         FormCase{"Shuttle",
                                                  "shuttle: speed: 200",
                                                  {"shuttle:", "speed: 200"},
                                                  [](const auto& s) {
                                                      EXPECT_EQ(s.status, "shuttle");
                                                      EXPECT_EQ(s.speed, 200);
                                                  }}),
                       ::testing::Bool(), ::testing::Values("\n", "\r\n")),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so the line ending is spelled
        // out. It is made a std::string first because comparing two char pointers would compare
        // addresses, not text.
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_Block" : "_SingleLine")
            + (std::string(std::get<2>(info.param)) == "\n" ? "_LF" : "_CRLF");
    });

// ---------------------------------------------------------------------------

struct ErrorCase {
    const char* name;
    std::vector<const char*> setup; // each must be answered "200 ok"
    const char* command;
    const char* reply;
};

std::ostream& operator<<(std::ostream& os, const ErrorCase& c)
{
    return os << c.name;
}

class CommandErrors : public DeckFixture, public ::testing::WithParamInterface<ErrorCase> { };

// Takes the transport state before and after the failing command. In each row the deck stands
// still, so even the timecode must be identical.
TEST_P(CommandErrors, AnswersErrorAndLeavesTransportAlone)
{
    start_deck();
    auto client = connect_greeted();
    // The failing line is added to the message, since a refused setup command would make the rest
    // of the test meaningless.
    for (const char* line : GetParam().setup)
        ASSERT_EQ(ask(*client, line), "200 ok\r\n") << line;
    const auto before = deck_->transport_state();
    EXPECT_EQ(ask(*client, GetParam().command), GetParam().reply);
    const auto after = deck_->transport_state();
    EXPECT_EQ(after.status, before.status);
    EXPECT_EQ(after.slot_id, before.slot_id);
    EXPECT_EQ(after.clip_id, before.clip_id);
    EXPECT_EQ(after.timecode, before.timecode);
    EXPECT_EQ(after.video_input, before.video_input);
    EXPECT_EQ(after.playrange_in, before.playrange_in);
    // The connection is still usable.
    EXPECT_EQ(ask(*client, "ping"), "200 ok\r\n");
}

// An unknown word or a missing parameter gives 100, a value that cannot be read gives 102, and a
// readable value outside the deck's limits gives 109. So 00:61:00:00 is 102 because of its 61
// minutes, while 00:00:06:15 is a proper timecode just past the last frame, 00:00:06:14, and gives
// 109. A play range whose out point lies before its in point counts as 102. The last three rows
// fail because of the selected slot, not the command's text.
INSTANTIATE_TEST_SUITE_P(
    Errors, CommandErrors,
    ::testing::Values(
        ErrorCase{"UnknownCommand", {}, "eject", "100 syntax error\r\n"},
        ErrorCase{"UnknownParameter", {}, "play: colour: red", "100 syntax error\r\n"},
        ErrorCase{"ShuttleWithoutSpeed", {}, "shuttle", "100 syntax error\r\n"},
        ErrorCase{"GotoWithoutTarget", {}, "goto", "100 syntax error\r\n"},
        ErrorCase{"SpeedNotANumber", {}, "play: speed: fast", "102 invalid value\r\n"},
        ErrorCase{"LoopNotABool", {}, "play: loop: yes", "102 invalid value\r\n"},
        ErrorCase{"UnknownVideoInput", {}, "configuration: video input: SVIDEO", "102 invalid value\r\n"},
        ErrorCase{"NotifyNotABool", {}, "notify: transport: maybe", "102 invalid value\r\n"},
        ErrorCase{"SlotIdNotANumber", {}, "slot select: slot id: two", "102 invalid value\r\n"},
        ErrorCase{"SlotIdZero", {}, "slot select: slot id: 0", "109 out of range\r\n"},
        ErrorCase{"SlotIdBeyondCount", {}, "slot select: slot id: 4", "109 out of range\r\n"},
        ErrorCase{"ClipIdBeyondCount", {}, "goto: clip id: 4", "109 out of range\r\n"},
        ErrorCase{"BadTimecode", {}, "goto: timecode: 00:61:00:00", "102 invalid value\r\n"},
        ErrorCase{"TimecodeAfterTimelineEnd", {}, "goto: timecode: 00:00:06:15", "109 out of range\r\n"},
        ErrorCase{"RangeOutBeforeIn", {}, "playrange set: in: 00:00:03:00 out: 00:00:01:00", "102 invalid value\r\n"},
        ErrorCase{"PlayOnEmptyTimeline", {"slot select: slot id: 2"}, "play", "107 timeline empty\r\n"},
        ErrorCase{"GotoOnEmptyTimeline", {"slot select: slot id: 2"}, "goto: clip id: 1", "107 timeline empty\r\n"},
        ErrorCase{"RecordWithoutDisk", {"slot select: slot id: 3"}, "record", "105 no disk\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

struct GotoCase {
    const char* name;
    // A whole command line, unlike clip_id below, which is only the value for the goto under test.
    const char* from; // sets up the starting position
    // Text and not a number, because the sign matters: "3" names a clip, while "+1" and "-1" count
    // from the current one.
    const char* clip_id;
    int expect_clip;
    const char* expect_timecode;
};

std::ostream& operator<<(std::ostream& os, const GotoCase& c)
{
    return os << c.name;
}

class GotoClip : public DeckFixture, public ::testing::WithParamInterface<GotoCase> { };

// The deck stays stopped throughout, so the exact start timecode can be compared.
TEST_P(GotoClip, MovesToClipStart)
{
    start_deck();
    auto client = connect_greeted();
    ASSERT_EQ(ask(*client, GetParam().from), "200 ok\r\n");
    EXPECT_EQ(ask(*client, std::string("goto: clip id: ") + GetParam().clip_id), "200 ok\r\n");
    const auto s = deck_->transport_state();
    EXPECT_EQ(s.clip_id, GetParam().expect_clip);
    EXPECT_EQ(s.timecode, GetParam().expect_timecode);
}

// Steps past either end stay on the first or last clip and still answer ok, unlike an absolute id
// out of range. Position 00:00:04:00 is frame 100, in the middle of clip 2 (frames 50 to 134);
// "-1" goes from there to clip 1, not back to the start of clip 2.
INSTANTIATE_TEST_SUITE_P(
    Moves, GotoClip,
    ::testing::Values(GotoCase{"Absolute", "goto: clip id: 1", "3", 3, "00:00:05:10"},
                      GotoCase{"NextFromFirst", "goto: clip id: 1", "+1", 2, "00:00:02:00"},
                      GotoCase{"NextFromLastStaysOnLast", "goto: clip id: 3", "+1", 3, "00:00:05:10"},
                      GotoCase{"PreviousFromFirstStaysOnFirst", "goto: clip id: 1", "-1", 1, "00:00:00:00"},
                      GotoCase{"PreviousFromMiddleOfClip", "goto: timecode: 00:00:04:00", "-1", 1, "00:00:00:00"},
                      GotoCase{"PreviousFromLast", "goto: clip id: 3", "-1", 2, "00:00:02:00"}),
    [](const auto& info) { return std::string(info.param.name); });

// The clips are made long so that the play cannot reach the end of the timeline while the test
// runs.
TEST_F(DeckProtocol, GotoWhilePlayingKeepsPlayingFromClipStart)
{
    auto opts = options();
    opts.default_clip_duration = "00:10:00:00";
    std::filesystem::remove(media_.path() / "ssd1" / ".durations"); // every clip ten minutes long
    start_deck(opts);
    auto client = connect_greeted();
    ASSERT_EQ(ask(*client, "play"), "200 ok\r\n");
    ASSERT_EQ(ask(*client, "goto: clip id: 3"), "200 ok\r\n");
    const auto s = deck_->transport_state();
    EXPECT_EQ(s.status, "play");
    EXPECT_EQ(s.clip_id, 3);
    // Clip 3 starts after two clips of ten minutes. The deck is already moving on from there, so
    // only a lower bound can be checked.
    EXPECT_GE(s.timecode, "00:20:00:00");
}

// Sent without parameters, configuration and notify answer with the current settings instead of
// changing them.
TEST_F(DeckProtocol, QueriesReportStoredSettings)
{
    start_deck();
    auto client = connect_greeted();
    EXPECT_EQ(ask(*client, "configuration: video input: HDMI"), "200 ok\r\n");
    EXPECT_EQ(ask(*client, "configuration"),
              "211 configuration:\r\nvideo input: HDMI\r\naudio input: embedded\r\n\r\n");
    EXPECT_EQ(ask(*client, "notify: transport: true"), "200 ok\r\n");
    // The client adds a line ending of its own, and after the final newline here that makes the
    // empty line which ends the block.
    EXPECT_EQ(ask(*client, "notify:\ndisplay timecode: true\n"), "200 ok\r\n");
    // Transport is still true, so a notify command changes only the settings it names.
    EXPECT_EQ(ask(*client, "notify"),
              "209 notify:\r\ntransport: true\r\nslot: false\r\nremote: false\r\nconfiguration: false\r\n"
              "display timecode: true\r\n\r\n");
}

// Slot 1 has a disk and is selected from the start, so no setup is needed before recording.
TEST_F(DeckProtocol, RecordThenStop)
{
    start_deck();
    auto client = connect_greeted();
    EXPECT_EQ(ask(*client, "record"), "200 ok\r\n");
    EXPECT_EQ(deck_->transport_state().status, "record");
    EXPECT_EQ(ask(*client, "stop"), "200 ok\r\n");
    EXPECT_EQ(deck_->transport_state().status, "stopped");
}

// The answer has to reach the client before the deck closes the connection.
TEST_F(DeckProtocol, QuitClosesAfterOk)
{
    start_deck();
    auto client = connect_greeted();
    client->send("quit");
    // Reading up to the close also shows that nothing follows the ok.
    EXPECT_EQ(client->read_until_closed(), "200 ok\r\n");
    EXPECT_TRUE(client->peer_closed());
}
