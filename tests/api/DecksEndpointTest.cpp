/*
 * Publishes deck states on the fixture's board, asks the HTTP server for them over a raw
 * connection and checks the JSON or text that comes back. Table cases cover the members of a
 * deck's object and the decks a target selects; the tests after them cover passing time, changes
 * between requests and independence from the host's snapshots. A field case publishes first and
 * asks afterwards, since the answer shows what the board holds by then. The last test calls
 * decks_json directly, with no server.
 */
#include "BoardServerFixture.h"
#include "RawClient.h"
#include "ScriptedDeck.h"
#include "api/DeckStateJson.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

// A clock that counts as running but moves by microseconds over a test, so a playing deck's
// times are exact to the tenth. It reads a few microseconds short of `elapsed`, never past it.
DeckClock frozen_running(double elapsed)
{
    // The start lies an hour ahead, so the time since it is negative: -3600 s x 1e-9 takes 3.6
    // microseconds off. That settles the ties in the cases below: 3.05 reads 3.0499964 and rounds
    // to 3.0.
    return DeckClock{elapsed, Clock::now() + std::chrono::hours(1), 1e-9};
}

// In HTTP/1.0 the answer ends when the server closes the connection, so reading to the end gives
// status line, headers and body in one piece.
RawAnswer get(std::uint16_t port, const std::string& target)
{
    RawClient client(port);
    client.send("GET " + target + " HTTP/1.0\r\n\r\n");
    const auto answer = client.read_to_end();
    // With no answer the caller gets an empty one, so its checks on status or body fail instead of
    // reading through an empty optional.
    if (!answer)
        return {};
    return split_answer(*answer);
}

using DecksEndpoint = BoardServerFixture;

// ---- Each field as a panel reads it ----

struct FieldCase {
    std::string name;
    // Applied to a fresh deck(2) before it is published, so a case states only what differs from
    // the idle deck.
    std::function<void(DeckState&)> set;
    std::string want; // the members that must hold these values
};
// GoogleTest finds this by argument-dependent lookup and prints the name when a case fails, in
// place of the struct's raw bytes. It has to stay in the namespace of FieldCase.
void PrintTo(const FieldCase& c, std::ostream* out)
{
    *out << c.name;
}

class DeckFields : public DecksEndpoint, public testing::WithParamInterface<FieldCase> { };

TEST_P(DeckFields, AnswerCarriesThem)
{
    const FieldCase& c = GetParam();
    DeckState state = deck(2);
    c.set(state);
    host.board->publish(state);

    const RawAnswer answer = get(server.port(), "/decks?deck=2");
    ASSERT_EQ(answer.status_line, "HTTP/1.0 200 OK");
    EXPECT_NE(std::find(answer.headers.begin(), answer.headers.end(), "Content-Type: application/json"),
              answer.headers.end());
    // The event stream sends a deck's object on a single data line, which a raw CR or LF would cut
    // short.
    EXPECT_EQ(answer.body.find_first_of("\r\n"), std::string::npos) << "one line";
    // Both bounds are needed: a byte such as 0xC3 is negative where char is signed and fails the
    // first, and above 0x7f where it is unsigned and fails the second.
    EXPECT_TRUE(std::all_of(answer.body.begin(), answer.body.end(), [](char ch) { return ch > 0 && ch < 0x7f; }))
        << "ASCII only";
    const json got = json::parse(answer.body);
    const json want = json::parse(c.want);
    // Members the case does not name are ignored, but a nested object such as clock or queue must
    // match whole. at() throws on a missing member, so a wanted null has to be there as null.
    // Numbers compare by value: 60 equals 60.0.
    for (const auto& [member, value] : want.items())
        EXPECT_EQ(got.at(member), value) << member;
}

// The idle case spells out an untouched deck, where unknown values are null rather than left out.
// The last argument names each test after its case, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeckFields,
    testing::Values(
        FieldCase{
            "idle_deck", [](DeckState&) {},
            R"({"number": 2, "name": "Deck 2", "address": "192.168.10.52", "connected": false, "group": null, "drift_frames": null,
                      "model": null,
                      "slot": null, "clip": null, "status": "stopped", "paused": false, "speed": 100, "loop": false, "mode": "single",
                      "elapsed": 0.0, "elapsed_text": "00:00:00:00", "remaining": null, "remaining_text": null,
                      "warning": false, "duration": null, "fps": 25,
                      "clock": {"elapsed": 0.0, "remaining": null, "rate": 0.0},
                      "queue": {"mode": false, "position": -1, "length": 0, "next": null},
                      "free_recording_time": null, "shared_clients": 0})"},
        FieldCase{"connected_deck",
                  [](DeckState& s) {
                      s.connected = true;
                      s.model = "HyperDeck Studio HD Plus";
                      s.slot = 2;
                      s.free_recording_time = 13'512;
                  },
                  R"({"connected": true, "model": "HyperDeck Studio HD Plus", "slot": 2,
                      "free_recording_time": 13512})"},
        FieldCase{"follower_names_its_leader", [](DeckState& s) { s.group = 1; }, R"({"group": 1})"},
        FieldCase{"follower_behind_its_leader",
                  [](DeckState& s) {
                      s.group = 1;
                      s.drift_frames = -3;
                  },
                  R"({"group": 1, "drift_frames": -3})"},
        FieldCase{"playing_counts_down",
                  [](DeckState& s) {
                      s.status = TransportStatus::play;
                      s.clip = DeckClip{"Intro.mov", 3};
                      s.duration = 60;
                      // At 25 fps 12.34 s is 308.5 frames, cut to 308 = 12 x 25 + 8. The 47.66 s
                      // left are 1191.5 frames, cut to 1191 = 47 x 25 + 16. The times in tenths
                      // are rounded instead, so 47.66 gives 47.7.
                      s.clock = frozen_running(12.34);
                  },
                  R"({"status": "play", "clip": {"name": "Intro.mov", "id": 3}, "elapsed": 12.3,
                      "elapsed_text": "00:00:12:08", "remaining": 47.7, "remaining_text": "00:00:47:16",
                      "warning": false, "duration": 60.0})"},
        FieldCase{"elapsed_and_remaining_add_up_to_the_duration",
                  [](DeckState& s) {
                      s.duration = 30;
                      // 1.97 rounds up to 2.0 and the 28.03 left rounds down to 28.0, so the two
                      // shown still make 30.0.
                      s.clock = frozen_running(1.97);
                  },
                  R"({"elapsed": 2.0, "remaining": 28.0, "duration": 30.0})"},
        FieldCase{"drop_frame_deck_counts_its_own_frames",
                  [](DeckState& s) {
                      s.duration = 60;
                      s.fps = 30;
                      s.drop_frame = true;
                      // Drop-frame at 30 runs 30000/1001 frames a second: 12.5 s is 374.6 frames,
                      // cut to 374 = 12 x 30 + 14, and the 47.5 s left are 1423.6, cut to 1423 =
                      // 47 x 30 + 13. A flat 30 would give frame 15 in both.
                      s.clock = frozen_running(12.5);
                  },
                  R"({"elapsed_text": "00:00:12;14", "remaining_text": "00:00:47;13"})"},
        FieldCase{"double_speed_leaves_half_the_time",
                  [](DeckState& s) {
                      s.status = TransportStatus::play;
                      // The 18 s of clip left take 9 s at 200 percent. The warning goes by this
                      // real time: 18 s would not set it, 9 s does.
                      s.speed = 200;
                      s.duration = 30;
                      s.clock = frozen_running(12);
                  },
                  R"({"elapsed": 12.0, "remaining": 9.0, "remaining_text": "00:00:09:00", "warning": true})"},
        FieldCase{"ten_seconds_left_is_not_yet_a_warning",
                  [](DeckState& s) {
                      s.duration = 60;
                      // The clock's shortfall leaves a shade over 10 s, which is 250 whole frames.
                      // A shade under would be cut to 249 frames and read 09:24.
                      s.clock = frozen_running(50);
                  },
                  R"({"remaining": 10.0, "remaining_text": "00:00:10:00", "warning": false})"},
        FieldCase{"last_ten_seconds_warn",
                  [](DeckState& s) {
                      s.duration = 60;
                      // The 9.5 s left are 237.5 frames, cut to 237 = 9 x 25 + 12. The status is
                      // still stopped here, so the warning follows the running clock and not the
                      // status.
                      s.clock = frozen_running(50.5);
                  },
                  R"({"remaining": 9.5, "remaining_text": "00:00:09:12", "warning": true})"},
        FieldCase{"overrun_stays_at_zero",
                  [](DeckState& s) {
                      s.duration = 60;
                      // Past the end the elapsed time goes on counting, while the rest is held at
                      // 0 instead of going negative, and 0 still warns.
                      s.clock = frozen_running(75.05);
                  },
                  R"({"elapsed": 75.0, "remaining": 0.0, "remaining_text": "00:00:00:00", "warning": true})"},
        FieldCase{"stopped_shows_the_whole_clip_without_warning", [](DeckState& s) { s.duration = 5; },
                  R"({"elapsed": 0.0, "remaining": 5.0, "remaining_text": "00:00:05:00", "warning": false})"},
        // Pages run the time on between events from this line; tenths would make it jump.
        FieldCase{"clock_line_to_the_thousandth",
                  [](DeckState& s) {
                      s.duration = 60;
                      s.fps = 30;
                      // The reading 12.3455964 rounds to 12.346 and the 47.6544036 left to 47.654.
                      // The rate of 1e-9 comes out as 0.0.
                      s.clock = frozen_running(12.3456);
                  },
                  R"({"fps": 30, "clock": {"elapsed": 12.346, "remaining": 47.654, "rate": 0.0}})"},
        FieldCase{"stopped_clock_stands", [](DeckState& s) { s.duration = 5; },
                  R"({"clock": {"elapsed": 0.0, "remaining": 5.0, "rate": 0.0}})"},
        FieldCase{"unknown_length_has_no_countdown", [](DeckState& s) { s.clock = frozen_running(3.05); },
                  R"({"elapsed": 3.0, "remaining": null, "remaining_text": null, "warning": false})"},
        FieldCase{"paused_mid_clip", [](DeckState& s) { s.paused = true; },
                  R"({"status": "stopped", "paused": true})"},
        FieldCase{"record_looping",
                  [](DeckState& s) {
                      s.status = TransportStatus::record;
                      // The loop member is true for loop_all and loop_clip alike; mode tells them
                      // apart.
                      s.loop = LoopMode::loop_all;
                      s.speed = 50;
                  },
                  R"({"status": "record", "loop": true, "mode": "loop_all", "speed": 50})"},
        FieldCase{"loop_one_clip",
                  [](DeckState& s) {
                      s.status = TransportStatus::jog;
                      s.loop = LoopMode::loop_clip;
                  },
                  R"({"status": "jog", "loop": true, "mode": "loop_clip"})"},
        FieldCase{"queue",
                  [](DeckState& s) {
                      s.queue = DeckQueueState{true, 1, 3, "Outro.mov"};
                  },
                  R"({"queue": {"mode": true, "position": 1, "length": 3, "next": "Outro.mov"}})"},
        FieldCase{"outside_text_is_escaped",
                  [](DeckState& s) {
                      s.clip = DeckClip{"a\"b\\c\r\ndata: x", 1};
                      s.model = "Caf\xC3\xA9\x01";
                      s.queue.next = "bad \xFF byte";
                  },
                  R"({"clip": {"name": "a\"b\\c\r\ndata: x", "id": 1}, "model": "Caf\u00e9\u0001",
                      "queue": {"mode": false, "position": -1, "length": 0, "next": "bad \ufffd byte"}})"}),
    [](const testing::TestParamInfo<FieldCase>& info) { return info.param.name; });

// ---- Which decks ----

struct DecksCase {
    std::string name;
    std::string target;
    // With 200, body lists deck numbers; with any other status it is the whole text of the answer.
    int status;
    std::string body; // exact for text answers; for JSON, the deck numbers listed
};
void PrintTo(const DecksCase& c, std::ostream* out)
{
    *out << c.name;
}

class DecksSelection : public DecksEndpoint, public testing::WithParamInterface<DecksCase> { };

TEST_P(DecksSelection, AnswersTheDecksAsked)
{
    const DecksCase& c = GetParam();
    const RawAnswer answer = get(server.port(), c.target);
    // The first 12 characters are the version, a space and the three digits, as in HTTP/1.0 404;
    // the reason phrase is not compared.
    EXPECT_EQ(answer.status_line.substr(0, 12), "HTTP/1.0 " + std::to_string(c.status));
    if (c.status != 200) {
        EXPECT_EQ(answer.body, c.body);
        return;
    }
    const json got = json::parse(answer.body);
    // A comma follows every number, so "1,2," fixes both the order and the count.
    std::string numbers;
    if (got.contains("decks")) {
        for (const auto& d : got["decks"])
            numbers += std::to_string(d["number"].get<int>()) + ",";
    } else {
        numbers = std::to_string(got["number"].get<int>()) + ",";
    }
    EXPECT_EQ(numbers, c.body);
}

// A deck number must match as written: 02 is refused though it means 2, and 99999999999, too large
// for 32 bits, comes back digit for digit. Text that is no number is quoted and escaped, so the CR
// from %0D shows as \r. An empty value counts as no deck given.
INSTANTIATE_TEST_SUITE_P(Targets, DecksSelection,
                         testing::Values(DecksCase{"all_in_order", "/decks", 200, "1,2,"},
                                         DecksCase{"trailing_slash", "/decks/", 200, "1,2,"},
                                         DecksCase{"empty_deck_means_all", "/decks?deck=", 200, "1,2,"},
                                         DecksCase{"one", "/decks?deck=2", 200, "2,"},
                                         DecksCase{"beyond_the_count", "/decks?deck=3", 404, "Unknown deck 3"},
                                         DecksCase{"zero", "/decks?deck=0", 404, "Unknown deck 0"},
                                         DecksCase{"leading_zero", "/decks?deck=02", 404, "Unknown deck 02"},
                                         DecksCase{"huge", "/decks?deck=99999999999", 404, "Unknown deck 99999999999"},
                                         DecksCase{"not_a_number", "/decks?deck=x%0D", 404, "Unknown deck 'x\\r'"},
                                         DecksCase{"case_sensitive", "/Decks", 404, "Unknown endpoint"}),
                         [](const testing::TestParamInfo<DecksCase>& info) { return info.param.name; });

TEST_F(DecksEndpoint, DeckTakenOutOfTheGridIsGone)
{
    host.board->set_deck_count(1);
    EXPECT_EQ(json::parse(get(server.port(), "/decks").body)["decks"].size(), 1u);
    EXPECT_EQ(get(server.port(), "/decks?deck=2").body, "Unknown deck 2");
}

TEST_F(DecksEndpoint, PlayingTimeMovesBetweenRequests)
{
    DeckState state = deck(1);
    state.duration = 3600;
    // Starting now at rate 1, elapsed is the seconds since this line; the hour's duration keeps
    // the end of the clip out of reach.
    state.clock = DeckClock{0, Clock::now(), 1};
    host.board->publish(state);
    const auto elapsed = [&](const std::string& target) {
        const json body = json::parse(get(server.port(), target).body);
        return (body.contains("decks") ? body["decks"][0] : body)["elapsed"].get<double>();
    };
    // The list is asked too, because rendering it once for several requests must not hold the time
    // still.
    for (const std::string target : {"/decks?deck=1", "/decks"}) {
        const double first = elapsed(target);
        // Asked again until the deck's time has moved on: nothing is published meanwhile.
        double later = first;
        // Elapsed comes in tenths, so two quick requests can both read 0.0.
        EXPECT_TRUE(wait_until([&] {
            later = elapsed(target);
            return later > first;
        })) << target;
    }
}

// A page moves the time on as elapsed + rate x seconds since, and the countdown as remaining
// less seconds since x rate / (speed / 100): at double speed both run twice as fast.
TEST_F(DecksEndpoint, ClockLineGivesTheRateTheTimeRunsAt)
{
    DeckState state = deck(1);
    state.status = TransportStatus::play;
    state.speed = 200;
    state.duration = 30;
    // The deck's clock and the measurement below share this start, so the two can be compared.
    const auto started = Clock::now();
    state.clock = DeckClock{10, started, 2.0};
    host.board->publish(state);
    const json clock = json::parse(get(server.port(), "/decks?deck=1").body)["clock"];
    // Read after the answer has arrived, so it is no less than the time the server saw. With 0.05
    // s gone, elapsed may be at most 10 + 2 x 0.05 = 10.1, and the 0.001 allows for rounding to
    // thousandths.
    const double since = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_EQ(clock["rate"].get<double>(), 2.0);
    EXPECT_GE(clock["elapsed"].get<double>(), 10.0);
    EXPECT_LE(clock["elapsed"].get<double>(), 10.0 + 2 * since + 0.001);
    // What is left in real time: half the clip's rest at double speed.
    EXPECT_NEAR(clock["remaining"].get<double>(), (30 - clock["elapsed"].get<double>()) / 2, 0.001);
}

// The list may be rendered once for several requests, but never past a change.
TEST_F(DecksEndpoint, ChangeShowsInTheNextAnswer)
{
    // Asking once before the change gives the server a list it could wrongly reuse. Entry 1 is
    // deck 2.
    EXPECT_EQ(json::parse(get(server.port(), "/decks").body)["decks"][1]["connected"], false);
    DeckState changed = deck(2);
    changed.connected = true;
    host.board->publish(changed);
    EXPECT_EQ(json::parse(get(server.port(), "/decks").body)["decks"][1]["connected"], true);
}

// The window's own thread is never asked: /decks answers from the published state alone.
TEST_F(DecksEndpoint, NeverAsksTheWindow)
{
    host.fail_with("window busy");
    EXPECT_EQ(get(server.port(), "/decks").status_line, "HTTP/1.0 200 OK");
    // A 200 alone could hide a call that failed; the count shows that no snapshot was taken.
    EXPECT_EQ(host.snapshots(), 0);
}

// One deck between two nulls gives a list of one. With no decks the member is still there as an
// empty list, so a reader needs no special case.
TEST(DeckStateJson, AbsentDecksAreLeftOut)
{
    const auto one = std::make_shared<const DeckState>(BoardServerFixture::deck(1));
    EXPECT_EQ(json::parse(decks_json({nullptr, one, nullptr}, Clock::now()))["decks"].size(), 1u);
    EXPECT_EQ(decks_json({}, Clock::now()), R"({"decks": []})");
}

} // namespace
