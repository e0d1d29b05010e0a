// Actions pressed while a slot switch waits for the deck to mount the new slot: the panel
// still shows the old slot's list, but whatever goes to the deck must be about the new
// slot's clips, found by name there, never the old list's ids.
#include "PanelFixture.h"
#include "MediaFolder.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

struct SwitchCase {
    const char* name;
    std::function<void(DeckPanel&)> press;
    // The transport lines the deck receives afterwards, in order.
    std::vector<std::string> transport;
    // The last of them, awaited before the check; empty when none is expected.
    const char* last = "";
    friend void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }
};

class SlotSwitchFixture : public PanelFixture {
protected:
    bool with_ftp() override { return true; }
    void SetUp() override
    {
        // Slot 2 holds the same clips behind one more, so each name's id there is one
        // higher than in slot 1: an old id would cue the clip before the intended one.
        const decksim::MediaFolder slot2(home.path() / "media-127.0.0.1-0", 2);
        std::filesystem::create_directories(slot2.path());
        slot2.add_clip("Bumper.mov", *Timecode::parse("00:00:10:00"));
        PanelFixture::SetUp();
    }

    std::vector<std::string> transport_lines()
    {
        std::vector<std::string> out;
        for (const auto& line : lines_before_sentinel())
            if (line.starts_with("goto") || line.starts_with("play") || line.starts_with("stop"))
                out.push_back(line);
        return out;
    }
};

class SlotSwitchTest : public SlotSwitchFixture, public ::testing::WithParamInterface<SwitchCase> { };

// The cue's list query goes out after the slot select asked for before it: the old slot's
// id would cue another clip in the new slot.
TEST_P(SlotSwitchTest, ActsOnTheNewSlotsClipsByName)
{
    ASSERT_EQ(panel->controller().selected_clip()->name, "Intro Loop.mov");
    panel->controller().switch_to_slot(QStringLiteral("2"));
    GetParam().press(*panel);
    if (*GetParam().last) {
        ASSERT_TRUE(sim->wait_received(GetParam().last));
    }
    EXPECT_EQ(transport_lines(), GetParam().transport);
    // The new slot's list comes in after the wait and is what the panel shows.
    EXPECT_TRUE(qt_wait_until([&] { return panel->controller().clips().size() == 4; }));
}

INSTANTIATE_TEST_SUITE_P(Presses, SlotSwitchTest,
                         ::testing::Values(SwitchCase{"Play",
                                                      [](DeckPanel& p) { p.controller().do_play(); },
                                                      {"goto: clip id: 2", "play: single clip: true"},
                                                      "play: single clip: true"},
                                           // Next moves to "Promo spot.mp4", id 3 in slot 2.
                                           SwitchCase{"Next",
                                                      [](DeckPanel& p) { p.controller().do_next(); },
                                                      {"goto: clip id: 3"},
                                                      "goto: clip id: 3"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Delete goes by name in the panel's slot, which is already the new one: slot 2's file of
// that name goes, slot 1's stays.
TEST_F(SlotSwitchFixture, DeleteTakesTheNewSlotsFileOfThatName)
{
    panel->controller().switch_to_slot(QStringLiteral("2"));
    MessageBox::set_next_answer(MessageBox::Yes);
    panel->delete_selected_clip();
    ASSERT_TRUE(qt_wait_until([&] { return !std::filesystem::exists(sim->media / "ssd2" / "Intro Loop.mov"); }));
    EXPECT_TRUE(std::filesystem::exists(sim->media / "ssd1" / "Intro Loop.mov"));
    EXPECT_EQ(transport_lines(), std::vector<std::string>{});
    EXPECT_TRUE(qt_wait_until([&] { return panel->controller().clips().size() == 3; }));
}

} // namespace
