#include "ui/shell/ApiBridge.h"
#include "ui/shell/DeckGrid.h"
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

constexpr auto HOUR = std::chrono::milliseconds(std::chrono::hours(1));

// Two offline decks (nothing listens on port 1) on a real grid. The bridge is called from
// a worker, like the HTTP thread calls it, while this thread runs the event loop; or from
// this thread, which then runs no events, so only a stored status can answer.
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
};

TEST_F(ApiBridgeTest, AFreshStatusAnswersWithoutTheUiThread)
{
    make_bridge({HOUR, HOUR, 200ms});
    auto first = status_from_worker();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].name, "Deck 1");
    EXPECT_FALSE(first[0].connected);
    EXPECT_FALSE(first[0].clip.has_value());

    // The operator's own change is not seen while the stored status is fresh; the call
    // comes back without this thread running a single event.
    grid->panel("Deck 1")->controller().toggle_queue_mode();
    auto second = bridge->status_snapshot();
    EXPECT_FALSE(queue_mode(second, 0));
    EXPECT_EQ(bridge->gathers(), 1u);
}

TEST_F(ApiBridgeTest, AStatusAfterAnActionSeesTheAction)
{
    make_bridge({HOUR, HOUR, 5000ms});
    EXPECT_FALSE(queue_mode(status_from_worker(), 1));
    bridge->post_action("Deck 2", ApiAction::queue_toggle, "");
    auto after = status_from_worker();
    EXPECT_TRUE(queue_mode(after, 1));
    EXPECT_FALSE(queue_mode(after, 0));
    EXPECT_EQ(bridge->gathers(), 2u);
}

TEST_F(ApiBridgeTest, AStaleStatusIsGatheredAgain)
{
    make_bridge({20ms, 20ms, 5000ms});
    EXPECT_FALSE(queue_mode(status_from_worker(), 0));
    grid->panel("Deck 1")->controller().toggle_queue_mode();
    QTest::qWait(30);
    EXPECT_TRUE(queue_mode(status_from_worker(), 0));
}

TEST_F(ApiBridgeTest, ServingAStoredStatusRefreshesItInTheBackground)
{
    make_bridge({HOUR, 0ms, 5000ms});
    status_from_worker();
    grid->panel("Deck 1")->controller().toggle_queue_mode();
    // Answered from the store, and a new gather is posted for the UI thread to run.
    EXPECT_FALSE(queue_mode(bridge->status_snapshot(), 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bridge->gathers() == 2; }, 2000));
    EXPECT_TRUE(queue_mode(bridge->status_snapshot(), 0));
}

TEST_F(ApiBridgeTest, ABusyWindowFailsTheRequestAfterTheWait)
{
    make_bridge({HOUR, HOUR, 100ms});
    // Nothing stored yet and this thread runs no events: the request has to give up.
    EXPECT_THROW(bridge->status_snapshot(), std::runtime_error);
    // The gather it posted still runs later and serves the next request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bridge->gathers() == 1; }, 2000));
    EXPECT_EQ(bridge->status_snapshot().size(), 2u);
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
}

TEST_F(ApiBridgeTest, AnActionForADeckTheGridNoLongerHasTouchesNoDeck)
{
    make_bridge({});
    bridge->post_action("Deck 9", ApiAction::queue_toggle, "");
    // Actions run in the order posted: once this one has, so has the one before.
    bridge->post_action("Deck 2", ApiAction::queue_toggle, "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->panel("Deck 2")->controller().queue().mode(); }, 2000));
    EXPECT_FALSE(grid->panel("Deck 1")->controller().queue().mode());
}

} // namespace
