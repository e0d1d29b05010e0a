#include "PanelFixture.h"
#include "ui/deck/DeckController.h"

#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A deck's controller alone, without a panel, on a simulated deck with its clips listed.
class DeckControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim = std::make_unique<SimDeck>(home.path());
        DeckTimeouts t;
        t.command = 2s;
        t.listen = 100ms;
        deck = std::make_shared<HyperDeck>("127.0.0.1", sim->port(), t);
        controller = std::make_unique<DeckController>(QStringLiteral("Deck 1"), deck, &host);
        controller->open_session(QStringLiteral("1"));
        ASSERT_TRUE(qt_wait_until([&] {
            return controller->online() && controller->selected_clip_index() && !controller->suppress_select();
        }));
        sim->sim->clear_received();
    }

    void TearDown() override
    {
        deck->disconnect();
        controller.reset();
    }

    // The transport lines the deck received, in order.
    std::vector<std::string> transport_lines() const
    {
        std::vector<std::string> out;
        for (const auto& line : sim->sim->received())
            for (const char* word : {"goto", "stop", "play"})
                if (line.text.rfind(word, 0) == 0)
                    out.push_back(line.text);
        return out;
    }

    TempHome home;
    std::unique_ptr<SimDeck> sim;
    RecordingHost host;
    std::shared_ptr<HyperDeck> deck;
    std::unique_ptr<DeckController> controller;
};

TEST_F(DeckControllerTest, PlayCuesThenPlaysOnceTheCueSettled)
{
    controller->select_clip(2, false);
    controller->do_play();
    // The window is not held while the cue settles: nothing is playing yet.
    EXPECT_TRUE(controller->play_pending());
    EXPECT_FALSE(controller->play_start_time());
    ASSERT_TRUE(play_started(*controller));
    ASSERT_TRUE(sim->wait_received("play: single clip: true"));
    auto cue = sim->sim->received().front();
    auto play = sim->sim->received().back();
    EXPECT_EQ(cue.text, "goto: clip id: 3");
    EXPECT_GE(play.at - cue.at, std::chrono::milliseconds(DeckController::CUE_SETTLE_MS - 20));
    EXPECT_EQ(controller->current_playing_clip(), 2);
    EXPECT_EQ(host.playing, "Deck 1");
    EXPECT_EQ(controller->transport_text(), "▶ PLAYING");
}

// What the operator presses while a play waits for its cue reaches the deck in that
// order, and the waiting play is dropped.
struct PressCase {
    const char* label;
    void (*press)(DeckController&);
    std::vector<std::string> lines;
};

class PressDuringCueTest : public DeckControllerTest, public ::testing::WithParamInterface<PressCase> { };

TEST_P(PressDuringCueTest, CancelsTheWaitingPlay)
{
    controller->do_play();
    GetParam().press(*controller);
    QTest::qWait(DeckController::CUE_SETTLE_MS * 3);
    EXPECT_EQ(transport_lines(), GetParam().lines);
    EXPECT_FALSE(controller->play_start_time());
    EXPECT_FALSE(controller->play_pending());
    EXPECT_FALSE(host.playing);
}

INSTANTIATE_TEST_SUITE_P(
    Presses, PressDuringCueTest,
    ::testing::Values(PressCase{"Stop", [](DeckController& c) { c.stop(); }, {"goto: clip id: 1", "stop"}},
                      PressCase{"RowClick",
                                [](DeckController& c) { c.select_clip(1, true); },
                                {"goto: clip id: 1", "goto: clip id: 2"}},
                      PressCase{"Rewind", [](DeckController& c) { c.do_rewind(); }, {"goto: clip id: 1"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(DeckControllerTest, ASecondPlayDuringTheWaitPlaysOnce)
{
    controller->do_play();
    controller->select_clip(1, false);
    controller->do_play();
    ASSERT_TRUE(play_started(*controller));
    QTest::qWait(DeckController::CUE_SETTLE_MS * 2);
    EXPECT_EQ(transport_lines(),
              (std::vector<std::string>{"goto: clip id: 1", "goto: clip id: 2", "play: single clip: true"}));
    EXPECT_EQ(controller->current_playing_clip(), 1);
}

TEST_F(DeckControllerTest, QueueEntriesPlayInTurnAndTheQueueEnds)
{
    controller->queue_add(2);
    controller->queue_add(0);
    controller->queue_play_start();
    ASSERT_TRUE(play_started(*controller));
    EXPECT_EQ(controller->queue().position(), 0);
    // The deck reports the end of the entry; the next one follows.
    controller->handle_transport_info({{"status", "stopped"}});
    ASSERT_TRUE(qt_wait_until([&] { return controller->queue().position() == 1 && controller->play_start_time(); }));
    controller->handle_transport_info({{"status", "stopped"}});
    ASSERT_TRUE(qt_wait_until([&] { return controller->transport_text() == "QUEUE DONE"; }));
    EXPECT_EQ(controller->queue().position(), -1);
    EXPECT_EQ(transport_lines(),
              (std::vector<std::string>{"goto: clip id: 3", "play: single clip: true", "goto: clip id: 1",
                                        "play: single clip: true"}));
}

TEST_F(DeckControllerTest, AGoneControllerDropsItsWorkersResults)
{
    // The list is asked for and answered late: the controller goes while its job waits.
    sim->sim->set_slow_reply_ms(300);
    controller->load_clips();
    ASSERT_TRUE(sim->wait_received("clips get"));
    controller->mark_point(true); // waits behind the list: dropped with the controller
    controller.reset();
    // The running job ends on its own and its post finds a closed mailbox. A post that
    // reached the dead controller would show up here as a crash or a sanitizer report.
    QTest::qWait(600);
    EXPECT_FALSE(sim->sim->received_contains("transport info"));
}

} // namespace
