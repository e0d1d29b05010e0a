// The deck's running time: display timecode blocks to the sessions that asked, their pace,
// older decks that refuse the topic, and timelines counted at the video format's rate.

#include "DeckFixture.h"
#include "core/Timecode.h"
#include "protocol/ReplyParsing.h"

#include <regex>

using namespace std::chrono_literals;

namespace {

// Every clip ten minutes long, so that nothing runs out while a test watches.
DeckSimOptions long_clips(DeckSimOptions opts, const TempHome& media)
{
    // With the manifest gone no clip has an entry, so each file takes the default duration set on
    // the next line. Call this before start_deck, and start the deck with the options it returns.
    std::filesystem::remove(media.path() / "ssd1" / ".durations");
    opts.default_clip_duration = "00:10:00:00";
    return opts;
}

std::string timecode_block(const std::string& timecode)
{
    return "513 display timecode:\r\ndisplay timecode: " + timecode + "\r\n\r\n";
}

std::string reply_to(DeckClient& client, std::string_view command)
{
    client.send(command);
    return client.read_reply();
}

// Searching from position 0 makes rfind a prefix test; an empty reply is not a block.
bool is_timecode_block(const std::string& reply)
{
    return reply.rfind("513 ", 0) == 0;
}

// The next reply that is not a transport notification.
std::string next_but_transport(DeckClient& client, std::chrono::milliseconds timeout = DeckClient::kWait)
{
    // Each turn waits for the full timeout again, so skipped 508 blocks lengthen the total wait.
    // An empty reply does not start with 508 and so ends the loop too.
    for (;;) {
        auto reply = client.read_reply(timeout);
        if (reply.rfind("508 ", 0) != 0)
            return reply;
    }
}

// The frame count of a block's display timecode at 25 fps; -1 when the block is not exactly
// one "513 display timecode" block.
std::int64_t frame_of(const std::string& block)
{
    // The whole reply has to match, so two blocks run together give -1. The form takes colons
    // alone: a drop-frame timecode with its semicolon gives -1 as well.
    static const std::regex form("513 display timecode:\r\ndisplay timecode: \\d\\d:\\d\\d:\\d\\d:\\d\\d\r\n\r\n");
    if (!std::regex_match(block, form))
        return -1;
    // The unchecked dereference relies on the match above. Digits alone do not make a timecode, so
    // parse can still refuse one such as 00:00:00:25, where frames run from 0 to 24.
    const auto tc = Timecode::parse(*parse_display_timecode_notification(block));
    return tc ? tc->frames() : -1;
}

// Lets the deck play `frames` more frames, the time in which blocks would arrive.
bool played_on(const DeckSimulator& deck, double frames)
{
    // Taken once, before the wait, so the frames counted are those played after the call. A
    // stopped deck does not get there, so play must have been accepted first.
    const double from = deck.transport_state().position_frames;
    return wait_until([&] { return deck.transport_state().position_frames >= from + frames; });
}

struct SubscribeCase {
    const char* name;
    std::vector<const char*> on; // lines that ask for display timecode blocks
};

// GoogleTest finds this by argument-dependent lookup and names the case in its messages instead of
// printing the struct's bytes.
std::ostream& operator<<(std::ostream& os, const SubscribeCase& c)
{
    return os << c.name;
}

class TimecodeSubscription : public DeckFixture, public ::testing::WithParamInterface<SubscribeCase> { };

} // namespace

// Ten-minute clips keep the deck from reaching the end and going quiet while the blocks are read.
TEST_P(TimecodeSubscription, OnlyTheAskingSessionGetsAdvancingBlocksUntilItStops)
{
    start_deck(long_clips(options(), media_));
    auto bystander = connect_greeted();
    auto subscriber = connect_greeted();
    for (const char* line : GetParam().on)
        subscriber->send(line);
    // A single 200 answers the request, also when it spans four lines.
    EXPECT_EQ(subscriber->read_reply(), "200 ok\r\n");
    // The bystander starts play, so the subscriber has no second 200 mixed in with the blocks read
    // below.
    ASSERT_EQ(ask(*bystander, "play"), "200 ok\r\n");

    std::int64_t previous = -1;
    for (int i = 0; i < 5; ++i) {
        // Two of the forms turn on transport notifications as well, so 508 blocks may lie between
        // the timecode blocks.
        const auto block = next_but_transport(*subscriber);
        const auto frame = frame_of(block);
        ASSERT_GE(frame, 0) << block;
        EXPECT_GT(frame, previous) << block;
        previous = frame;
    }

    subscriber->send("notify: display timecode: false");
    std::string reply;
    // Blocks sent before the deck handled the request are still ahead of its answer and are
    // dropped here. A timeout gives an empty reply, which also ends the loop and then fails the
    // comparison.
    while (is_timecode_block(reply = next_but_transport(*subscriber))) { }
    EXPECT_EQ(reply, "200 ok\r\n");
    ASSERT_TRUE(played_on(*deck_, 10));
    // Ten frames on, a block for any of them would come ahead of these answers.
    EXPECT_EQ(ask(*subscriber, "ping"), "200 ok\r\n");
    // The bystander last read the answer to its play, so a block sent to it since then would be
    // read here in place of the 200.
    EXPECT_EQ(ask(*bystander, "ping"), "200 ok\r\n");
}

// The block form needs its empty last line: that is what closes the request and brings the reply.
INSTANTIATE_TEST_SUITE_P(
    Forms, TimecodeSubscription,
    ::testing::Values(SubscribeCase{"SingleLine", {"notify: display timecode: true"}},
                      SubscribeCase{"WithTransport", {"notify: transport: true display timecode: true"}},
                      SubscribeCase{"Block", {"notify:", "transport: true", "display timecode: true", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

struct MoveCase {
    const char* name;
    std::function<void(DeckSimulator&, DeckClient&)> move;
    const char* block;
};

std::ostream& operator<<(std::ostream& os, const MoveCase& c)
{
    return os << c.name;
}

class TimecodeAfterMove : public DeckFixture, public ::testing::WithParamInterface<MoveCase> { };

} // namespace

// A stopped deck sends nothing by itself, so the first block is the move's own.
TEST_P(TimecodeAfterMove, IsToldAtOnce)
{
    start_deck();
    auto driver = connect_greeted();
    auto subscriber = connect_greeted();
    ASSERT_EQ(ask(*subscriber, "notify: display timecode: true"), "200 ok\r\n");
    // Another session or the panel makes the move, so the subscriber's next reply is the block
    // itself and not the 200 for a goto.
    GetParam().move(*deck_, *driver);
    EXPECT_EQ(subscriber->read_reply(), GetParam().block);
}

// The sample clips start at 00:00:00:00, 00:00:02:00 and 00:00:05:10, so going to clip 2 or 3
// shows that clip's start on the timeline. The timecodes 00:00:04:07 and 00:00:03:21 lie inside
// clip 2: a move need not land on a clip boundary.
INSTANTIATE_TEST_SUITE_P(
    Moves, TimecodeAfterMove,
    ::testing::Values(
        MoveCase{"ClientGotoClip",
                 [](DeckSimulator&, DeckClient& c) { EXPECT_EQ(reply_to(c, "goto: clip id: 2"), "200 ok\r\n"); },
                 "513 display timecode:\r\ndisplay timecode: 00:00:02:00\r\n\r\n"},
        MoveCase{
            "ClientGotoTimecode",
            [](DeckSimulator&, DeckClient& c) { EXPECT_EQ(reply_to(c, "goto: timecode: 00:00:04:07"), "200 ok\r\n"); },
            "513 display timecode:\r\ndisplay timecode: 00:00:04:07\r\n\r\n"},
        MoveCase{"PanelSeek",
                 [](DeckSimulator& d, DeckClient&) { EXPECT_EQ(d.panel_seek("00:00:03:21"), std::nullopt); },
                 "513 display timecode:\r\ndisplay timecode: 00:00:03:21\r\n\r\n"},
        MoveCase{"PanelGoto", [](DeckSimulator& d, DeckClient&) { EXPECT_EQ(d.panel_goto(3), std::nullopt); },
                 "513 display timecode:\r\ndisplay timecode: 00:00:05:10\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

namespace {

struct RefusalCase {
    const char* name;
    std::vector<const char*> lines;
};

std::ostream& operator<<(std::ostream& os, const RefusalCase& c)
{
    return os << c.name;
}

class OlderDeck : public DeckFixture, public ::testing::WithParamInterface<RefusalCase> { };

} // namespace

// Checks both that the refused request changes nothing and that the running timecode can still be
// had by asking for transport info.
TEST_P(OlderDeck, RefusesTheTopicAndIsPolledInstead)
{
    auto opts = long_clips(options(), media_);
    opts.display_timecode_notify = false;
    start_deck(opts);
    auto client = connect_greeted();
    for (const char* line : GetParam().lines)
        client->send(line);
    EXPECT_EQ(client->read_reply(), "101 unsupported parameter\r\n");
    // Refused as a whole: the transport topic named with it stays off too.
    EXPECT_EQ(ask(*client, "notify"),
              "209 notify:\r\ntransport: false\r\nslot: false\r\nremote: false\r\nconfiguration: false\r\n\r\n");

    ASSERT_EQ(ask(*client, "play"), "200 ok\r\n");
    // Play began at frame 0, so ten more frames put the polled timecode at 10 or later. It is a
    // lower bound because the deck plays on between the wait and the poll.
    ASSERT_TRUE(played_on(*deck_, 10));
    const auto info = ask(*client, "transport info");
    ASSERT_EQ(info.rfind("208 transport info:\r\n", 0), 0u) << info;
    const auto shown = display_timecode_of(info);
    ASSERT_TRUE(shown.has_value()) << info;
    const auto tc = Timecode::parse(*shown);
    ASSERT_TRUE(tc.has_value()) << *shown;
    EXPECT_GE(tc->frames(), 10);
}

// Turning the topic off is refused like turning it on: it is the name that is unsupported,
// whatever the value.
INSTANTIATE_TEST_SUITE_P(
    Forms, OlderDeck,
    ::testing::Values(RefusalCase{"SingleLine", {"notify: display timecode: true"}},
                      RefusalCase{"WithTransport", {"notify: transport: true display timecode: true"}},
                      RefusalCase{"Block", {"notify:", "transport: true", "display timecode: true", ""}},
                      RefusalCase{"TurningItOff", {"notify: transport: true display timecode: false"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

namespace {

// time_scale speeds up the timeline, while interval_ms and period are in real time. With an
// interval of 0 the period is one frame at 25 fps, 1000 / 25 = 40 ms, whatever the scale.
struct PaceCase {
    const char* name;
    double time_scale;
    int interval_ms;
    std::chrono::milliseconds period; // the least time between two blocks
};

std::ostream& operator<<(std::ostream& os, const PaceCase& c)
{
    return os << c.name;
}

class TimecodePace : public DeckFixture, public ::testing::WithParamInterface<PaceCase> { };

} // namespace

// Counts blocks over a second of play: a deck that sent one per timeline frame, or ignored
// the interval, sends several times the bound.
TEST_P(TimecodePace, NoMoreBlocksThanThePeriodAllows)
{
    const auto& c = GetParam();
    auto opts = long_clips(options(), media_);
    opts.time_scale = c.time_scale;
    opts.display_timecode_interval_ms = c.interval_ms;
    start_deck(opts);
    auto client = connect_greeted();
    ASSERT_EQ(ask(*client, "notify: display timecode: true"), "200 ok\r\n");

    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ask(*client, "play"), "200 ok\r\n");
    const auto window_end = start + 1s;
    int blocks = 0;
    std::int64_t previous = -1;
    for (auto now = start; now < window_end; now = std::chrono::steady_clock::now()) {
        // Rounded up and given one more millisecond, so a read that times out ends after the
        // window does and the break cuts nothing off.
        const auto block = client->read_reply(std::chrono::ceil<std::chrono::milliseconds>(window_end - now) + 1ms);
        if (block.empty())
            break;
        const auto frame = frame_of(block);
        // Catches malformed blocks too: frame_of gives -1 for them, which is not greater than the
        // -1 that previous starts with.
        ASSERT_GT(frame, previous) << block;
        previous = frame;
        ++blocks;
    }
    // Everything counted was sent after `start` and read by now.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(blocks, 1);
    // The division drops the remainder, and the 1 is for a block sent right at the start. With
    // 1001 ms elapsed, a period of 250 ms allows 4 + 1 = 5 blocks and one of 40 ms allows 25 + 1 =
    // 26.
    EXPECT_LE(blocks, elapsed / c.period + 1);
}

// At 20 times speed a second of play covers 500 timeline frames, far more than the blocks allowed.
// A ten-minute clip still lasts 30 s at that speed, well beyond the window.
INSTANTIATE_TEST_SUITE_P(Paces, TimecodePace,
                         ::testing::Values(PaceCase{"FourASecond", 1.0, 250, 250ms},
                                           PaceCase{"FourASecondWhilePlayingFast", 20.0, 250, 250ms},
                                           PaceCase{"FramePaceWhilePlayingFast", 20.0, 0, 40ms}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

namespace {

struct FormatCase {
    const char* name;
    const char* video_format;
    const char* first_duration; // as the manifest writes it
    const char* clip_list;
    const char* second_start; // clip 2's first frame as the deck writes it
    std::int64_t second_frame;
    // The count of frame numbers in a second, so 30 for the two drop-frame formats.
    int fps;
    bool drop_frame;
};

std::ostream& operator<<(std::ostream& os, const FormatCase& c)
{
    return os << c.name;
}

class FormatRate : public DeckFixture, public ::testing::WithParamInterface<FormatCase> { };

} // namespace

// Takes one position, the start of clip 2, through the clip list, the timecode block and transport
// info, then hands it back to the deck as a goto.
TEST_P(FormatRate, CountsAndWritesTimecodesAtTheFormatsRate)
{
    const auto& c = GetParam();
    // The fixture's own clips go first, so the listing holds A and B alone and clip 2 starts
    // exactly where A ends.
    std::filesystem::remove_all(media_.path() / "ssd1");
    DeckSimulator::make_sample_media(media_.path(), 1, {{"A.mov", c.first_duration}, {"B.mov", "00:00:10:00"}},
                                     c.video_format);
    DeckSimOptions opts;
    opts.port = 0;
    opts.media_root = media_.path();
    opts.video_format = c.video_format;
    start_deck(opts);
    auto client = connect_greeted();
    EXPECT_EQ(ask(*client, "clips get"), c.clip_list);
    ASSERT_EQ(ask(*client, "notify: display timecode: true"), "200 ok\r\n");

    ASSERT_EQ(ask(*client, "goto: clip id: 2"), "200 ok\r\n");
    EXPECT_EQ(client->read_reply(), timecode_block(c.second_start));
    // Both timecodes count from the start of the timeline, not of the clip, so clip 2's first
    // frame reads as A's full length.
    const std::string transport_info = std::string("208 transport info:\r\nstatus: stopped\r\nspeed: 0\r\n")
        + "slot id: 1\r\nclip id: 2\r\nsingle clip: false\r\ndisplay timecode: " + c.second_start
        + "\r\ntimecode: " + c.second_start + "\r\nvideo format: " + c.video_format + "\r\nloop: false\r\n\r\n";
    EXPECT_EQ(ask(*client, "transport info"), transport_info);
    // The line breaks on both sides make the value match whole.
    EXPECT_NE(ask(*client, "slot info").find(std::string("\r\nvideo format: ") + c.video_format + "\r\n"),
              std::string::npos);
    // The timecode the deck writes is one it reads back to the same frame.
    EXPECT_EQ(ask(*client, "goto: clip id: 1"), "200 ok\r\n");
    EXPECT_EQ(client->read_reply(), timecode_block(c.drop_frame ? "00:00:00;00" : "00:00:00:00"));
    // The deck went back to clip 1 first, so this goto has to move it to land on clip 2.
    EXPECT_EQ(ask(*client, std::string("goto: timecode: ") + c.second_start), "200 ok\r\n");

    const auto s = deck_->transport_state();
    EXPECT_EQ(s.clip_id, 2);
    EXPECT_EQ(s.timecode, c.second_start);
    EXPECT_DOUBLE_EQ(s.position_frames, static_cast<double>(c.second_frame));
    EXPECT_EQ(s.fps, c.fps);
    EXPECT_EQ(s.drop_frame, c.drop_frame);
    EXPECT_EQ(s.video_format, c.video_format);
}

// A minute and two frames of 29.97 is frame 1800: the minute's ";00" and ";01" are skipped.
INSTANTIATE_TEST_SUITE_P(
    Formats, FormatRate,
    ::testing::Values(FormatCase{"Progressive25", "1080p25", "00:01:00:00",
                                 "205 clips info:\r\nclip count: 2\r\n1: A.mov 00:00:00:00 00:01:00:00\r\n"
                                 "2: B.mov 00:01:00:00 00:00:10:00\r\n\r\n",
                                 "00:01:00:00", 1500, 25, false},
                      FormatCase{"DropFrame2997", "1080p2997", "00:01:00;02",
                                 "205 clips info:\r\nclip count: 2\r\n1: A.mov 00:00:00;00 00:01:00;02\r\n"
                                 "2: B.mov 00:01:00;02 00:00:10;00\r\n\r\n",
                                 "00:01:00;02", 1800, 30, true},
                      FormatCase{"Interlaced5994", "1080i5994", "00:01:00;02",
                                 "205 clips info:\r\nclip count: 2\r\n1: A.mov 00:00:00;00 00:01:00;02\r\n"
                                 "2: B.mov 00:01:00;02 00:00:10;00\r\n\r\n",
                                 "00:01:00;02", 1800, 30, true},
                      FormatCase{"Progressive60", "2160p60", "00:01:00:00",
                                 "205 clips info:\r\nclip count: 2\r\n1: A.mov 00:00:00:00 00:01:00:00\r\n"
                                 "2: B.mov 00:01:00:00 00:00:10:00\r\n\r\n",
                                 "00:01:00:00", 3600, 60, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The long clips matter: on a short timeline a 102 could come from a position past the end.
// 00:01:00;01 does not exist because that minute starts at ;02, while a tenth minute skips
// nothing, so 00:10:00;00 is valid: 18000 - 18 = 17982.
TEST_F(DeckFixture, DropFrameDeckRefusesTheFrameNumbersItSkips)
{
    auto opts = long_clips(options(), media_);
    opts.video_format = "1080p2997";
    start_deck(opts);
    auto client = connect_greeted();
    EXPECT_EQ(ask(*client, "goto: timecode: 00:01:00;01"), "102 invalid value\r\n");
    EXPECT_EQ(ask(*client, "goto: timecode: 00:10:00;00"), "200 ok\r\n");
    EXPECT_EQ(deck_->transport_state().position_frames, 17982.0); // ten minutes less 9 × 2 numbers
}

// The format is put back to a valid one before the second try, so that throw comes from the
// interval. Zero is an accepted interval, which makes -1 the first value out of range.
TEST(DeckOptions, UnknownVideoFormatIsRefused)
{
    DeckSimOptions opts;
    opts.port = 0;
    opts.video_format = "1080x25";
    EXPECT_THROW(DeckSimulator{opts}, std::invalid_argument);
    opts.video_format = "1080p25";
    opts.display_timecode_interval_ms = -1;
    EXPECT_THROW(DeckSimulator{opts}, std::invalid_argument);
}
