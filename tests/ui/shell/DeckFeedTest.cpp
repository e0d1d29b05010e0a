/*
 * Drives the whole application against two simulated decks and checks what its HTTP server sends
 * to outside clients. A reader thread gathers the /events messages while the test thread runs the
 * Qt event loop, and the tests poll the newest message for a deck until it shows the change just
 * made. A second test puts a plain request to /decks while no event can run. The later tests need
 * no server: they put one controller into a state and look directly at what the publisher makes of
 * it.
 */
#include "EventStreamClient.h"
#include "PanelFixture.h"
#include "SimDeck.h"
#include "api/SpoolwiseAPIServer.h"
#include "ui/deck/DeckController.h"
#include "ui/deck/DeckPanel.h"
#include "ui/shell/DeckStatePublisher.h"
#include "ui/shell/SpoolwiseApp.h"

#include <QMainWindow>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// An /events client read on a worker while the test thread runs the event loop.
class FeedReader {
public:
    explicit FeedReader(std::uint16_t port) : _client(port)
    {
        _thread = std::thread([this] {
            while (!_stop) {
                // The short wait bounds how long the destructor's join can take: with no messages
                // coming, the loop looks at the stop flag about every 50 ms. The mutex is taken
                // only to store a message, so the test thread can search while this one waits.
                auto message = _client.next(50ms);
                if (_client.ended())
                    return;
                if (!message)
                    continue;
                std::lock_guard lock(_mutex);
                _messages.push_back(*message);
            }
        });
    }
    ~FeedReader()
    {
        // The flag must be set before the join, or a stream that stays open would keep the worker
        // looping and the join would not return.
        _stop = true;
        _thread.join();
    }

    // Deck n's object as last sent, or null.
    json latest(int number)
    {
        std::lock_guard lock(_mutex);
        // Searched from the newest message back, so the first one about this deck decides. If that
        // is a removal the answer is null, even though older states of the deck are still in the
        // list.
        for (auto it = _messages.rbegin(); it != _messages.rend(); ++it) {
            if (it->event != "deck" && it->event != "removed")
                continue;
            json data = json::parse(it->data);
            if (data["number"] == number)
                return it->event == "deck" ? data : json();
        }
        return json();
    }
    bool removed(int number)
    {
        // Looks through the whole history, so it stays true once a removal has been seen, even if
        // the deck were sent again later.
        std::lock_guard lock(_mutex);
        return std::any_of(_messages.begin(), _messages.end(), [&](const StreamMessage& m) {
            return m.event == "removed" && json::parse(m.data)["number"] == number;
        });
    }

private:
    EventStreamClient _client;
    std::mutex _mutex;
    std::vector<StreamMessage> _messages;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

class DeckFeed : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppOptions options;
        options.splash = false;
        options.update_url.clear();
        options.api_port = 0;
        // The link settings hold one port for both decks, so the simulators share it and differ
        // only in loopback address.
        options.deck_link.port = first.port();
        options.deck_link.timeouts.command = 2s;
        options.deck_link.timeouts.listen = 100ms;
        Config cfg;
        cfg.num_decks = 2;
        cfg.deck_ips = {"127.0.0.41", "127.0.0.42"};
        options.config = cfg;
        app = std::make_unique<SpoolwiseApp>(&window, options);
        // Port 0 asks the system for a free port, so the tests can connect only once the server is
        // bound, and must ask it which port it got.
        ASSERT_TRUE(app->_api && app->_api->bound());
    }

    DeckController& controller(const char* name) { return app->grid->deck_panels[name]->controller(); }

    // The order matters: the second simulator needs the first one's port, and the app, declared
    // last, is destroyed before the window and the simulators it uses.
    TempHome home;
    SimDeck first{home.path(), "127.0.0.41"};
    SimDeck second{home.path(), "127.0.0.42", first.port()};
    QMainWindow window;
    std::unique_ptr<SpoolwiseApp> app;
};

// The feed follows the panel from connect to play, stop, queue and a smaller grid, each
// change pushed without being asked for.
TEST_F(DeckFeed, FollowsThePanel)
{
    FeedReader feed(app->_api->port());
    DeckController& deck2 = controller("Deck 2");

    ASSERT_TRUE(qt_wait_until([&] {
        const json d = feed.latest(2);
        // The null test must come first, since a const null json cannot be indexed by key. The
        // other fields may arrive in separate messages, so the checks below wait until the whole
        // set is there.
        return !d.is_null() && d["connected"] == true && !d["model"].is_null() && !d["clip"].is_null()
            && !d["free_recording_time"].is_null();
    })) << feed.latest(2).dump();
    json d = feed.latest(2);
    EXPECT_EQ(d["name"], "Deck 2");
    EXPECT_EQ(d["address"], "127.0.0.42");
    EXPECT_EQ(d["model"], "HyperDeck Studio HD Mini");
    EXPECT_EQ(d["slot"], 1);
    EXPECT_EQ(d["clip"]["name"], "Intro Loop.mov");
    EXPECT_EQ(d["status"], "stopped");
    // The clip lasts 63.6 seconds: one minute, three seconds, and the rest shown as 17 frames.
    EXPECT_EQ(d["remaining_text"], "00:01:03:17") << "not playing: the whole clip";
    EXPECT_GT(d["free_recording_time"].get<long long>(), 0);

    deck2.cycle_play_mode();
    deck2.do_play();
    ASSERT_TRUE(qt_wait_until([&] {
        const json d = feed.latest(2);
        // A positive elapsed time shows the clock running, not merely that play was accepted. It
        // is read only once the status is play.
        return d["status"] == "play" && d["elapsed"].get<double>() > 0;
    })) << feed.latest(2).dump();
    d = feed.latest(2);
    EXPECT_EQ(d["clip"]["name"], "Intro Loop.mov");
    EXPECT_EQ(d["duration"], 63.6);
    EXPECT_EQ(d["mode"], "loop_clip");
    EXPECT_EQ(d["loop"], true);
    EXPECT_TRUE(second.wait_received("play: loop: true single clip: true"));

    deck2.stop();
    // Elapsed was above zero a moment ago, so 0.0 can only come from a message sent after the
    // stop.
    ASSERT_TRUE(qt_wait_until([&] { return feed.latest(2)["elapsed"] == 0.0; })) << feed.latest(2).dump();
    EXPECT_EQ(feed.latest(2)["status"], "stopped");

    deck2.queue_add(1);
    deck2.queue_add(2);
    deck2.toggle_queue_mode();
    ASSERT_TRUE(qt_wait_until([&] { return feed.latest(2)["queue"]["length"] == 2; }));
    // Compares the complete queue object, so a missing or an additional field fails too.
    EXPECT_EQ(feed.latest(2)["queue"], json::parse(R"({"mode": true, "position": 0, "length": 2,
                                                     "next": "Promo spot.mp4"})"));
    EXPECT_TRUE(feed.latest(1)["queue"]["mode"] == false) << "the other deck is not touched";

    // Deck 1 keeps its address; only Deck 2 falls out of the grid.
    Config one;
    one.num_decks = 1;
    one.deck_ips = {"127.0.0.41"};
    app->_apply_config(one);
    EXPECT_TRUE(qt_wait_until([&] { return feed.removed(2); }));
}

// /decks is answered while the window's thread is busy (here: waiting on this very request
// without running a single event).
TEST_F(DeckFeed, DecksAnswerWhileTheWindowIsBusy)
{
    // Going online needs the event loop, so it has to be finished before the blocking read below.
    ASSERT_TRUE(qt_wait_until([&] { return controller("Deck 1").online() && controller("Deck 2").online(); }));
    RawClient client(app->_api->port());
    client.send("GET /decks HTTP/1.0\r\n\r\n");
    // An HTTP/1.0 answer ends when the connection closes, which is what this read waits for. If
    // the answer needed the window's thread, the five seconds would run out instead.
    const auto answer = client.read_to_end(5s);
    ASSERT_TRUE(answer);
    const RawAnswer split = split_answer(*answer);
    EXPECT_EQ(split.status_line, "HTTP/1.0 200 OK");
    EXPECT_EQ(json::parse(split.body)["decks"].size(), 2u);
}

// ---- What the controller's state becomes in the feed ----

struct StatusCase {
    // Also becomes the end of the test's name, so it may hold only letters, digits and
    // underscores.
    std::string name;
    std::function<void(DeckController&)> act;
    std::string status;
};
// GoogleTest finds this by argument type and prints the case's name in place of its raw bytes.
void PrintTo(const StatusCase& c, std::ostream* out)
{
    *out << c.name;
}

class FeedStatus : public PanelFixture, public testing::WithParamInterface<StatusCase> { };

TEST_P(FeedStatus, NamesTheTransportAsTheDeckDoes)
{
    DeckController& c = panel->controller();
    GetParam().act(c);
    EXPECT_EQ(status_name(DeckStatePublisher::state_of(c, {}).status), GetParam().status);
}

// A report from the deck that sets the status and leaves the other fields at their defaults.
TransportInfo status_fields(const char* status)
{
    return TransportInfo{.status = transport_status_of(status)};
}

// Some cases act through the controller's own commands, others through a report as if the deck's
// front panel had been used; both ways must end in the deck's own word for the state.
INSTANTIATE_TEST_SUITE_P(
    Transport, FeedStatus,
    testing::Values(
        StatusCase{"idle", [](DeckController&) {}, "stopped"},
        StatusCase{"rewind", [](DeckController& c) { c.do_rewind(); }, "rewind"},
        StatusCase{"fast_forward", [](DeckController& c) { c.do_fast_forward(); }, "forward"},
        StatusCase{"record", [](DeckController& c) { c.record(); }, "record"},
        StatusCase{"deck_plays", [](DeckController& c) { c.handle_transport_info(status_fields("play")); }, "play"},
        StatusCase{"deck_jogs", [](DeckController& c) { c.handle_transport_info(status_fields("jog")); }, "jog"},
        StatusCase{"deck_shuttles", [](DeckController& c) { c.handle_transport_info(status_fields("shuttle")); },
                   "shuttle"},
        StatusCase{"deck_previews", [](DeckController& c) { c.handle_transport_info(status_fields("preview")); },
                   "preview"},
        StatusCase{"paused_is_stopped",
                   [](DeckController& c) {
                       // The single stop after a play only pauses, yet the status reads stopped;
                       // the pause is told by a separate flag.
                       c.handle_transport_info(status_fields("play"));
                       c.stop();
                   },
                   "stopped"},
        StatusCase{"deck_ends_a_recording",
                   [](DeckController& c) {
                       // The deck's report must win over the recording the controller itself
                       // started.
                       c.record();
                       c.handle_transport_info(status_fields("stopped"));
                   },
                   "stopped"}),
    [](const testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

using FeedPause = PanelFixture;

// A first Stop pauses (a Play resumes); a second stops: pages tell the two apart.
TEST_F(FeedPause, IsToldApartFromAStop)
{
    DeckController& c = panel->controller();
    EXPECT_FALSE(DeckStatePublisher::state_of(c, {}).paused);
    c.handle_transport_info(status_fields("play"));
    EXPECT_FALSE(DeckStatePublisher::state_of(c, {}).paused);
    c.stop();
    EXPECT_TRUE(DeckStatePublisher::state_of(c, {}).paused);
    c.stop();
    EXPECT_FALSE(DeckStatePublisher::state_of(c, {}).paused);
}

} // namespace
