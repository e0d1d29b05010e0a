#include "PanelFixture.h"
#include "TestTimeouts.h"
#include "ui/deck/DeckController.h"

#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

const std::vector<std::string> FULL_PATH{"clips get", "goto: clip id: 2", "play: single clip: true"};
const std::vector<std::string> PLAY_ONLY{"play: single clip: true"};

// What may have moved the cued clip or its id since it was cued.
struct ProofCase {
    const char* name;
    // Breaks the proof (or not); returns once what it did has reached the controller.
    void (*act)(DeckController&, SimDeck&);
    std::vector<std::string> lines;
};

void PrintTo(const ProofCase& c, std::ostream* out)
{
    *out << c.name;
}

// A clip cued in advance (a row picked while the deck stands) plays at once on Play, with no
// lookup, no cue and no settle wait, when the deck has said it stands at that clip's first
// frame and nothing since can have moved it; in every other case the full path runs.
class InstantPlayTest : public ::testing::TestWithParam<ProofCase> {
protected:
    void SetUp() override
    {
        sim = std::make_unique<SimDeck>(home.path());
        deck = std::make_shared<HyperDeck>("127.0.0.1", sim->port(), short_deck_timeouts());
        controller = std::make_unique<DeckController>(QStringLiteral("Deck 1"), deck);
        controller->set_waits(short_panel_waits());
        controller->open_session(QStringLiteral("1"));
        ASSERT_TRUE(qt_wait_until([&] {
            return controller->online() && controller->selected_clip_index() && !controller->suppress_select();
        }));
    }
    void TearDown() override
    {
        deck->disconnect();
        controller.reset();
    }

    // The lines that look up, cue or play, in order.
    std::vector<std::string> play_lines() const
    {
        std::vector<std::string> out;
        for (const auto& line : sim->sim->received())
            for (const char* word : {"clips get", "goto", "play"})
                if (line.text.rfind(word, 0) == 0)
                    out.push_back(line.text);
        return out;
    }

    TempHome home;
    std::unique_ptr<SimDeck> sim;
    std::shared_ptr<HyperDeck> deck;
    std::unique_ptr<DeckController> controller;
};

TEST_P(InstantPlayTest, PlaysAtOnceOnlyWhatTheDeckProvedItStandsOn)
{
    controller->select_clip(1, true); // Promo spot, cued as the operator picks it
    ASSERT_TRUE(qt_wait_until([&] { return controller->cued_at_start("Promo spot.mp4"); }));
    GetParam().act(*controller, *sim);
    sim->sim->clear_received();
    controller->do_play();
    ASSERT_TRUE(sim->wait_received("play: single clip: true"));
    EXPECT_EQ(play_lines(), GetParam().lines);
    ASSERT_TRUE(qt_wait_until([&] { return sim->sim->transport_state().status == "play"; }));
    EXPECT_EQ(sim->sim->transport_state().clip_id, 2);
    EXPECT_EQ(controller->on_air(), std::optional<std::string>("Promo spot.mp4"));
}

INSTANTIATE_TEST_SUITE_P(
    Proofs, InstantPlayTest,
    ::testing::Values(ProofCase{"Standing", [](DeckController&, SimDeck&) {}, PLAY_ONLY},
                      ProofCase{"ListChangedByAnUpload",
                                [](DeckController& c, SimDeck& s) {
                                    std::ofstream(s.media / "ssd1" / "Zebra.mov") << "x";
                                    ASSERT_TRUE(qt_wait_until([&] { return c.clips().size() == 4; }, 10s));
                                },
                                FULL_PATH},
                      ProofCase{"SlotNotification",
                                [](DeckController& c, SimDeck& s) {
                                    c.handle_slot_info(slot_info_of({{"slot id", "1"}, {"status", "mounted"}}));
                                    lines_before_sentinel(c, s); // the list read again has come back
                                },
                                FULL_PATH},
                      ProofCase{"MovedByItsFrontPanel",
                                [](DeckController& c, SimDeck& s) {
                                    ASSERT_FALSE(s.sim->panel_goto(3));
                                    ASSERT_TRUE(qt_wait_until([&] { return c.timeline().clip_id() == 3; }));
                                    ASSERT_FALSE(s.sim->panel_goto(2));
                                    ASSERT_TRUE(qt_wait_until([&] { return c.timeline().clip_id() == 2; }));
                                },
                                FULL_PATH},
                      ProofCase{"Reconnected",
                                [](DeckController& c, SimDeck& s) {
                                    s.sim->drop_all_connections();
                                    ASSERT_TRUE(qt_wait_until([&] { return !c.online(); }));
                                    ASSERT_TRUE(qt_wait_until([&] { return c.online(); }, 10s));
                                    lines_before_sentinel(c, s); // what the deck does was read again
                                },
                                FULL_PATH},
                      ProofCase{"RangeSetOnAnotherClip",
                                [](DeckController& c, SimDeck& s) {
                                    c.cue_in_out(QStringLiteral("00:00:10:00"), QStringLiteral("00:00:20:00"));
                                    ASSERT_TRUE(s.wait_received("goto: timecode: 00:00:10:00"));
                                },
                                // The other clip's range is cleared before this one is cued.
                                {"clips get", "playrange clear", "goto: clip id: 2", "play: single clip: true"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
