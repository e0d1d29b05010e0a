// A deck shared with another controller, as the operator and the feed see it: what the other
// controller does through the share shows on the panel as a front-panel action does.
#include "DeckClient.h"
#include "QtWaitUntil.h"
#include "SimDeck.h"
#include "TempHome.h"
#include "TestTimeouts.h"
#include "UnusedPort.h"
#include "api/DeckStateBoard.h"
#include "ui/deck/DeckController.h"
#include "ui/deck/DeckPanel.h"
#include "ui/deck/ShareBadge.h"
#include "ui/shell/ApiBridge.h"
#include "ui/shell/DeckGrid.h"
#include "ui/shell/SpoolwiseApp.h"

#include <QMainWindow>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

DeckSimOptions single_client()
{
    DeckSimOptions options;
    options.single_client = true;
    return options;
}

// The real app runs on two simulated decks, only deck 1 of them shared at first. Member order
// matters: second takes its port from first, and app, declared last, is destroyed before the
// window and decks it uses.
class DeckShareUi : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppOptions options;
        options.splash = false;
        options.update_url.clear();
        options.api_port = 0;
        // One port serves every deck link, so the decks differ only by address: first is given
        // port 0 and second is built on the port first reports.
        options.deck_link.port = first.port();
        options.deck_link.timeouts = short_deck_timeouts();
        config.num_decks = 2;
        config.deck_ips = {"127.0.0.151", "127.0.0.152"};
        config.deck_share = {{1, "127.0.0.151:" + std::to_string(share_port)}};
        options.config = config;
        app = std::make_unique<SpoolwiseApp>(&window, options);
        ASSERT_TRUE(qt_wait_until([&] { return c(1).online() && c(2).online(); }));
    }

    DeckController& c(int deck) { return panel(deck)->controller(); }
    DeckPanel* panel(int deck) { return app->grid->deck_panels[QStringLiteral("Deck %1").arg(deck)]; }
    // Reads the board the API serves, not the panel. A deck without a state gives -1, so an
    // expected 0 also proves that the deck is published.
    int shared_clients(int deck)
    {
        const auto state = app->_api_bridge->board->deck(deck);
        return state ? state->shared_clients : -1;
    }
    // Sends a line as the other controller and reads its answer while the window runs.
    std::string ask(DeckClient& client, const std::string& line)
    {
        client.send(line);
        std::string reply;
        // Each turn blocks for 10 ms at most, so the window's events keep running between reads.
        // On a timeout the reply stays empty and the caller's comparison fails.
        qt_wait_until([&] {
            reply = client.read_reply(10ms);
            return !reply.empty();
        });
        return reply;
    }

    TempHome home;
    SimDeck first{home.path(), "127.0.0.151", 0, SimDeck::default_clips(), 2, single_client()};
    SimDeck second{home.path(), "127.0.0.152", first.port(), SimDeck::default_clips(), 2, single_client()};
    const std::uint16_t share_port = unused_port();
    Config config;
    QMainWindow window;
    std::unique_ptr<SpoolwiseApp> app;
};

TEST_F(DeckShareUi, AnotherControllerPlaysThroughTheShareAndThePanelFollows)
{
    ShareBadge* badge = panel(1)->share_badge;
    ASSERT_TRUE(qt_wait_until([&] { return badge->isVisible(); }));
    EXPECT_EQ(badge->text(), "⇄ 0");
    EXPECT_FALSE(panel(2)->share_badge->isVisible()) << "deck 2 is not shared";

    DeckClient mixer(share_port, "127.0.0.151");
    // The greeting has to be read here, or the first ask() would take it for the answer to its
    // goto.
    EXPECT_TRUE(mixer.read_reply().starts_with("500 connection info:\r\n"));
    ASSERT_TRUE(qt_wait_until([&] { return badge->text() == "⇄ 1" && shared_clients(1) == 1; }));
    EXPECT_TRUE(badge->toolTip().contains("127.0.0.1:")) << badge->toolTip().toStdString();
    EXPECT_EQ(shared_clients(2), 0);

    EXPECT_EQ(ask(mixer, "goto: clip id: 2"), "200 ok\r\n");
    EXPECT_EQ(ask(mixer, "play"), "200 ok\r\n");
    // The simulator is read directly, with no wait, once the play is answered; the panel hears of
    // it separately, so its text is waited for.
    EXPECT_EQ(first.sim->transport_state().status, "play");
    ASSERT_TRUE(qt_wait_until([&] { return c(1).transport_text() == "▶ PLAYING"; }));
    ASSERT_TRUE(c(1).timed_clip());
    EXPECT_EQ(c(1).timed_clip()->name, "Promo spot.mp4");
    EXPECT_EQ(ask(mixer, "stop"), "200 ok\r\n");
    EXPECT_TRUE(qt_wait_until([&] { return c(1).transport_text() != "▶ PLAYING"; }));

    // Sharing deck 2 as well leaves deck 1's share and its controller alone.
    Config more = config;
    // Deck 2 can use the same port number because its share listens on another address. Deck 1's
    // entry is carried over unchanged from config.
    more.deck_share[2] = "127.0.0.152:" + std::to_string(share_port);
    app->_apply_config(more);
    ASSERT_TRUE(qt_wait_until([&] { return panel(2)->share_badge->isVisible(); }));
    // An answer on the connection opened before the change shows that it was kept, not merely that
    // a new one would be accepted.
    EXPECT_EQ(ask(mixer, "ping"), "200 ok\r\n");
    EXPECT_FALSE(mixer.peer_closed());
    EXPECT_EQ(badge->text(), "⇄ 1");

    // Unsharing closes its controllers.
    Config none = more;
    none.deck_share.clear();
    app->_apply_config(none);
    // Checked without a wait, so _apply_config must hide the badge before it returns.
    EXPECT_FALSE(badge->isVisible());
    // A TCP close is noticed by reading, so each turn reads before it asks whether the peer has
    // closed.
    EXPECT_TRUE(qt_wait_until([&] {
        mixer.read_reply(10ms);
        return mixer.peer_closed();
    }));
    EXPECT_TRUE(qt_wait_until([&] { return shared_clients(1) == 0; }));
}

} // namespace
