/*
 * Presses single keys in the real application window, connected to two simulated decks, and checks
 * which transport commands each deck receives. The fixture starts the simulators and the window
 * and waits until both panels have a clip selected. A table-driven test then sets the deck's state
 * and the keyboard focus, empties the simulators' received lines, presses the key and compares
 * what arrived with the exact list expected. The emptying must come after the set-up and before
 * the key, or the set-up's own commands would be counted. Separate tests cover a second Escape, a
 * playing deck that is not the marked one, and Return in the confirmation questions.
 */
#include "ui/deck/ClipListView.h"
#include "ui/deck/DeckPanel.h"
#include "ui/deck/TransportSection.h"
#include "ui/kit/MessageBox.h"
#include "ui/shell/DeckGrid.h"
#include "ui/shell/SpoolwiseApp.h"
#include "Sentinel.h"
#include "SimDeck.h"
#include "TestTimeouts.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Where the keyboard focus is when a key is pressed.
enum class Focus { list, search, button, nowhere };
// What Deck 1 does when the key is pressed: stopped on its first clip, or playing it.
enum class Deck { stopped, playing };

// One row of the table: the situation before the key, and what may follow from it on the deck and
// in the window.
struct KeyCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    std::string label;
    Focus focus;
    Deck deck;
    int key;
    // The transport lines Deck 1 must receive, in order; nothing else may reach it.
    std::vector<std::string> lines;
    // True when the key must bring up the question titled "Delete Clip"; false when the last box
    // shown, if there is one, must be another.
    bool asks_delete = false;
    QString search_text; // what the search field holds afterwards
};

// GoogleTest finds this by the argument's type and prints the label in place of the struct's raw
// bytes.
void PrintTo(const KeyCase& c, std::ostream* out)
{
    *out << c.label;
}

// The real window on two decks, each on a simulator of its own: what the audience would see is
// what each deck received.
class OnAirWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The options hold one port for both decks, so the simulators share a port on two loopback
        // addresses. The first must exist before the second, which is given its port.
        first = std::make_unique<SimDeck>(home.path(), "127.0.0.21");
        second = std::make_unique<SimDeck>(home.path(), "127.0.0.22", first->port());
        AppOptions options;
        options.splash = false;
        Config config;
        config.num_decks = 2;
        config.deck_ips = {"127.0.0.21", "127.0.0.22"};
        options.config = config;
        options.api = false;
        options.update_url.clear();
        options.deck_link.port = first->port();
        options.deck_link.timeouts = short_deck_timeouts();
        app = std::make_unique<SpoolwiseApp>(&window, options);
        window.show();
        // A widget only gets the keyboard focus in an active window. Without the wait,
        // focusWidget() could stay null and the focus checks in the tests would time out.
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Both conditions must hold in the same poll, for each deck in turn. A key pressed before
        // a clip is selected would have nothing to play.
        for (const auto& name : app->grid->deck_names)
            ASSERT_TRUE(qt_wait_until([&] {
                auto* p = app->grid->deck_panels[name];
                return p->controller().selected_clip_index().has_value() && !p->controller().suppress_select();
            }));
        MessageBox::reset_for_tests();
    }

    // Deck 1 is the marked deck after start-up, as KeysActOnTheMarkedDeckWhateverPlays checks, so
    // this is the panel a key press concerns.
    DeckPanel* panel() { return app->grid->deck_panels["Deck 1"]; }
    DeckController& controller() { return panel()->controller(); }

    // Transport lines only: the sentinels and the panel's own questions are not the audience's.
    static std::vector<std::string> transport(const std::vector<std::string>& lines)
    {
        // Order and repeats are kept. rfind(word, 0) matches only at the start of the line, so
        // "slot select: ..." is kept and "slot info" is dropped. No word begins another one;
        // adding "slot" beside "slot select" would list such a line twice.
        std::vector<std::string> out;
        for (const auto& line : lines)
            for (const char* word : {"goto", "stop", "play", "record", "slot select", "shuttle"})
                if (line.rfind(word, 0) == 0)
                    out.push_back(line);
        return out;
    }

    // Members are destroyed in reverse order: the application goes first, while the simulators it
    // talks to, the window it was given and the home folder still exist.
    TempHome home;
    QMainWindow window;
    std::unique_ptr<SimDeck> first;
    std::unique_ptr<SimDeck> second;
    std::unique_ptr<SpoolwiseApp> app;
};

// The parameter is added here and not in the fixture, so that the plain TEST_F cases can use the
// same fixture.
class OnAirKeysTest : public OnAirWindowTest, public ::testing::WithParamInterface<KeyCase> { };

TEST_P(OnAirKeysTest, OnlyTheKeysMeantForTheTransportReachTheDeck)
{
    const KeyCase& c = GetParam();
    if (c.deck == Deck::playing) {
        // Both waits are needed before the received lines are cleared below: a play line that
        // arrived late would be taken for the key's doing.
        controller().do_play();
        ASSERT_TRUE(play_started(controller()));
        ASSERT_TRUE(first->wait_received("play: single clip: true"));
    }
    QWidget* focus = nullptr;
    switch (c.focus) {
    case Focus::list:
        focus = panel()->clip_list;
        panel()->clip_list->setFocusPolicy(Qt::StrongFocus);
        break;
    case Focus::search:
        focus = panel()->search_entry;
        break;
    case Focus::button:
        focus = panel()->transport->stop_btn;
        break;
    case Focus::nowhere:
        break;
    }
    // A null focus stands for Focus::nowhere: whichever widget holds the focus then gives it up,
    // and the key goes to the window itself.
    if (focus) {
        focus->setFocus();
        ASSERT_TRUE(qt_wait_until([&] { return QApplication::focusWidget() == focus; }));
    } else if (QApplication::focusWidget()) {
        QApplication::focusWidget()->clearFocus();
    }
    // From here on, what a deck receives counts as caused by the key. The second deck is cleared
    // as well, since it must receive no transport line in any case.
    first->sim->clear_received();
    second->sim->clear_received();

    // keyClick() delivers to the widget it is given, not to the focused one, so the test picks the
    // receiver a real key press would have.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    QTest::keyClick(target, static_cast<Qt::Key>(c.key));

    // This only gives the expected lines time to arrive. The comparison below proves their order
    // and that nothing else came; for a case without lines it is the whole proof.
    for (const auto& line : c.lines)
        ASSERT_TRUE(first->wait_received(line)) << line;
    // A play still waiting for its cue would reach the deck after the sentinel.
    ASSERT_TRUE(qt_wait_until([&] { return !controller().play_pending(); }));
    EXPECT_EQ(transport(lines_before_sentinel(controller(), *first)), c.lines);
    EXPECT_EQ(transport(lines_before_sentinel(app->grid->deck_panels["Deck 2"]->controller(), *second)),
              std::vector<std::string>{});
    const auto shown = MessageBox::last_shown();
    // With no box shown the left side is false, so keys that must not ask pass without one.
    EXPECT_EQ(shown && shown->title == "Delete Clip", c.asks_delete);
    EXPECT_EQ(panel()->search_entry->text(), c.search_text);
}

// A play first goes to the selected clip. The table expects the same two lines from a deck that
// already plays, so Space and Return start the clip again and do not stop it.
const std::vector<std::string> PLAY_FIRST{"goto: clip id: 1", "play: single clip: true"};

// Builds 48 cases: three places outside the search field, two deck states and six keys make 36,
// and the search field adds two states with six keys, 12 more.
std::vector<KeyCase> key_cases()
{
    std::vector<KeyCase> cases;
    struct Where {
        const char* name;
        Focus focus;
    };
    for (const Where where :
         {Where{"List", Focus::list}, Where{"Button", Focus::button}, Where{"Nowhere", Focus::nowhere}}) {
        for (const Deck deck : {Deck::stopped, Deck::playing}) {
            const std::string state = deck == Deck::stopped ? "Stopped" : "Playing";
            // Gives names such as "SpaceInListWhileStopped".
            auto name = [&](const char* key) { return std::string(key) + "In" + where.name + "While" + state; };
            cases.push_back({name("Space"), where.focus, deck, Qt::Key_Space, PLAY_FIRST, false, {}});
            cases.push_back({name("Return"), where.focus, deck, Qt::Key_Return, PLAY_FIRST, false, {}});
            cases.push_back({name("Escape"), where.focus, deck, Qt::Key_Escape, {"stop"}, false, {}});
            cases.push_back({name("Delete"), where.focus, deck, Qt::Key_Delete, {}, true, {}});
            // Browsing a playing deck only chooses what plays next.
            cases.push_back(
                {name("Down"), where.focus, deck, Qt::Key_Down,
                 deck == Deck::stopped ? std::vector<std::string>{"goto: clip id: 2"} : std::vector<std::string>{},
                 false,
                 {}});
            // Stands for a key without a meaning of its own: no command goes out, and the letter
            // does not end up in the search field either.
            cases.push_back({name("Letter"), where.focus, deck, Qt::Key_A, {}, false, {}});
        }
    }
    // In the search field the keys type; only Return plays, and Escape only leaves the field.
    for (const Deck deck : {Deck::stopped, Deck::playing}) {
        const bool stopped = deck == Deck::stopped;
        cases.push_back({stopped ? "SpaceInSearchWhileStopped" : "SpaceInSearchWhilePlaying",
                         Focus::search,
                         deck,
                         Qt::Key_Space,
                         {},
                         false,
                         QStringLiteral(" ")});
        cases.push_back({stopped ? "LetterInSearchWhileStopped" : "LetterInSearchWhilePlaying",
                         Focus::search,
                         deck,
                         Qt::Key_A,
                         {},
                         false,
                         QStringLiteral("a")});
        // The field is empty, so there is no character to remove; the key must still not fall
        // through to the question about the clip.
        cases.push_back({stopped ? "DeleteInSearchWhileStopped" : "DeleteInSearchWhilePlaying",
                         Focus::search,
                         deck,
                         Qt::Key_Delete,
                         {},
                         false,
                         {}});
        cases.push_back(
            {stopped ? "DownInSearchWhileStopped" : "DownInSearchWhilePlaying", Focus::search, deck, Qt::Key_Down, {},
             false, {}});
        // No "stop" is expected even from a playing deck: the first Escape belongs to the field.
        cases.push_back({stopped ? "EscapeInSearchWhileStopped" : "EscapeInSearchWhilePlaying",
                         Focus::search,
                         deck,
                         Qt::Key_Escape,
                         {},
                         false,
                         {}});
        cases.push_back({stopped ? "ReturnInSearchWhileStopped" : "ReturnInSearchWhilePlaying", Focus::search, deck,
                         Qt::Key_Return, PLAY_FIRST, false, {}});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Keys, OnAirKeysTest, ::testing::ValuesIn(key_cases()),
                         [](const auto& info) { return info.param.label; });

TEST_F(OnAirWindowTest, EscapeLeavesTheSearchFieldAndASecondStops)
{
    controller().do_play();
    ASSERT_TRUE(play_started(controller()));
    ASSERT_TRUE(first->wait_received("play: single clip: true"));
    panel()->search_entry->setFocus();
    ASSERT_TRUE(qt_wait_until([&] { return QApplication::focusWidget() == panel()->search_entry; }));
    first->sim->clear_received();
    QTest::keyClick(panel()->search_entry, Qt::Key_Escape);
    // Checked without waiting: the focus must have left the field by the time the key press has
    // been handled.
    EXPECT_NE(QApplication::focusWidget(), panel()->search_entry);
    EXPECT_EQ(transport(lines_before_sentinel(controller(), *first)), std::vector<std::string>{});
    // The focus may have moved to another widget or to none, so the receiver is looked up again.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    QTest::keyClick(target, Qt::Key_Escape);
    EXPECT_TRUE(first->wait_received("stop"));
}

// The border marks the deck the keys act on, and only the operator moves it; a deck on air
// has its own mark, on every deck that plays.
TEST_F(OnAirWindowTest, KeysActOnTheMarkedDeckWhateverPlays)
{
    auto& other = app->grid->deck_panels["Deck 2"]->controller();
    other.do_play(); // as an HTTP play would
    ASSERT_TRUE(play_started(other));
    ASSERT_TRUE(second->wait_received("play: single clip: true"));
    EXPECT_TRUE(panel()->is_active_deck());
    EXPECT_FALSE(app->grid->deck_panels["Deck 2"]->is_active_deck());
    EXPECT_TRUE(app->grid->deck_panels["Deck 2"]->on_air_shown());
    second->sim->clear_received();
    if (QApplication::focusWidget())
        QApplication::focusWidget()->clearFocus();
    QTest::keyClick(&window, Qt::Key_Escape);
    // Once the stop has reached the first deck the key has been acted on, so the check of the
    // second deck below does not run too early.
    ASSERT_TRUE(first->wait_received("stop"));
    EXPECT_EQ(transport(lines_before_sentinel(other, *second)), std::vector<std::string>{});
    EXPECT_TRUE(app->grid->deck_panels["Deck 2"]->on_air_shown());
}

// A stray Return in a destructive question answers No: the focus is on No.
TEST_F(OnAirWindowTest, ReturnInTheDeleteAndRecordQuestionsAnswersNo)
{
    // With test mode off, the two calls below block in a real message box. Only the timer can
    // press a key meanwhile, so it must be running before them.
    MessageBox::set_test_mode(false);
    QStringList asked;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // The timer may find the same box at several ticks; its title is noted and its buttons are
        // checked only at the first.
        if (!asked.contains(box->windowTitle())) {
            asked << box->windowTitle();
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
            EXPECT_EQ(box->focusWidget(), box->button(QMessageBox::No));
        }
        // Again at each tick until the box goes: a key sent before it is shown would be lost.
        QTest::keyClick(box, Qt::Key_Return);
    });
    answer.start();
    first->sim->clear_received();
    panel()->delete_selected_clip();
    panel()->do_record();
    MessageBox::set_test_mode(true);
    // Both questions must have come up, in the order of the calls; otherwise the silence of the
    // deck would prove nothing about the answers.
    EXPECT_EQ(asked, (QStringList{"Delete Clip", "Record"}));
    EXPECT_EQ(transport(lines_before_sentinel(controller(), *first)), std::vector<std::string>{});
    EXPECT_EQ(panel()->controller().clips().size(), 3u);
}

} // namespace
