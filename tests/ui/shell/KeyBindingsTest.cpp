/*
 * Drives the real application through simulated key presses and checks which deck becomes active,
 * which page shows and which deck acts. The base fixture builds the application in a main window,
 * and press() then sends each key to the widget holding the focus at that moment, or to the window
 * if none does. Tests of deck and page selection need no connected deck. The derived fixtures
 * start simulated decks before the application, wait until every panel has a selected clip, and
 * clear the recorded traffic, so that later checks see only what the keys caused.
 */
#include "ui/shell/DeckGrid.h"
#include "ui/deck/ClipListView.h"
#include "ui/kit/MessageBox.h"
#include "ui/deck/DeckPanel.h"
#include "ui/deck/TransportSection.h"
#include "Sentinel.h"
#include "SimDeck.h"
#include "TestTimeouts.h"
#include "ui/shell/SpoolwiseApp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace std::chrono_literals;

namespace {

Config decks(int n, const std::string& ip = "127.0.0.1")
{
    Config cfg;
    cfg.num_decks = n;
    cfg.deck_ips.assign(static_cast<size_t>(n), ip);
    return cfg;
}

// The real application without its splash; decks refuse at once unless a simulator runs.
class KeyBindingsTest : public ::testing::Test {
protected:
    // Has to return void, because ASSERT_TRUE leaves the function with a plain return. Call it
    // before grid() or press(), since app is null until then.
    void start(const Config& cfg, std::uint16_t port = 1)
    {
        AppOptions options;
        options.splash = false;
        options.config = cfg;
        options.api = false;
        options.update_url.clear();
        options.deck_link.port = port;
        options.deck_link.timeouts = short_deck_timeouts();
        app = std::make_unique<SpoolwiseApp>(&window, options);
        window.show();
        // press() looks up the focus widget, and Qt reports one only in the active window, so the
        // window must be active before the first key goes out.
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    DeckGrid* grid() { return app->grid; }
    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Looked up anew for each key, because an earlier key may have moved the focus.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QTest::keyClick(target, static_cast<Qt::Key>(key), mods);
    }

    TempHome home;
    // Declared before app so that it outlives it: members are destroyed in reverse order, and the
    // application holds a pointer to this window.
    QMainWindow window;
    std::unique_ptr<SpoolwiseApp> app;
};

// One key pressed on a fresh application, with the state expected afterwards. The label becomes
// part of the test name, so it must be unique and hold only letters, digits or underscores. Pages
// count from 0 while deck names count from 1.
struct KeyCase {
    const char* label;
    int decks;
    int key;
    Qt::KeyboardModifiers mods;
    int page;
    const char* active;
};

// Uses WithParamInterface rather than TestWithParam, which would bring in a second testing::Test
// base.
class DeckKeyTest : public KeyBindingsTest, public ::testing::WithParamInterface<KeyCase> { };

TEST_P(DeckKeyTest, PicksTheDeck)
{
    start(decks(GetParam().decks));
    press(GetParam().key, GetParam().mods);
    EXPECT_EQ(grid()->_current_page, GetParam().page);
    EXPECT_EQ(grid()->active_deck_name, GetParam().active);
}

// The expected pages fit four decks to a page: Deck 12 is on page (12 - 1) / 4 = 2, and Control+2
// with 8 decks lands on page 1 at Deck 5. A key for a deck or page that doesn't exist, such as F5
// with 4 decks, leaves Deck 1 active. Page Up from Deck 1 of 3 wraps round to Deck 3.
INSTANTIATE_TEST_SUITE_P(Keys, DeckKeyTest,
                         ::testing::Values(KeyCase{"F12Of16", 16, Qt::Key_F12, Qt::NoModifier, 2, "Deck 12"},
                                           KeyCase{"F2Of16", 16, Qt::Key_F2, Qt::NoModifier, 0, "Deck 2"},
                                           KeyCase{"F5Of4", 4, Qt::Key_F5, Qt::NoModifier, 0, "Deck 1"},
                                           KeyCase{"PageUpOnFirst", 3, Qt::Key_PageUp, Qt::NoModifier, 0, "Deck 3"},
                                           KeyCase{"PageDownOnFirst", 3, Qt::Key_PageDown, Qt::NoModifier, 0, "Deck 2"},
                                           KeyCase{"Control2Of4", 4, Qt::Key_2, Qt::ControlModifier, 0, "Deck 1"},
                                           KeyCase{"Control2Of8", 8, Qt::Key_2, Qt::ControlModifier, 1, "Deck 5"},
                                           KeyCase{"KeypadDigitIsNotAPage", 8, Qt::Key_2,
                                                   Qt::ControlModifier | Qt::KeypadModifier, 0, "Deck 1"}),
                         [](const auto& info) { return std::string(info.param.label); });

// Page Down moves by one deck, not by one page, and the page follows: Deck 4 to Deck 5 turns page
// 0 into page 1, and Deck 8 wraps to Deck 1 on page 0.
TEST_F(KeyBindingsTest, PageDownShowsThePageOfTheDeckItMakesActive)
{
    start(decks(8));
    press(Qt::Key_F4);
    press(Qt::Key_PageDown);
    EXPECT_EQ(grid()->active_deck_name, "Deck 5");
    EXPECT_EQ(grid()->_current_page, 1);
    press(Qt::Key_F8);
    press(Qt::Key_PageDown);
    EXPECT_EQ(grid()->active_deck_name, "Deck 1");
    EXPECT_EQ(grid()->_current_page, 0);
}

// Keys that act on the active panel, against a simulated deck.
class PanelKeyTest : public KeyBindingsTest {
protected:
    void SetUp() override
    {
        // The simulator comes first because start() needs its port. Both decks use this one
        // address, so its traffic can't tell them apart.
        sim = std::make_unique<SimDeck>(home.path(), "127.0.0.7");
        start(decks(2, "127.0.0.7"), sim->port());
        for (const auto& name : grid()->deck_names)
            ASSERT_TRUE(qt_wait_until([&] {
                auto* p = grid()->deck_panels[name];
                return p->controller().selected_clip_index().has_value() && !p->controller().suppress_select();
            }));
        // Drops what the decks sent while connecting, which would otherwise count as caused by a
        // key.
        sim->sim->clear_received();
    }
    std::unique_ptr<SimDeck> sim;
};

TEST_F(PanelKeyTest, SpaceEscapeAndArrowsActOnTheActiveDeck)
{
    auto* first = grid()->deck_panels["Deck 1"];
    press(Qt::Key_Down);
    // The index is optional, so an empty selection fails this check as well as a wrong one.
    EXPECT_EQ(first->controller().selected_clip_index(), 1);
    press(Qt::Key_Up);
    EXPECT_EQ(first->controller().selected_clip_index(), 0);
    press(Qt::Key_Space);
    EXPECT_TRUE(play_started(first->controller()));
    press(Qt::Key_Escape);
    EXPECT_TRUE(first->controller().is_paused());
    press(Qt::Key_Return);
    EXPECT_TRUE(first->controller().play_start_time());
    // Asks Deck 2's controller instead of the simulator, which serves both decks.
    EXPECT_FALSE(grid()->deck_panels["Deck 2"]->controller().play_start_time());
}

TEST_F(PanelKeyTest, SpacePlaysTheMarkedDeckWhileAnotherIsOnAir)
{
    // Started through the controller, not by key, so Deck 2 goes on air while Deck 1 stays the
    // active deck.
    grid()->deck_panels["Deck 2"]->controller().do_play();
    ASSERT_TRUE(play_started(grid()->deck_panels["Deck 2"]->controller()));
    EXPECT_FALSE(grid()->deck_panels["Deck 2"]->is_active_deck());
    EXPECT_TRUE(grid()->deck_panels["Deck 2"]->on_air_shown());
    press(Qt::Key_Space);
    EXPECT_TRUE(play_started(grid()->deck_panels["Deck 1"]->controller()));
}

// With real message boxes: the box takes the focus while it is open, and the key must not
// come back to the window once it closes. Each Delete asks once, wherever the focus was (but
// in a text field, where Delete edits the text).
TEST_F(PanelKeyTest, OneDeleteKeyAsksOnce)
{
    auto* first = grid()->deck_panels["Deck 1"];
    MessageBox::set_test_mode(false);
    int asked = 0;
    // The timer fires from whichever event loop is running, so it can answer a box while the key
    // press that opened it is still being handled.
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (box->windowTitle() == "Delete Clip") {
            ++asked;
            // Answering No keeps the clip, so the next focus stop starts from the same list.
            box->button(QMessageBox::No)->click();
        } else {
            box->button(QMessageBox::Ok)->click();
        }
    });
    answer.start();
    // The null entry stands for no focus at all, in which case press() sends the key to the window
    // itself.
    std::vector<QWidget*> focus_stops{first->clip_list, first->transport->play_btn, nullptr};
    for (QWidget* focus : focus_stops) {
        asked = 0;
        // The box of the previous round took the activation, so the main window has to get it back
        // before a focus can be set.
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        if (focus) {
            focus->setFocus();
            ASSERT_TRUE(qt_wait_until([&] { return QApplication::focusWidget() == focus; }))
                << focus->metaObject()->className();
        } else if (QApplication::focusWidget()) {
            QApplication::focusWidget()->clearFocus();
        }
        press(Qt::Key_Delete);
        // A key that travelled on would be a posted event: a second box opens in here.
        QCoreApplication::processEvents();
        EXPECT_EQ(asked, 1) << (focus ? focus->objectName().toStdString() : "no focus");
    }
    MessageBox::set_test_mode(true);
}

TEST_F(PanelKeyTest, KeysInAnotherWindowDoNothing)
{
    QWidget other;
    auto* field = new QLineEdit(&other);
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    field->setFocus();
    // Sent straight to the field, since press() would fall back to the main window if nothing had
    // the focus. F2 would make Deck 2 active if it got through.
    QTest::keyClick(field, Qt::Key_Space);
    QTest::keyClick(field, Qt::Key_Escape);
    QTest::keyClick(field, Qt::Key_F2);
    auto& controller = grid()->deck_panels["Deck 1"]->controller();
    EXPECT_FALSE(controller.play_pending());
    EXPECT_FALSE(controller.play_start_time());
    EXPECT_EQ(grid()->active_deck_name, "Deck 1");
    EXPECT_EQ(lines_before_sentinel(controller, *sim), std::vector<std::string>{});
}

} // namespace

// Two decks on simulators of their own, so what each receives can be told apart.
class FocusKeyTest : public KeyBindingsTest {
protected:
    void SetUp() override
    {
        first = std::make_unique<SimDeck>(home.path(), "127.0.0.8");
        // Takes the first simulator's port because the application has a single port setting for
        // all decks; only the addresses differ.
        second = std::make_unique<SimDeck>(home.path(), "127.0.0.9", first->port());
        Config cfg;
        cfg.num_decks = 2;
        cfg.deck_ips = {"127.0.0.8", "127.0.0.9"};
        start(cfg, first->port());
        for (const auto& name : grid()->deck_names)
            ASSERT_TRUE(qt_wait_until([&] {
                auto* p = grid()->deck_panels[name];
                return p->controller().selected_clip_index().has_value() && !p->controller().suppress_select();
            }));
        first->sim->clear_received();
        second->sim->clear_received();
    }

    // Any window of the program besides the main one that shows.
    QWidget* other_window() const
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != &window && w->isVisible() && w->isWindow() && !(w->windowFlags() & Qt::ToolTip))
                return w;
        return nullptr;
    }

    std::unique_ptr<SimDeck> first;
    std::unique_ptr<SimDeck> second;
};

TEST_F(FocusKeyTest, NoKeyPressesAFocusedButtonOrReachesTheInactiveDeck)
{
    ASSERT_EQ(grid()->active_deck_name, "Deck 1");
    std::set<QWidget*> visited;
    std::vector<QString> buttons;
    for (int stop = 0; stop < 300; ++stop) {
        QWidget* focus = QApplication::focusWidget();
        // Null focus isn't recorded, so the loop just presses Tab again; the limit of 300 stops it
        // if the chain never comes round.
        if (focus && !visited.insert(focus).second)
            break; // round the whole chain
        if (auto* button = qobject_cast<QAbstractButton*>(focus))
            buttons.push_back(button->text());
        press(Qt::Key_Space);
        press(Qt::Key_Down);
        // Lets events queued by the two keys run before the checks look for their effects.
        QTest::qWait(5);
        ASSERT_EQ(other_window(), nullptr) << "a window opened at focus stop " << stop;
        ASSERT_EQ(QApplication::activeModalWidget(), nullptr) << "a dialog opened at focus stop " << stop;
        press(Qt::Key_Tab);
    }
    // The chain went through both panels' buttons and the header's.
    EXPECT_TRUE(visited.count(grid()->deck_panels["Deck 1"]->transport->play_btn));
    EXPECT_TRUE(visited.count(grid()->deck_panels["Deck 2"]->transport->play_btn));
    EXPECT_TRUE(visited.count(grid()->deck_panels["Deck 2"]->reconnect_btn));
    EXPECT_TRUE(visited.count(app->settings_btn));
    // Each button is counted once, because the loop ends at the first widget seen twice.
    EXPECT_GT(buttons.size(), 20u);
    auto& inactive = grid()->deck_panels["Deck 2"]->controller();
    EXPECT_FALSE(inactive.play_pending());
    EXPECT_EQ(lines_before_sentinel(inactive, *second), std::vector<std::string>{});
    // Shows that the keys did reach the active deck; without this, silence on Deck 2 could mean
    // that no key worked at all.
    EXPECT_FALSE(first->sim->received().empty());
    EXPECT_EQ(grid()->active_deck_name, "Deck 1");
}
