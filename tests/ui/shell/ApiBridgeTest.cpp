#include "ui/shell/ApiBridge.h"
#include "ui/shell/DeckGrid.h"
#include "ui/shell/DeckStatePublisher.h"
#include "ui/deck/DeckController.h"
#include "ui/deck/DeckPanel.h"
#include "ui/kit/Mailbox.h"
#include "TempHome.h"
#include "TestTimeouts.h"

#include <QFrame>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Two offline decks (nothing listens on port 1) on a real grid, their state published to the
// bridge's board as the application does. The bridge is called from a worker, like the HTTP
// thread calls it, while this thread runs the event loop; or from this thread, which then
// runs no events, as a window too busy to answer.
class ApiBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeckLink link;
        link.port = 1;
        link.timeouts = short_deck_timeouts();
        container = new QFrame(&window);
        window.setCentralWidget(container);
        grid = new DeckGrid(&window, container, link);
        Config cfg;
        cfg.num_decks = 2;
        cfg.deck_ips = {"127.0.0.1", "127.0.0.1"};
        grid->_init_decks(cfg);
        mailbox = Mailbox::create(&window);
    }
    void TearDown() override { mailbox->close(); }

    void make_bridge(ApiBridge::StatusTiming timing)
    {
        bridge = std::make_unique<ApiBridge>(
            mailbox, [this] { return grid; }, grid->roster, timing);
        publisher = new DeckStatePublisher(grid, bridge->board, &window);
        publisher->watch();
        bridge->set_after_action([p = publisher] { p->publish_now(); });
    }

    std::vector<DeckStatus> status_from_worker()
    {
        auto answer = std::async(std::launch::async, [this] { return bridge->status_snapshot(); });
        while (answer.wait_for(0ms) != std::future_status::ready)
            QTest::qWait(1);
        return answer.get();
    }

    bool queue_mode(const std::vector<DeckStatus>& decks, size_t i) { return decks.at(i).queue_mode; }

    TempHome home;
    QMainWindow window;
    QFrame* container = nullptr;
    DeckGrid* grid = nullptr;
    std::shared_ptr<Mailbox> mailbox;
    std::unique_ptr<ApiBridge> bridge;
    DeckStatePublisher* publisher = nullptr;
};

TEST_F(ApiBridgeTest, TheStatusIsReadFromTheBoardWithoutTheUiThread)
{
    make_bridge({200ms});
    // This thread runs no events while it asks: the answer cannot have come from the window.
    auto first = bridge->status_snapshot();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].name, "Deck 1");
    EXPECT_FALSE(first[0].connected);
    EXPECT_FALSE(first[0].clip.has_value());

    // The operator's own change shows once the window has published it.
    grid->panel("Deck 1")->controller().toggle_queue_mode();
    EXPECT_FALSE(queue_mode(bridge->status_snapshot(), 0));
    QCoreApplication::processEvents();
    EXPECT_TRUE(queue_mode(bridge->status_snapshot(), 0));
}

TEST_F(ApiBridgeTest, AStatusAfterAnActionSeesTheAction)
{
    make_bridge({5000ms});
    EXPECT_FALSE(queue_mode(status_from_worker(), 1));
    bridge->post_action("Deck 2", ApiAction::queue_toggle, "");
    auto after = status_from_worker();
    EXPECT_TRUE(queue_mode(after, 1));
    EXPECT_FALSE(queue_mode(after, 0));
}

TEST_F(ApiBridgeTest, ABusyWindowFailsOnlyARequestThatWaitsForAnAction)
{
    make_bridge({100ms});
    bridge->post_action("Deck 1", ApiAction::queue_toggle, "");
    // The action cannot run while this thread runs no events: the request gives up.
    EXPECT_THROW(bridge->status_snapshot(), std::runtime_error);
    // Once it has run, its effect is there for the next request, which waits no more.
    QCoreApplication::processEvents();
    EXPECT_TRUE(queue_mode(bridge->status_snapshot(), 0));
}

TEST_F(ApiBridgeTest, ActionsBeyondTheLimitAreRefusedUntilTheWindowCatchesUp)
{
    make_bridge({});
    // One toggle for Deck 2 and an odd number for Deck 1, so that both modes flip only if
    // every accepted action ran and the refused one did not.
    static_assert(ApiBridge::MAX_WAITING_ACTIONS % 2 == 0);
    bridge->post_action("Deck 2", ApiAction::queue_toggle, "");
    for (int i = 1; i < ApiBridge::MAX_WAITING_ACTIONS; ++i)
        bridge->post_action("Deck 1", ApiAction::queue_toggle, "");
    EXPECT_THROW(bridge->post_action("Deck 2", ApiAction::queue_toggle, ""), std::runtime_error);

    QCoreApplication::processEvents();
    EXPECT_TRUE(grid->panel("Deck 1")->controller().queue().mode());
    EXPECT_TRUE(grid->panel("Deck 2")->controller().queue().mode()); // the refused toggle would undo it
    bridge->post_action("Deck 2", ApiAction::queue_toggle, "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !grid->panel("Deck 2")->controller().queue().mode(); }, 2000));
}

// The server checks the deck before it posts; a grid rebuilt in between may no longer have
// it, and then no other deck acts in its place.
// A press the window takes up more than two seconds late is dropped and said, never run
// late. This thread runs no events while it waits, as a window held by something would.
TEST_F(ApiBridgeTest, AnActionTheWindowTakesUpTooLateIsDroppedAndSaid)
{
    make_bridge({});
    QSignalSpy said(&grid->deck_panels["Deck 2"]->controller(), &DeckController::notice);
    bridge->post_action("Deck 2", ApiAction::queue_toggle, "");
    std::this_thread::sleep_for(ApiBridge::LATE_ACTION + 100ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(grid->deck_panels["Deck 2"]->controller().queue().mode());
    ASSERT_EQ(said.count(), 1);
    EXPECT_TRUE(said.at(0).at(0).toString().startsWith("Queue toggle not carried out: it waited 2."))
        << said.at(0).at(0).toString().toStdString();
    // A dropped action counts as done: a status request does not wait for it.
    EXPECT_EQ(bridge->status_snapshot().size(), 2u);
}

TEST_F(ApiBridgeTest, AnActionForADeckTheGridNoLongerHasTouchesNoDeck)
{
    make_bridge({});
    bridge->post_action("Deck 9", ApiAction::queue_toggle, "");
    // Actions run in the order posted: once this one has, so has the one before.
    bridge->post_action("Deck 2", ApiAction::queue_toggle, "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->panel("Deck 2")->controller().queue().mode(); }, 2000));
    EXPECT_FALSE(grid->panel("Deck 1")->controller().queue().mode());
    EXPECT_EQ(bridge->status_snapshot().size(), 2u);
}

} // namespace
