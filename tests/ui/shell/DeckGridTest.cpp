/*
 * Builds a deck grid in a real window and checks its sizing, paging, active deck, connections and
 * groups. Each test makes a configuration, hands it to the fixture's build and then clicks
 * widgets, emits controller signals or applies a second configuration. Where a deck has to answer,
 * a simulator on its own loopback address is started first, because build needs its port.
 * Connections and replies arrive through the event loop, so their effects are waited for, while
 * paging and highlighting are checked right after the call.
 */
#include "ui/shell/DeckGrid.h"
#include "ui/deck/PanelLooks.h"
#include "ui/deck/DeckController.h"
#include "ui/deck/DeckPanel.h"
#include "LogEntries.h"
#include "FtpServer.h"
#include "SimDeck.h"
#include "TempHome.h"
#include "ui/deck/ClipListView.h"
#include "ui/deck/DropZone.h"
#include "ui/deck/TransportSection.h"
#include "ui/deck/GroupTag.h"
#include "ui/kit/MessageBox.h"
#include "ui/kit/Palette.h"
#include "TestTimeouts.h"

#include <QCoreApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <optional>

using namespace std::chrono_literals;

namespace {

Config config_of(int decks, std::vector<std::string> ips = {})
{
    Config cfg;
    cfg.num_decks = decks;
    for (int i = 0; i < decks; ++i)
        cfg.deck_ips.push_back(i < static_cast<int>(ips.size()) ? ips[static_cast<size_t>(i)] : "127.0.0.1");
    return cfg;
}

// A grid in a real window. Decks without a simulator refuse at once on this port.
class DeckGridTest : public ::testing::Test {
protected:
    // Simulators must be running before this is called, since setting up the decks is what starts
    // their connections. The screen function is handed over before that step, so the first sizing
    // of the window already goes by the test's screen. The window owns the container, and the
    // pointers kept here own nothing.
    void build(const Config& cfg, std::uint16_t port = 1, std::function<QRect()> screen_area = {},
               std::uint16_t ftp_port = 1)
    {
        DeckLink link;
        link.port = port;
        link.ftp_port = ftp_port;
        link.timeouts = short_deck_timeouts();
        container = new QFrame(&window);
        window.setCentralWidget(container);
        grid = new DeckGrid(&window, container, link);
        grid->screen_area = std::move(screen_area);
        grid->_init_decks(cfg);
        window.show();
    }

    // Lists names in grid order, so a test can compare with a plain list. A panel counts as
    // visible only while its window is shown too, which build sees to.
    std::vector<QString> visible_decks()
    {
        std::vector<QString> out;
        for (const auto& name : grid->deck_names)
            if (grid->deck_panels[name]->isVisible())
                out.push_back(name);
        return out;
    }
    // Gathers each highlighted panel rather than stopping at the first, so a border left behind on
    // a former active deck shows up as a second name.
    std::vector<QString> highlighted()
    {
        std::vector<QString> out;
        for (const auto& name : grid->deck_names)
            if (grid->deck_panels[name]->is_active_deck())
                out.push_back(name);
        return out;
    }

    // Declared first so that it outlives the window, whose panels may still use the home directory
    // while they are taken down.
    TempHome home;
    QMainWindow window;
    QFrame* container = nullptr;
    DeckGrid* grid = nullptr;
};

struct SizeCase {
    // The deck count also names the test, so it must differ from case to case.
    int decks;
    int width;
    bool page_bar;
};

class GridSizeTest : public DeckGridTest, public ::testing::WithParamInterface<SizeCase> { };

TEST_P(GridSizeTest, SizesTheWindowAndShowsAPageBarBeyondFour)
{
    build(config_of(GetParam().decks));
    EXPECT_EQ(window.width(), GetParam().width);
    EXPECT_EQ(window.height(), 800);
    // The page bar is not built at all up to four decks; its pointer stays null.
    EXPECT_EQ(grid->page_bar != nullptr, GetParam().page_bar);
    EXPECT_EQ(grid->deck_panels.size(), static_cast<size_t>(GetParam().decks));
    EXPECT_EQ(grid->active_deck_name, "Deck 1");
}

// From two decks on, each panel shown takes 480 pixels: 2 × 480 = 960 and 4 × 480 = 1920. A single
// deck gets 560. Five and sixteen decks stay at 1920 because a page holds four of them.
INSTANTIATE_TEST_SUITE_P(Decks, GridSizeTest,
                         ::testing::Values(SizeCase{1, 560, false}, SizeCase{2, 960, false}, SizeCase{4, 1920, false},
                                           SizeCase{5, 1920, true}, SizeCase{16, 1920, true}),
                         [](const auto& info) { return "Decks" + std::to_string(info.param.decks); });

struct ScreenCase {
    // Ends the test's name, so it may hold only letters and digits.
    const char* name;
    QRect screen;
    int decks;
    int width;
    int height;
};

class GridScreenTest : public DeckGridTest, public ::testing::WithParamInterface<ScreenCase> { };

// Left where the splash was, the window is moved and, on a small screen, cut to fit; the
// panels shown then share the width side by side.
TEST_P(GridScreenTest, StaysOnTheScreenWithThePanelsSideBySide)
{
    const ScreenCase& c = GetParam();
    // A start from which many of the sizes would run off the screen: 570 + 960 = 1530 is beyond a
    // 1366 pixel laptop, and 40 + 800 = 840 is below its 768.
    window.move(570, 40);
    build(config_of(c.decks), 1, [&c] { return c.screen; });
    // What an online deck adds to its panel's header must not widen the window again.
    for (const auto& [name, panel] : grid->deck_panels) {
        // No deck answers here, so the signals an online one would cause are emitted by hand. The
        // free time of 9 h 58 min is 35880 seconds.
        emit panel->controller().device_info_changed(QStringLiteral("HyperDeck Studio HD Mini"));
        emit panel->controller().free_space_changed(FreeSpace{9 * 3600 + 58 * 60, {}});
    }
    // Qt puts off layout work to the event loop; without this the sizes measured below could be
    // those from before the header texts changed.
    QApplication::processEvents();
    // The frame geometry takes in the title bar and borders, so these have to fit on the screen as
    // well.
    EXPECT_TRUE(c.screen.contains(window.frameGeometry()));
    EXPECT_EQ(window.width(), c.width);
    EXPECT_EQ(window.height(), c.height);
    // Starts one pixel left of the frame, so a first panel at 0 passes. QRect's right edge is the
    // last pixel inside: a panel 480 wide at 0 ends at 479, and a neighbour starting at 480 does
    // not overlap it.
    int right = -1;
    for (const auto& name : visible_decks()) {
        const QRect g = grid->deck_panels[name]->geometry();
        EXPECT_GT(g.left(), right) << name.toStdString();
        EXPECT_GT(g.width(), 0) << name.toStdString();
        // The narrow panel's sections give way rather than scroll sideways.
        const QScrollArea* area = grid->deck_panels[name]->scroll_area;
        EXPECT_LE(area->widget()->width(), area->viewport()->width()) << name.toStdString();
        EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << name.toStdString();
        right = g.right();
    }
    // The last panel shown must also end inside the frame, or it would be cut off although no two
    // panels overlap.
    EXPECT_LT(right, grid->panel_frame->width());
}

// Width and height are cut separately. On the laptop screen one or two decks keep their 560 or 960
// and lose only height, from 800 to 768, while four would need 1920 and are held to 1366. Eight
// decks measure the same as four, since a page shows no more.
INSTANTIATE_TEST_SUITE_P(Screens, GridScreenTest,
                         ::testing::Values(ScreenCase{"FullHd1", {0, 0, 1920, 1080}, 1, 560, 800},
                                           ScreenCase{"FullHd2", {0, 0, 1920, 1080}, 2, 960, 800},
                                           ScreenCase{"FullHd4", {0, 0, 1920, 1080}, 4, 1920, 800},
                                           ScreenCase{"FullHd8", {0, 0, 1920, 1080}, 8, 1920, 800},
                                           ScreenCase{"Laptop1", {0, 0, 1366, 768}, 1, 560, 768},
                                           ScreenCase{"Laptop2", {0, 0, 1366, 768}, 2, 960, 768},
                                           ScreenCase{"Laptop4", {0, 0, 1366, 768}, 4, 1366, 768},
                                           ScreenCase{"Laptop8", {0, 0, 1366, 768}, 8, 1366, 768}),
                         [](const auto& info) { return std::string(info.param.name); });

// The growth happens after the start here: one deck fits at 560, and the settings then ask for
// four, which would want 1920. The limit has to be applied again when settings are saved, not just
// when the grid is built.
TEST_F(DeckGridTest, MoreDecksFromTheSettingsKeepTheWindowOnTheScreen)
{
    const QRect screen(0, 0, 1366, 768);
    window.move(570, 40);
    build(config_of(1), 1, [&screen] { return screen; });
    grid->_apply_config(config_of(4));
    QApplication::processEvents();
    EXPECT_TRUE(screen.contains(window.frameGeometry()));
    EXPECT_EQ(window.width(), 1366);
}

TEST_F(DeckGridTest, FiveDecksPageThroughWithTheBar)
{
    // Five decks at four a page leave one for the second page, the smallest grid that has a page
    // to turn to.
    build(config_of(5));
    EXPECT_EQ(grid->page_label->text(), "Page 1 / 2");
    EXPECT_EQ(grid->page_range->text(), "Decks 1–4");
    EXPECT_FALSE(grid->page_prev_btn->isEnabled());
    EXPECT_TRUE(grid->page_next_btn->isEnabled());
    EXPECT_EQ(visible_decks(), (std::vector<QString>{"Deck 1", "Deck 2", "Deck 3", "Deck 4"}));

    QTest::mouseClick(grid->page_next_btn, Qt::LeftButton);
    EXPECT_EQ(grid->page_label->text(), "Page 2 / 2");
    // The range keeps its form even for a single deck.
    EXPECT_EQ(grid->page_range->text(), "Decks 5–5");
    EXPECT_TRUE(grid->page_prev_btn->isEnabled());
    EXPECT_FALSE(grid->page_next_btn->isEnabled());
    EXPECT_EQ(visible_decks(), (std::vector<QString>{"Deck 5"}));
    // Turning the page moves the active deck to the first one on the new page, so the keys do not
    // act on a deck out of sight.
    EXPECT_EQ(grid->active_deck_name, "Deck 5");
    // The current page's button carries this colour, and the one just left must have lost it.
    EXPECT_TRUE(grid->page_btns[1]->styleSheet().contains("#0078d7"));
    EXPECT_FALSE(grid->page_btns[0]->styleSheet().contains("#0078d7"));

    grid->_page_next(); // nothing beyond the last page
    EXPECT_EQ(grid->_current_page, 1);
    QTest::mouseClick(grid->page_btns[0], Qt::LeftButton);
    EXPECT_EQ(grid->_current_page, 0);
    EXPECT_EQ(grid->active_deck_name, "Deck 1");
}

TEST_F(DeckGridTest, GotoPageOutsideTheGridDoesNothing)
{
    build(config_of(4));
    // Deck 3 rather than the default Deck 1, so a call that wrongly went to page 0 would be
    // noticed.
    grid->_set_active_deck("Deck 3");
    // Four decks fill page 0 alone, so 1 is the first number past the end and -1 the first before
    // the start.
    for (int page : {1, 2, 3, -1})
        grid->_goto_page(page);
    EXPECT_EQ(grid->active_deck_name, "Deck 3");
    // Page 0 is already shown, yet going to it by number still makes its first deck the active
    // one.
    grid->_goto_page(0);
    EXPECT_EQ(grid->active_deck_name, "Deck 1");
}

struct SwitchCase {
    // Deck numbers count from 1 and pages from 0, so the page is (deck - 1) / 4 rounded down: deck
    // 12 gives 11 / 4, page 2, and deck 8 gives 7 / 4, page 1.
    int decks;
    int deck_num;
    int page;
    const char* active;
};

class SwitchDeckTest : public DeckGridTest, public ::testing::WithParamInterface<SwitchCase> { };

TEST_P(SwitchDeckTest, ShowsThePageOfTheDeck)
{
    build(config_of(GetParam().decks));
    grid->_switch_to_deck(GetParam().deck_num);
    EXPECT_EQ(grid->_current_page, GetParam().page);
    EXPECT_EQ(grid->active_deck_name, GetParam().active);
    EXPECT_EQ(highlighted(), std::vector<QString>{GetParam().active});
}

// The third case asks a grid of four for deck 5, which does not exist: page and active deck stay
// as they were.
INSTANTIATE_TEST_SUITE_P(Decks, SwitchDeckTest,
                         ::testing::Values(SwitchCase{16, 12, 2, "Deck 12"}, SwitchCase{16, 2, 0, "Deck 2"},
                                           SwitchCase{4, 5, 0, "Deck 1"}, SwitchCase{8, 8, 1, "Deck 8"}),
                         [](const auto& info) {
                             // Both numbers go into the name, as in Deck12Of16, which keeps the
                             // names apart even where two cases share a grid size.
                             return "Deck" + std::to_string(info.param.deck_num) + "Of"
                                 + std::to_string(info.param.decks);
                         });

TEST_F(DeckGridTest, CyclingWrapsAndShowsThePageOfTheDeckItMakesActive)
{
    build(config_of(8));
    window.show();
    // One step back from Deck 1 wraps to the last deck, which also turns to its page: (8 - 1) / 4
    // is page 1.
    grid->_cycle_deck(-1);
    EXPECT_EQ(grid->active_deck_name, "Deck 8");
    EXPECT_EQ(grid->_current_page, 1);
    grid->_cycle_deck(+1);
    EXPECT_EQ(grid->active_deck_name, "Deck 1");
    EXPECT_EQ(grid->_current_page, 0);
    // Deck 4 is the last on its page, so the next step has to cross to another page without
    // wrapping.
    grid->_switch_to_deck(4);
    grid->_cycle_deck(+1);
    // The keys' target is never a hidden deck.
    EXPECT_EQ(grid->active_deck_name, "Deck 5");
    EXPECT_EQ(grid->_current_page, 1);
    EXPECT_TRUE(grid->deck_panels["Deck 5"]->isVisible());
    EXPECT_EQ(highlighted(), std::vector<QString>{"Deck 5"});
}

// Whether the widget, as drawn, shows the colour anywhere.
bool shows_colour(QWidget* widget, const QString& colour_name)
{
    // The widget is drawn into an image, so nothing on the real screen can cover it. Only an exact
    // match counts: blended pixels at a smoothed edge do not, and the mark needs at least one
    // pixel of the pure colour.
    const QImage image = widget->grab().toImage();
    const QRgb wanted = QColor(colour_name).rgb();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == wanted)
                return true;
    return false;
}

// Decks 9 to 12 answer on page 3 while page 1 is shown; decks 1 to 8 are nowhere.
TEST_F(DeckGridTest, APageButtonMarksTheMostUrgentStateAmongItsDecks)
{
    // The entry for deck d is at d - 9: sims[0] is Deck 9 and sims[1] is Deck 10. The first picks
    // the port and the other three take it over, because the grid connects to its decks on a
    // single port.
    std::vector<std::unique_ptr<SimDeck>> sims;
    sims.push_back(std::make_unique<SimDeck>(home.path(), "127.0.7.9"));
    for (int d = 10; d <= 12; ++d)
        sims.push_back(std::make_unique<SimDeck>(home.path(), "127.0.7." + std::to_string(d), sims[0]->port()));
    std::vector<std::string> ips;
    for (int d = 1; d <= 12; ++d)
        ips.push_back("127.0.7." + std::to_string(d));
    build(config_of(12, ips), sims[0]->port());
    auto deck
        = [&](int d) -> DeckController& { return grid->deck_panels[QStringLiteral("Deck %1").arg(d)]->controller(); };
    // Deck 9 must have a clip selected as well, because it is the one told to play. Three of the
    // four wait only to be online.
    ASSERT_TRUE(qt_wait_until(
        [&] {
            return deck(9).online() && deck(10).online() && deck(11).online() && deck(12).online()
                && deck(9).selected_clip_index().has_value();
        },
        10s));
    // Page 3 is not on view while its decks connect; its marks must work for hidden panels.
    ASSERT_EQ(grid->_current_page, 0);
    QPushButton* page1 = grid->page_btns[0];
    QPushButton* page3 = grid->page_btns[2];
    auto mark = [](QPushButton* button) { return button->property("mark").toString().toStdString(); };
    // Nothing answers for decks 1 to 8, so page 1 is marked offline. Page 3 has its decks online
    // and idle, which calls for no mark: an empty property and no icon.
    EXPECT_EQ(mark(page1), "offline");
    EXPECT_TRUE(shows_colour(page1, colour::OFFLINE));
    EXPECT_EQ(mark(page3), "");
    EXPECT_TRUE(page3->icon().isNull());

    deck(9).do_play();
    ASSERT_TRUE(qt_wait_until([&] { return mark(page3) == "playing"; }));
    EXPECT_TRUE(shows_colour(page3, colour::PLAYING));
    EXPECT_FALSE(shows_colour(page3, colour::OFFLINE));
    EXPECT_EQ(page3->toolTip(), "Page 3: Deck 9 playing");

    // Deck 9 goes on playing, so the change of mark shows that a recording outranks a playback.
    deck(10).record();
    ASSERT_TRUE(qt_wait_until([&] { return mark(page3) == "recording"; }));
    EXPECT_TRUE(shows_colour(page3, colour::ALERT));
    EXPECT_FALSE(shows_colour(page3, colour::PLAYING));

    // A hung simulator stops answering, which is noticed only when a time limit runs out; hence
    // the longer wait. Offline then outranks both recording and playing.
    sims[1]->sim->set_hung(true);
    ASSERT_TRUE(qt_wait_until([&] { return mark(page3) == "offline"; }, 10s));
    EXPECT_TRUE(shows_colour(page3, colour::OFFLINE));
    // The tip names each deck that has something to tell, in deck order, while the button's colour
    // shows only the most urgent. Deck 10 is given as offline and no longer as recording.
    EXPECT_EQ(page3->toolTip(), "Page 3: Deck 9 playing, Deck 10 offline");
    // Back, it says again what it does.
    sims[1]->sim->set_hung(false);
    ASSERT_TRUE(qt_wait_until([&] { return deck(10).online(); }, 10s));
    // Which mark comes back is left open, as only the end of the offline state matters here.
    EXPECT_TRUE(qt_wait_until([&] { return mark(page3) != "offline"; }));
    // None of these changes may turn the page away from what the operator is looking at.
    EXPECT_EQ(grid->_current_page, 0);
}

TEST_F(DeckGridTest, OnAirIsMarkedApartFromTheDeckTheKeysActOn)
{
    // No deck answers in this grid; the signals are emitted by hand, so only the way from
    // controller to panel is tested.
    build(config_of(3));
    window.show();
    // Decks 2 and 3 go on air (an HTTP play, a front panel): each shows its own mark, and the
    // keys' border stays where the operator put it.
    emit grid->deck_panels["Deck 2"]->controller().on_air_changed(true);
    emit grid->deck_panels["Deck 3"]->controller().on_air_changed(true);
    EXPECT_EQ(highlighted(), std::vector<QString>{"Deck 1"});
    EXPECT_EQ(grid->active_deck_name, "Deck 1");
    EXPECT_TRUE(grid->deck_panels["Deck 2"]->on_air_shown());
    EXPECT_TRUE(grid->deck_panels["Deck 3"]->on_air_tag->isVisible());
    EXPECT_FALSE(grid->deck_panels["Deck 1"]->on_air_shown());
    // Going off air takes the mark away again and, like going on, leaves the border alone.
    emit grid->deck_panels["Deck 2"]->controller().on_air_changed(false);
    EXPECT_FALSE(grid->deck_panels["Deck 2"]->on_air_tag->isVisible());
    EXPECT_EQ(highlighted(), std::vector<QString>{"Deck 1"});
}

TEST_F(DeckGridTest, AClickAnywhereInAPanelChoosesThatDeck)
{
    build(config_of(3));
    window.show();
    // The click lands on the list's viewport, a child widget deep inside the panel, and no clip
    // need be there. The panel has to learn of it although the child receives the event.
    QTest::mouseClick(grid->deck_panels["Deck 3"]->clip_list->viewport(), Qt::LeftButton);
    EXPECT_EQ(grid->active_deck_name, "Deck 3");
    EXPECT_EQ(highlighted(), std::vector<QString>{"Deck 3"});
    // A button that handles the click itself must still make its deck the active one.
    QTest::mouseClick(grid->deck_panels["Deck 2"]->transport->stop_btn, Qt::LeftButton);
    EXPECT_EQ(grid->active_deck_name, "Deck 2");
}

TEST_F(DeckGridTest, ConnectedDeckIsBroughtOnline)
{
    DeckSimOptions options;
    options.model = "HyperDeck Studio 4K Pro";
    SimDeck sim(home.path(), "127.0.0.2", 0, SimDeck::default_clips(), 1, options);
    build(config_of(1, {"127.0.0.2"}), sim.port());
    auto* panel = grid->deck_panels["Deck 1"];
    // The simulator offers three clips by default, so a count of three means the list has been
    // read in full.
    ASSERT_TRUE(qt_wait_until([&] { return panel->controller().filtered_clips().size() == 3; }));
    EXPECT_EQ(panel->conn_status->text(), "Online");
    ASSERT_TRUE(qt_wait_until([&] { return panel->slot_buttons.size() == 1; }));
    EXPECT_TRUE(qt_wait_until([&] { return panel->name_label->text() == "Deck 1  (HyperDeck Studio 4K Pro)"; }));
    ASSERT_TRUE(sim.wait_received("notify: transport: true"));

    // A copy of the lines received so far, in order of arrival, for the checks on order below.
    std::vector<std::string> seen;
    for (const auto& line : sim.sim->received())
        seen.push_back(line.text);
    // A line that was not received gets the position seen.size(). Below that size therefore means
    // it was sent, and equal to it means it was not.
    auto pos = [&](const std::string& text) { return std::find(seen.begin(), seen.end(), text) - seen.begin(); };
    // The model has to be asked for before the deck is told to send changes. If it were not asked
    // for at all, its position would be the size of the list and this would fail too.
    EXPECT_LT(pos("device info"), pos("notify: transport: true"));
    EXPECT_LT(pos("slot info"), static_cast<long>(seen.size()));
    EXPECT_LT(pos("clips get"), static_cast<long>(seen.size()));
    // Connecting reads the deck; it never selects its slot for it.
    EXPECT_EQ(pos("slot select: slot id: 1"), static_cast<long>(seen.size()));
}

TEST_F(DeckGridTest, UnreachableDeckIsOfflineAndTheNextStillConnects)
{
    // Only the second deck's address has a simulator behind it. The first one's failure must
    // neither stop nor delay for good the connection after it.
    SimDeck sim(home.path(), "127.0.0.3");
    build(config_of(2, {"127.0.0.4", "127.0.0.3"}), sim.port());
    auto* second = grid->deck_panels["Deck 2"];
    ASSERT_TRUE(qt_wait_until([&] { return second->conn_status->text() == "Online"; }));
    EXPECT_EQ(grid->deck_panels["Deck 1"]->conn_status->text(), "Offline");
    // The failed attempt is logged under the deck's own name, and the deck that connected leaves
    // no such entry.
    EXPECT_TRUE(has_log_context(home.log_text(), "connect Deck 1"));
    EXPECT_FALSE(has_log_context(home.log_text(), "connect Deck 2"));
}

TEST_F(DeckGridTest, SlotCountComesFromTheDevice)
{
    struct Case {
        // What the simulator has, whether it says so, and how many buttons the panel should then
        // show.
        int slot_total;
        bool report;
        size_t buttons;
    };
    // Eight slots are cut to four buttons and a single slot gets one. The deck with three does not
    // report its number, so the panel falls back to two.
    for (auto c : {Case{8, true, 4}, Case{1, true, 1}, Case{3, false, 2}}) {
        DeckSimOptions options;
        options.report_slot_count = c.report;
        SimDeck sim(home.path(), "127.0.0.5", 0, SimDeck::default_clips(), c.slot_total, options);
        build(config_of(1, {"127.0.0.5"}), sim.port());
        auto* panel = grid->deck_panels["Deck 1"];
        ASSERT_TRUE(sim.wait_received("notify: transport: true"));
        EXPECT_TRUE(qt_wait_until([&] { return panel->slot_buttons.size() == c.buttons; })) << c.slot_total;
        // This round's widgets go before its simulator does, and the next build puts a new
        // container into the same window.
        delete container;
    }
}

TEST_F(DeckGridTest, ApplyingSettingsAddsADeckAndKeepsTheOther)
{
    SimDeck sim(home.path(), "127.0.0.6");
    build(config_of(1, {"127.0.0.6"}), sim.port());
    ASSERT_TRUE(qt_wait_until([&] { return grid->deck_panels["Deck 1"]->conn_status->text() == "Online"; }));
    // Kept to compare with later: the same pointer after the save means the deck was carried over
    // and not made anew.
    auto old_deck = grid->decks["Deck 1"];
    grid->_switch_to_deck(1);
    // Both decks have the same address, which is allowed. Each gets its own connection, so the
    // simulator must count two clients.
    grid->_apply_config(config_of(2, {"127.0.0.6", "127.0.0.6"}));
    EXPECT_TRUE(old_deck->connected);
    EXPECT_EQ(grid->decks["Deck 1"], old_deck);
    EXPECT_EQ(grid->deck_panels.size(), 2u);
    EXPECT_EQ(grid->active_deck_name, "Deck 1");
    EXPECT_TRUE(sim.sim->wait_for_client_count(2, 3s));
    EXPECT_TRUE(qt_wait_until([&] { return grid->deck_panels["Deck 2"]->conn_status->text() == "Online"; }));
}

// Saving settings rebuilds only what changed: decks whose address stayed keep their panel,
// their connection and the operator's work; the deck whose address changed connects anew.
TEST_F(DeckGridTest, SavingKeepsTheDecksWhoseAddressStayed)
{
    std::vector<std::unique_ptr<SimDeck>> sims;
    sims.push_back(std::make_unique<SimDeck>(home.path(), "127.0.0.21"));
    for (const char* address : {"127.0.0.22", "127.0.0.23", "127.0.0.24", "127.0.0.25"})
        sims.push_back(std::make_unique<SimDeck>(home.path(), address, sims[0]->port()));
    build(config_of(4, {"127.0.0.21", "127.0.0.22", "127.0.0.23", "127.0.0.24"}), sims[0]->port());
    for (const auto& name : grid->deck_names)
        ASSERT_TRUE(qt_wait_until([&] {
            // Online alone is too early. The clip index is optional, so index 0 counts as
            // selected, and the panel must have finished its own start before the operator's
            // choices are made below.
            auto& c = grid->deck_panels[name]->controller();
            return c.online() && c.selected_clip_index() && !c.suppress_select();
        }));
    DeckController& first = grid->deck_panels["Deck 1"]->controller();
    // Three pieces of the operator's work, a queue entry, a speed and a selected clip, each
    // different from the start so that a rebuilt panel would show.
    first.queue_add(1);
    first.set_speed(speed_of_label("2×"));
    first.select_clip(2, false);
    const auto before = grid->deck_panels;
    const auto old_third = grid->decks["Deck 3"];
    // Forgets the talk of connecting, so whatever the simulators hold at the end was sent because
    // of the save.
    for (auto& sim : sims)
        sim->sim->clear_received();

    // Only the third address differs, from .23 to .25.
    grid->_apply_config(config_of(4, {"127.0.0.21", "127.0.0.22", "127.0.0.25", "127.0.0.24"}));

    for (const char* name : {"Deck 1", "Deck 2", "Deck 4"})
        EXPECT_EQ(grid->deck_panels[name], before.at(name)) << name;
    EXPECT_EQ(first.queue().size(), 1);
    // Speed is kept in percent, so the label 2× reads as 200.
    EXPECT_EQ(first.play_speed(), 200);
    EXPECT_EQ(first.selected_clip_index(), 2);
    EXPECT_TRUE(first.online());
    // The deck at the old address must be let go, not just replaced in the grid.
    EXPECT_FALSE(old_third->connected);
    EXPECT_EQ(grid->decks["Deck 3"]->ip, "127.0.0.25");
    EXPECT_TRUE(qt_wait_until([&] { return grid->deck_panels["Deck 3"]->controller().online(); }));
    EXPECT_TRUE(sims[4]->sim->wait_for_client_count(1, 3s));
    EXPECT_EQ(visible_decks().size(), 4u);
    // The kept decks were not asked anything again. A link check of an idle connection
    // ("ping") may fall in on a slow machine: it asks nothing of the deck.
    for (int i : {0, 1, 3})
        for (const auto& line : sims[static_cast<size_t>(i)]->sim->received())
            EXPECT_EQ(line.text, "ping") << i;
}

// Saving settings that readdress a deck takes its panel down while the panel's work is still
// out: a clip-list fetch and a delete waiting on a slow deck, an upload under way to the
// deck's FTP server. Their results must go nowhere; the new panel shows only its own deck,
// and a sanitizer build reports any that reached the gone panel.
TEST_F(DeckGridTest, ReaddressingADeckDropsTheResultsOfItsOldPanelsWork)
{
    SimDeck old_deck(home.path(), "127.0.0.31");
    SimDeck new_deck(home.path(), "127.0.0.32", old_deck.port());
    FtpServerOptions ftp_options;
    ftp_options.address = "127.0.0.31";
    // Serves the old deck's own media directory, so a part of the upload left behind could be
    // found there at the end.
    FtpServer ftp(old_deck.media, ftp_options);
    build(config_of(1, {"127.0.0.31"}), old_deck.port(), {}, ftp.port());
    DeckPanel* old_panel = grid->deck_panels["Deck 1"];
    ASSERT_TRUE(qt_wait_until([&] {
        auto& c = old_panel->controller();
        return c.online() && c.selected_clip_index() && !c.suppress_select();
    }));
    // Clears any box noted earlier, so that the ones looked for below belong to this test's steps.
    MessageBox::reset_for_tests();
    // Long enough on loopback to be under way when the panel goes; it takes no disk space.
    const auto upload = home.path() / "late spot.mov";
    write_file(upload, "");
    // 256 MiB, or 268435456 bytes. The file is created empty and then stretched, so nothing has to
    // be written.
    std::filesystem::resize_file(upload, 256u << 20);

    // The delay of 300 ms for each reply keeps the delete and the clip list waiting while the
    // settings are applied. The lines received are cleared next because connecting had asked for
    // the clips too, and that would satisfy the wait for "clips get" too early.
    old_deck.sim->set_slow_reply_ms(300);
    old_deck.sim->clear_received();
    // The answer has to be set beforehand, since the question is asked and answered inside the
    // delete call.
    MessageBox::set_next_answer(MessageBox::Yes);
    old_panel->delete_selected_clip();
    ASSERT_TRUE(MessageBox::last_shown()); // the question, answered Yes
    // Forgets the question just answered, so a box found at the end can only come from the late
    // results.
    MessageBox::reset_for_tests();
    old_panel->controller().load_clips();
    ASSERT_TRUE(old_panel->controller().upload(QString::fromStdString(upload.string())));
    // The panel may go only once its work is really out, so the deck must have the request and the
    // FTP server the store command. Otherwise the test could pass without anything to drop.
    ASSERT_TRUE(old_deck.wait_received("clips get"));
    ASSERT_TRUE(qt_wait_until([&] { return ftp.log().find("STOR") != std::string::npos; }));
    // Becomes null by itself when the panel is deleted. The plain pointer would still look valid
    // then and must not be used after the settings are applied.
    QPointer<DeckPanel> gone = old_panel;

    grid->_apply_config(config_of(1, {"127.0.0.32"}));
    // The old deck's connection closes with its panel; what was out ends without it.
    EXPECT_TRUE(old_deck.sim->wait_for_client_count(0, 5s));
    // Waits with the event loop running, as the panel need not be deleted within the call that
    // applied the settings.
    ASSERT_TRUE(qt_wait_until([&] { return gone.isNull(); }));
    DeckPanel* panel = grid->deck_panels["Deck 1"];
    ASSERT_TRUE(qt_wait_until([&] {
        auto& c = panel->controller();
        return c.online() && c.filtered_clips().size() == 3 && !c.suppress_select();
    }));
    // Results posted while the old panel went are delivered by now, or dropped.
    QCoreApplication::sendPostedEvents();
    // Work that was cut off must not be reported to the operator as a failure.
    EXPECT_FALSE(MessageBox::last_shown());
    // The idle text shows that no progress or result of the old panel's upload reached the new
    // drop zone.
    EXPECT_EQ(panel->drop_zone->label->text(), "⬇  Drop video file here\nto upload via FTP");
    EXPECT_EQ(panel->controller().filtered_clips().size(), 3u);
    // The upload went with its panel and left no part of the file on the deck.
    EXPECT_TRUE(
        qt_wait_until([&] { return !std::filesystem::exists(old_deck.media / "ssd1" / "late spot.mov"); }, 10s));
}

// --- Groups of decks ---------------------------------------------------------------------

Config linked(int decks, std::map<int, int> follows)
{
    // Each pair maps a follower to its leader: {2, 1} makes Deck 2 follow Deck 1.
    Config cfg = config_of(decks);
    cfg.follows = std::move(follows);
    return cfg;
}

struct GroupLookCase {
    int deck;
    const char* tag; // nullptr: no tag
    std::optional<int> colour; // index into the group colours; none: no coloured edge
};

TEST_F(DeckGridTest, FollowersShowTheirLeaderAndEveryMemberItsGroupsColour)
{
    // Two groups and one deck alone: Deck 1 leads 2 and 3, Deck 5 leads 6, and Deck 4 belongs to
    // none. Groups take their colours in the order of their leaders, so the first has index 0 and
    // the second 1.
    build(linked(6, {{2, 1}, {3, 1}, {6, 5}}));
    const GroupLookCase cases[] = {{1, nullptr, 0}, {2, "⛓ Deck 1", 0}, {3, "⛓ Deck 1", 0}, {4, nullptr, std::nullopt},
                                   {5, nullptr, 1}, {6, "⛓ Deck 5", 1}};
    for (const GroupLookCase& c : cases) {
        DeckPanel* panel = grid->deck_panels.at(QStringLiteral("Deck %1").arg(c.deck));
        // Decks 5 and 6 are on the second page and so not visible. Asking whether the tag itself
        // was hidden gives the right answer there, where isVisible would be false in either case.
        EXPECT_EQ(panel->group_tag->isHidden(), c.tag == nullptr) << c.deck;
        if (c.tag) {
            EXPECT_EQ(panel->group_tag->text(), QString::fromUtf8(c.tag)) << c.deck;
            EXPECT_EQ(panel->group_tag->textFormat(), Qt::PlainText);
            EXPECT_TRUE(panel->group_tag->styleSheet().contains(colour::GROUPS[*c.colour])) << c.deck;
        }
        const QString style = panel->styleSheet();
        // Tries each group colour, so a panel with its own colour plus another group's fails too.
        // An empty optional equals no index, which makes Deck 4 expect none of them.
        for (size_t group = 0; group < std::size(colour::GROUPS); ++group)
            EXPECT_EQ(style.contains(colour::GROUPS[group]), c.colour == static_cast<int>(group))
                << "deck " << c.deck << " group " << group;
    }
}

TEST_F(DeckGridTest, NoDeckShowsATagOrAGroupColourWhenNoneFollows)
{
    build(config_of(3));
    for (const auto& [name, panel] : grid->deck_panels) {
        EXPECT_TRUE(panel->group_tag->isHidden()) << name.toStdString();
        // The coloured edge is a top border in the panel's style, so the absence of that word
        // means no group is marked.
        EXPECT_FALSE(panel->styleSheet().contains("border-top")) << name.toStdString();
    }
}

TEST_F(DeckGridTest, AClickOnTheTagTakesTheFollowerOutAndTheNextPutsItBack)
{
    build(linked(3, {{2, 1}, {3, 1}}));
    GroupTag* tag = grid->deck_panels.at("Deck 3")->group_tag;
    ASSERT_TRUE(tag->isVisible());

    QTest::mouseClick(tag, Qt::LeftButton);
    // The grid's groups and the look of the tag must change together: the first decides which
    // decks follow, the second tells the operator.
    EXPECT_TRUE(grid->groups.detached(3));
    // A follower that is out is missing from the active ones, while Deck 2 carries on with the
    // leader.
    EXPECT_EQ(grid->groups.active_followers(1), std::vector<int>{2});
    EXPECT_TRUE(tag->font().strikeOut());
    EXPECT_TRUE(tag->styleSheet().contains(colour::GROUP_TAG_OUT));
    EXPECT_TRUE(tag->toolTip().contains("put it back"));
    EXPECT_FALSE(grid->deck_panels.at("Deck 2")->group_tag->font().strikeOut());
    // Out for a moment, it keeps its link and its group's colour.
    EXPECT_EQ(tag->text(), "⛓ Deck 1");
    EXPECT_TRUE(grid->deck_panels.at("Deck 3")->styleSheet().contains(colour::GROUPS[0]));

    QTest::mouseClick(tag, Qt::LeftButton);
    EXPECT_FALSE(grid->groups.detached(3));
    // Back in, Deck 3 takes its old place in the order of deck numbers.
    EXPECT_EQ(grid->groups.active_followers(1), (std::vector<int>{2, 3}));
    EXPECT_FALSE(tag->font().strikeOut());
    EXPECT_TRUE(tag->toolTip().contains("take it out"));
}

TEST_F(DeckGridTest, NewSettingsKeepAFollowerOutWhileItsLinkStays)
{
    // Both followers are taken out, so the save below meets one whose link stays and one whose
    // leader changes.
    build(linked(4, {{2, 1}, {3, 1}}));
    QTest::mouseClick(grid->deck_panels.at("Deck 3")->group_tag, Qt::LeftButton);
    QTest::mouseClick(grid->deck_panels.at("Deck 2")->group_tag, Qt::LeftButton);

    // Deck 3 still follows Deck 1; Deck 2 now follows Deck 4.
    grid->_apply_config(linked(4, {{2, 4}, {3, 1}}));
    EXPECT_TRUE(grid->groups.detached(3));
    EXPECT_TRUE(grid->deck_panels.at("Deck 3")->group_tag->font().strikeOut());
    // Being out belongs to the link and not to the deck: with a new leader, Deck 2 starts as an
    // active follower.
    EXPECT_FALSE(grid->groups.detached(2));
    GroupTag* moved = grid->deck_panels.at("Deck 2")->group_tag;
    EXPECT_EQ(moved->text(), "⛓ Deck 4");
    EXPECT_FALSE(moved->font().strikeOut());
    // Its new group's colour on the kept panel; Deck 1 leads the other group, so its colour is the first.
    EXPECT_TRUE(grid->deck_panels.at("Deck 2")->styleSheet().contains(colour::GROUPS[1]));

    // The tags of kept panels still reach the groups.
    QTest::mouseClick(moved, Qt::LeftButton);
    EXPECT_TRUE(grid->groups.detached(2));

    // No links are left now. Tags and edges must vanish from the kept panels, and the groups must
    // forget that decks 2 and 3 were out.
    grid->_apply_config(config_of(4));
    for (const auto& [name, panel] : grid->deck_panels) {
        EXPECT_TRUE(panel->group_tag->isHidden()) << name.toStdString();
        EXPECT_FALSE(panel->styleSheet().contains("border-top")) << name.toStdString();
    }
    EXPECT_FALSE(grid->groups.detached(3));
}

} // namespace
