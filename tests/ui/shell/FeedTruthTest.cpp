// What /decks and /status say is what the deck does, whatever moved it and whatever the
// panel's list shows: read from the board the API serves, against a simulated deck.
#include "DeckClient.h"
#include "QtWaitUntil.h"
#include "SimDeck.h"
#include "TempHome.h"
#include "TestTimeouts.h"
#include "api/DeckStateBoard.h"
#include "api/DeckStateJson.h"
#include "ui/deck/DeckController.h"
#include "ui/deck/DeckPanel.h"
#include "ui/shell/ApiBridge.h"
#include "ui/shell/DeckGrid.h"
#include "ui/shell/SpoolwiseApp.h"

#include <QMainWindow>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <future>
#include <memory>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

class FeedTruth : public ::testing::Test {
public:
    virtual bool notifies_timecode() const { return true; }

    void SetUp() override
    {
        DeckSimOptions sim_options;
        sim_options.display_timecode_notify = notifies_timecode();
        sim = std::make_unique<SimDeck>(home.path(), "127.0.0.145", 0, SimDeck::default_clips(), 2, sim_options);
        AppOptions options;
        options.splash = false;
        options.update_url.clear();
        options.api_port = 0;
        options.deck_link.port = sim->port();
        options.deck_link.timeouts = short_deck_timeouts();
        Config cfg;
        cfg.num_decks = 1;
        cfg.deck_ips = {"127.0.0.145"};
        options.config = cfg;
        app = std::make_unique<SpoolwiseApp>(&window, options);
        ASSERT_TRUE(qt_wait_until([&] { return c().online() && c().selected_clip_index() && !c().suppress_select(); }));
        other = std::make_unique<DeckClient>(sim->port(), "127.0.0.145");
        other->read_reply(); // its greeting
    }
    void TearDown() override { other.reset(); }

    DeckController& c() { return app->grid->deck_panels["Deck 1"]->controller(); }
    // Deck 1 as /decks serves it now.
    json feed()
    {
        const auto state = app->_api_bridge->board->deck(1);
        return state ? json::parse(deck_json(*state, DeckClock::Clock::now())) : json();
    }
    // Another controller (or the deck's front panel) acting on the deck.
    void other_sends(const std::string& line)
    {
        other->send(line);
        ASSERT_EQ(other->read_reply(), "200 ok\r\n") << line;
    }
    // Seconds into the clip the deck plays, by its own count.
    double deck_seconds()
    {
        const auto state = sim->sim->transport_state();
        const auto& clip = c().clips().at(static_cast<size_t>(state.clip_id - 1));
        return *c().timeline().seconds_of(state.timecode) - *c().timeline().seconds_of(clip.start);
    }
    void play_row(int row)
    {
        c().select_clip(row, false);
        c().do_play();
        ASSERT_TRUE(qt_wait_until([&] { return sim->sim->transport_state().status == "play" && feed()["status"] == "play"; }));
    }

    TempHome home;
    std::unique_ptr<SimDeck> sim;
    QMainWindow window;
    std::unique_ptr<SpoolwiseApp> app;
    std::unique_ptr<DeckClient> other;
};

class PolledFeedTruth : public FeedTruth {
protected:
    bool notifies_timecode() const override { return false; }
};

// A deck that must be asked for its time: a front-panel play found 4 s in is shown at the
// deck's time in the feed, and stays with it, as the panel does.
TEST_F(PolledFeedTruth, AFrontPanelPlayIsTimedByTheDecksClock)
{
    ASSERT_TRUE(c().polling_transport());
    other_sends("goto: clip id: 2");
    other_sends("goto: timecode: 00:01:07:17"); // 4 s into Promo spot, which starts at 00:01:03:17
    other_sends("play");
    ASSERT_TRUE(qt_wait_until([&] { return feed()["status"] == "play"; }));
    QTest::qWait(1500);
    const double deck = deck_seconds();
    const double fed = feed()["elapsed"].get<double>();
    EXPECT_NEAR(fed, deck, 0.3) << feed().dump();
    EXPECT_GT(fed, 5.0);
}

// While the search hides the row on air, the feed and /status still name the clip on air.
TEST_F(FeedTruth, TheClipOnAirIsNamedWhateverTheSearchShows)
{
    play_row(1); // Promo spot
    c().filter_clips(QStringLiteral("Intro"));
    ASSERT_TRUE(qt_wait_until([&] { return c().filtered_clips().size() == 1; }));
    QTest::qWait(50);
    EXPECT_EQ(feed()["clip"]["name"], "Promo spot.mp4");
    EXPECT_EQ(feed()["clip"]["id"], 2);
    EXPECT_LT(feed()["remaining"].get<double>(), 30.1);
    // /status, answered from another thread as the server does.
    auto status = std::async(std::launch::async, [&] { return app->_api_bridge->status_snapshot(); });
    while (status.wait_for(0ms) != std::future_status::ready)
        QTest::qWait(1);
    const auto decks = status.get();
    ASSERT_EQ(decks.size(), 1u);
    EXPECT_EQ(decks[0].clip, "Promo spot.mp4");
}

// The loop a front panel set, and the mode a leader played in, are what the feed says,
// not the panel's own mode selector.
TEST_F(FeedTruth, TheLoopIsTheDecks)
{
    ASSERT_EQ(c().play_mode(), PlayMode::single);
    other_sends("goto: clip id: 3");
    other_sends("play: loop: true single clip: true");
    ASSERT_TRUE(qt_wait_until([&] { return feed()["status"] == "play" && feed()["loop"] == true; })) << feed().dump();
    EXPECT_EQ(feed()["mode"], "loop_clip");
    other_sends("play: loop: false single clip: true");
    ASSERT_TRUE(qt_wait_until([&] { return feed()["loop"] == false; })) << feed().dump();
    EXPECT_EQ(feed()["mode"], "single");
}

// A clip that plays to its end leaves the deck idle in the feed: no time left standing,
// whether the deck says it stopped or is asked.
void expect_idle_after_the_end(FeedTruth& t)
{
    t.play_row(2); // station ident, 5 s
    ASSERT_TRUE(qt_wait_until([&] { return t.sim->sim->transport_state().status == "stopped"; }, 10s));
    ASSERT_TRUE(qt_wait_until([&] { return t.feed()["status"] == "stopped"; }));
    const json idle = t.feed();
    EXPECT_EQ(idle["elapsed"], 0.0) << idle.dump();
    EXPECT_EQ(idle["remaining"], idle["duration"]) << idle.dump();
}

TEST_F(FeedTruth, AClipPlayedToItsEndReadsIdle)
{
    expect_idle_after_the_end(*this);
}

TEST_F(PolledFeedTruth, AClipPlayedToItsEndReadsIdle)
{
    expect_idle_after_the_end(*this);
}

} // namespace
