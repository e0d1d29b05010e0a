// Playback over time and the transport notifications it produces. The deck runs
// 50 times faster than real time so the short clips run out within milliseconds.

#include "DeckFixture.h"

#include <thread>

namespace {

// Each field gets its own CRLF line and an empty line ends the message, as the byte-for-byte
// comparison needs. The unnamed namespace keeps this helper local, so another file can define the
// same name without a clash.
std::string notification(const std::vector<const char*>& fields)
{
    std::string s = "508 transport info:\r\n";
    for (const char* f : fields)
        s += std::string(f) + "\r\n";
    return s + "\r\n";
}

struct PlayCase {
    const char* name;
    // Sent by the bystander before anyone subscribes, so these commands cause no notifications in
    // the test.
    std::vector<const char*> setup;
    const char* command;
    std::vector<std::string> notifications; // what the subscriber sees, in order
    bool still_playing;
    // The last frame shown, not the end point: clip 1 covers frames 0 to 49, so it ends at
    // 00:00:01:24.
    const char* end_timecode; // checked when playback has ended
    int end_clip;
};

std::ostream& operator<<(std::ostream& os, const PlayCase& c)
{
    return os << c.name;
}

class PlayModes : public DeckFixture, public ::testing::WithParamInterface<PlayCase> { };

} // namespace

// Three clients watch one play: one subscribed, one that never asked, and one that subscribed and
// then withdrew. Only the first may be told of changes, and in the listed order.
TEST_P(PlayModes, NotifySubscribersOfEachChangeOnly)
{
    const auto& c = GetParam();
    auto opts = options();
    // The whole timeline of 165 frames lasts 6.6 s, which passes in about 132 ms at this rate.
    opts.time_scale = 50;
    start_deck(opts);
    auto subscriber = connect_greeted();
    auto bystander = connect_greeted();
    auto unsubscribed = connect_greeted();
    for (const char* line : c.setup)
        ASSERT_EQ(ask(*bystander, line), "200 ok\r\n");
    ASSERT_EQ(ask(*subscriber, "notify: transport: true"), "200 ok\r\n");
    ASSERT_EQ(ask(*unsubscribed, "notify: transport: true"), "200 ok\r\n");
    ASSERT_EQ(ask(*unsubscribed, "notify: transport: false"), "200 ok\r\n");

    subscriber->send(c.command);
    // The answer to the command has to come before the first notification it causes.
    EXPECT_EQ(subscriber->read_reply(), "200 ok\r\n");
    // These reads also pace the test: once "status: stopped" has been read, the end state can be
    // checked without sleeping.
    for (const auto& expected : c.notifications)
        EXPECT_EQ(subscriber->read_reply(), expected);

    if (!c.still_playing) {
        const auto s = deck_->transport_state();
        EXPECT_EQ(s.status, "stopped");
        EXPECT_EQ(s.timecode, c.end_timecode);
        EXPECT_EQ(s.clip_id, c.end_clip);
        // Nothing more is on its way once playback has ended.
        EXPECT_EQ(ask(*subscriber, "ping"), "200 ok\r\n");
    } else {
        // The looping deck goes on sending clip changes, so a ping from the subscriber could find
        // one of them ahead of its answer. Only the status is checked.
        EXPECT_EQ(deck_->transport_state().status, "play");
    }
    // Every change above was queued for subscribers before this point, so a
    // stray notification would arrive ahead of these replies.
    EXPECT_EQ(ask(*bystander, "ping"), "200 ok\r\n");
    EXPECT_EQ(ask(*unsubscribed, "ping"), "200 ok\r\n");
}

// Clip changes are told with the clip id alone, and running out with status and speed. The loop
// row reads on past the wrap from clip 3 to clip 1 and one change further. The play range runs
// from frame 25 up to but not including frame 60, so playback holds at frame 59, 00:00:02:09,
// inside clip 2.
INSTANTIATE_TEST_SUITE_P(
    Modes, PlayModes,
    ::testing::Values(
        PlayCase{"SingleClipStopsAtItsEnd",
                 {},
                 "play: single clip: true",
                 {notification({"status: play", "speed: 100", "single clip: true"}),
                  notification({"status: stopped", "speed: 0"})},
                 false,
                 "00:00:01:24",
                 1},
        PlayCase{"PlayThroughStopsAfterLastClip",
                 {},
                 "play",
                 {notification({"status: play", "speed: 100"}), notification({"clip id: 2"}),
                  notification({"clip id: 3"}), notification({"status: stopped", "speed: 0"})},
                 false,
                 "00:00:06:14",
                 3},
        PlayCase{"LoopWrapsAroundAllClips",
                 {},
                 "play: loop: true",
                 {notification({"status: play", "speed: 100", "loop: true"}), notification({"clip id: 2"}),
                  notification({"clip id: 3"}), notification({"clip id: 1"}), notification({"clip id: 2"})},
                 true,
                 "",
                 0},
        PlayCase{"PlayRangeStopsAtOutPoint",
                 {"playrange set: in: 00:00:01:00 out: 00:00:02:10"},
                 "play",
                 {notification({"status: play", "speed: 100"}), notification({"clip id: 2"}),
                  notification({"status: stopped", "speed: 0"})},
                 false,
                 "00:00:02:09",
                 2},
        PlayCase{"GotoOnLastClipThenPlay",
                 {"goto: clip id: 3"},
                 "play: speed: 200",
                 {notification({"status: play", "speed: 200"}), notification({"status: stopped", "speed: 0"})},
                 false,
                 "00:00:06:14",
                 3}),
    [](const auto& info) { return std::string(info.param.name); });

// A loop confined to one clip changes no notified field, so the wraps can only be seen by sampling
// the position.
TEST_F(DeckFixture, SingleClipLoopRepeatsTheClip)
{
    auto opts = options();
    opts.time_scale = 50;
    start_deck(opts);
    auto client = connect_greeted();
    ASSERT_EQ(ask(*client, "notify: transport: true"), "200 ok\r\n");
    client->send("play: single clip: true loop: true");
    EXPECT_EQ(client->read_reply(), "200 ok\r\n");
    EXPECT_EQ(client->read_reply(), notification({"status: play", "speed: 100", "single clip: true", "loop: true"}));

    // The position must come back to the start of clip 1 without leaving it or stopping.
    std::string previous = "00:00:00:00";
    int wraps = 0;
    // Clip 1 lasts 2 s, so one pass takes about 40 ms at this rate. Timecodes have a fixed width
    // with leading zeros, so comparing them as text gives their order in time.
    EXPECT_TRUE(wait_until([&] {
        const auto s = deck_->transport_state();
        EXPECT_EQ(s.status, "play");
        EXPECT_EQ(s.clip_id, 1);
        EXPECT_LE(s.timecode, "00:00:01:24");
        if (s.timecode < previous)
            ++wraps;
        previous = s.timecode;
        // Two wraps show that the clip goes on repeating and does not just restart once.
        return wraps >= 2;
    }));
    // Clip id never changed, so there was nothing to notify.
    EXPECT_EQ(ask(*client, "ping"), "200 ok\r\n");
}

TEST_F(DeckFixture, StopHoldsPositionAndIsNotified)
{
    auto opts = options();
    // Ten minutes pass in 12 s at 50 times speed, so clip 2 cannot run out and add a clip change
    // between play and stop.
    opts.default_clip_duration = "00:10:00:00";
    opts.time_scale = 50;
    std::filesystem::remove(media_.path() / "ssd1" / ".durations");
    start_deck(opts);
    auto client = connect_greeted();
    // Done before subscribing, so that the change to clip 2 is not among the messages read below.
    ASSERT_EQ(ask(*client, "goto: clip id: 2"), "200 ok\r\n");
    ASSERT_EQ(ask(*client, "notify: transport: true"), "200 ok\r\n");
    ASSERT_EQ(ask(*client, "play"), "200 ok\r\n");
    EXPECT_EQ(client->read_reply(), notification({"status: play", "speed: 100"}));
    ASSERT_EQ(ask(*client, "stop"), "200 ok\r\n");
    EXPECT_EQ(client->read_reply(), notification({"status: stopped", "speed: 0"}));
    const auto first = deck_->transport_state();
    EXPECT_EQ(first.clip_id, 2);
    // Clip 2 starts after ten minutes of clip 1. How far play got before the stop varies, so only
    // this lower bound is fixed.
    EXPECT_GE(first.timecode, "00:10:00:00");
    // The span is what is tested: 100 ms here are 125 frames of a playing deck.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto later = deck_->transport_state();
    EXPECT_EQ(later.status, "stopped");
    EXPECT_EQ(later.timecode, first.timecode);
}
