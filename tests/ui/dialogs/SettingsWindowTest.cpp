/*
 * Drives a real SettingsWindow with simulated keys and clicks, then checks what it saves, applies,
 * shows and refuses. Most tests go through the SettingsTest fixture: open() builds the window from
 * a Config, the helpers edit its widgets, and click_save() sends the edited values first to a
 * recording save function and, if that succeeds, to the apply callback. The fixture's window
 * pointer must be set, normally by open(), before any other widget helper is used, because they
 * all reach through it. Parameterised suites reuse the fixture for tables of typed counts,
 * addresses, links and disk failures. Most writes go to a temporary folder belonging to the test,
 * while the window's built-in save lands in the HOME folder prepared below.
 */
#include "core/ConfigFile.h"
#include "ui/kit/CountSpinBox.h"
#include "core/ErrorLog.h"
#include "ui/dialogs/FollowsBox.h"
#include "ui/dialogs/GuideWindow.h"
#include "ui/dialogs/KeysWindow.h"
#include "ui/kit/MessageBox.h"
#include "ui/dialogs/SettingsWindow.h"
#include "DeckAddresses.h"
#include "LogEntries.h"
#include "TempHome.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// The whole binary runs with HOME in a fresh folder, set before anything reads it, so the
// window's own default save can be checked without touching the real home.
const std::filesystem::path g_home = [] {
    // Runs during static initialisation, before any test body. The last argument of setenv makes
    // it replace a HOME that is already set; with 0 the real one would stay in force.
    auto home = make_temp_dir("spoolwise-settings");
    ::setenv("HOME", home.c_str(), 1);
    return home;
}();

// Its TearDown runs once, after the last test of the binary, because the HOME folder is shared by
// the whole run and not owned by one test.
class RemoveHome : public ::testing::Environment {
public:
    void TearDown() override
    {
        // The error_code overload reports a failure here instead of throwing, so a folder that
        // cannot be removed does not turn a passed run into a crash.
        std::error_code ec;
        std::filesystem::remove_all(g_home, ec);
    }
};
// GoogleTest takes ownership of the environment, so nothing here deletes it. The variable exists
// only so that the registration runs before the tests start.
const auto* const g_remove_home = ::testing::AddGlobalTestEnvironment(new RemoveHome);

// Leaves every other field of Config as its constructor made it. Tests compare whole Config
// values, so a field the window fills in unasked makes them fail.
Config config_of(int decks, std::vector<std::string> ips)
{
    Config cfg;
    cfg.num_decks = decks;
    cfg.deck_ips = std::move(ips);
    return cfg;
}

// The two addresses are also the first two of default_ips(), which is why tests can open this
// configuration, raise the count and still compare all the rows with default_ips(n).
Config defaults()
{
    return config_of(2, {"192.168.1.5", "192.168.1.6"});
}

// A settings window over a stand-in main window. Saving writes into a temporary folder and
// every call the window makes is recorded.
class SettingsTest : public ::testing::Test {
protected:
    // The record of the last message box is static and outlives a test. Without the reset, a box
    // from an earlier test would satisfy or break the last_shown() checks of this one.
    void SetUp() override
    {
        MessageBox::reset_for_tests();
        root.resize(800, 600);
        root.show();
    }

    // The QPointer is null if the window has already deleted itself, and deleting null does
    // nothing. Deleting here matters because root would otherwise delete its child only in its own
    // destructor, after the vectors that the callbacks write to are gone.
    void TearDown() override { delete window.data(); }

    // The save function records the configuration before it tries to write it, so saved also holds
    // attempts that failed on disk; applied is the one that shows a save went through. A second
    // open() only repoints window, so the earlier window must have closed itself or been deleted
    // by the test.
    SettingsWindow* open(const Config& cfg)
    {
        window = new SettingsWindow(
            &root, cfg, [this](const Config& c) { applied.push_back(c); }, [this] { ++closed; },
            [this](const Config& c) {
                saved.push_back(c);
                return save_config_to(c, config_path());
            });
        return window;
    }

    std::filesystem::path config_path() const { return home.path() / ".spoolwise_config.json"; }

    // Decks count from 1 and the vectors from 0, so deck 1 is index 0. The window holds entries
    // for all 16 decks whatever the count, so hidden rows can be read and typed into as well.
    QLineEdit* entry(int deck) const { return window->_ip_entries.at(static_cast<size_t>(deck - 1)); }
    bool row_shown(int deck) const { return window->_ip_rows.at(static_cast<size_t>(deck - 1))->isVisible(); }
    // Collects the visible rows in deck order. isVisible() is also false when the window itself is
    // hidden, so an empty result can mean a closed window and not just hidden rows.
    std::vector<int> shown_rows() const
    {
        std::vector<int> rows;
        for (int deck = 1; deck <= MAX_DECKS; ++deck)
            if (row_shown(deck))
                rows.push_back(deck);
        return rows;
    }

    FollowsBox* follows(int deck) const { return window->_follows_boxes.at(static_cast<size_t>(deck - 1)); }
    // Picks "Deck n" (or "none" for 0) as the operator would from the list.
    void pick_leader(int deck, int leader)
    {
        // findText searches every item of the box, including those hidden in the list, so a
        // successful pick does not prove that the deck was on offer; offered() checks that. A
        // failed ASSERT leaves only this helper, and the calling test goes on.
        FollowsBox* box = follows(deck);
        const int row = box->findText(leader ? QStringLiteral("Deck %1").arg(leader) : QStringLiteral("none"));
        ASSERT_GE(row, 0) << "deck " << deck << " offers no " << leader;
        box->setCurrentIndex(row);
    }
    // The decks the operator can pick in a deck's list, "none" as 0.
    std::vector<int> offered(int deck) const
    {
        FollowsBox* box = follows(deck);
        // The cast is unchecked: it needs the popup of the box to be a QListView, because hidden
        // rows can only be asked of that class.
        auto* list = static_cast<QListView*>(box->view());
        std::vector<int> out;
        // count() includes hidden items, so each row is tested for being hidden. mid(5) cuts off
        // "Deck ", so "Deck 12" gives "12" and then 12, while "none" becomes 0.
        for (int row = 0; row < box->count(); ++row)
            if (!list->isRowHidden(row))
                out.push_back(box->itemText(row) == "none" ? 0 : box->itemText(row).mid(5).toInt());
        return out;
    }

    // Sends key events instead of calling setText, so the field reacts as it does to an operator.
    // The Backspace on the selection empties the field even when text is empty, where keyClicks
    // alone would send nothing.
    void type_into(QLineEdit* edit, const QString& text)
    {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    // The keys arrive one by one, so typing "16" takes the field through empty and "1" first. The
    // window has to cope with these half-typed counts.
    void type_count(const QString& text)
    {
        window->_num_var->selectAll();
        QTest::keyClick(window->_num_var, Qt::Key_Backspace);
        QTest::keyClicks(window->_num_var, text);
    }
    void step(Qt::Key key) { QTest::keyClick(window->_num_var, key); }
    void click_arrow(QStyle::SubControl arrow)
    {
        // The arrows are painted parts of the spin box and not widgets of their own, so the style
        // is asked where it draws them and the centre of that rectangle is clicked. initFrom
        // supplies the size and state the style works from.
        QStyleOptionSpinBox opt;
        opt.initFrom(window->_num_var);
        opt.subControls = QStyle::SC_All;
        const QRect r = window->_num_var->style()->subControlRect(QStyle::CC_SpinBox, &opt, arrow, window->_num_var);
        QTest::mouseClick(window->_num_var, Qt::LeftButton, {}, r.center());
    }
    void click_save() { QTest::mouseClick(window->save_btn, Qt::LeftButton); }

    // After closing, the window may be deleted only once the event loop runs, so this keeps
    // processing events until the QPointer turns null. It returns false if that takes longer than
    // 5 seconds.
    bool wait_gone()
    {
        return QTest::qWaitFor([&] { return window.isNull(); }, 5000);
    }

    // Declared first and therefore destroyed last, so the folder outlives the widgets and records
    // below it.
    TempHome home;
    QWidget root;
    QPointer<SettingsWindow> window;
    std::vector<Config> saved;
    std::vector<Config> applied;
    int closed = 0;
};

// Gives {1, 2, 3} for 3. Comparing shown_rows() with it catches a missing row, a gap and a row too
// many in one check.
std::vector<int> decks_upto(int n)
{
    std::vector<int> out;
    for (int i = 1; i <= n; ++i)
        out.push_back(i);
    return out;
}

// --- Building ------------------------------------------------------------------------

struct PrefillCase {
    const char* name;
    Config config;
    int shown;
    std::vector<std::string> entries; // all 16
};

// GoogleTest finds this overload by argument type and prints the case name in failure messages,
// where it would otherwise dump the bytes of the struct. The PrintTo functions further down serve
// their own case types in the same way.
void PrintTo(const PrefillCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsPrefillTest : public SettingsTest, public ::testing::WithParamInterface<PrefillCase> { };

TEST_P(SettingsPrefillTest, FillsEveryRowAndShowsTheConfiguredCount)
{
    open(GetParam().config);
    EXPECT_EQ(window->windowTitle(), "Spoolwise — Settings");
    // The size is the same for 1 row and for 16, as the rows sit in a scroll area and must not
    // stretch the window.
    EXPECT_EQ(window->size(), QSize(420, 520));
    EXPECT_EQ(window->_num_var->text(), QString::number(GetParam().shown));
    EXPECT_EQ(shown_rows(), decks_upto(GetParam().shown));
    ASSERT_EQ(window->_ip_entries.size(), 16u);
    // Goes through all 16 entries and not just the visible ones: a hidden row must already hold
    // its address, since raising the count merely reveals it.
    for (int deck = 1; deck <= MAX_DECKS; ++deck)
        EXPECT_EQ(entry(deck)->text().toStdString(), GetParam().entries.at(static_cast<size_t>(deck - 1)))
            << "deck " << deck;
}

// The last argument turns the name field into the test name, so names must be unique within a
// suite and contain only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Configs, SettingsPrefillTest,
                         ::testing::Values(PrefillCase{"TwoDefaultDecks", defaults(), 2, default_ips(16)},
                                           PrefillCase{"ThreeOwnAddresses",
                                                       config_of(3, {"10.0.0.1", "10.0.0.2", "10.0.0.3"}), 3,
                                                       with_defaults_from({"10.0.0.1", "10.0.0.2", "10.0.0.3"})},
                                           // More addresses than decks: the extra ones still fill their rows.
                                           PrefillCase{"MoreAddressesThanDecks", config_of(1, {"10.0.0.1", "10.0.0.2"}),
                                                       1, with_defaults_from({"10.0.0.1", "10.0.0.2"})},
                                           PrefillCase{"CountAboveTheLimitShowsSixteen", config_of(20, default_ips(16)),
                                                       16, default_ips(16)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, SteppingUpShowsTheNextPrefilledRow)
{
    open(defaults());
    step(Qt::Key_Up);
    EXPECT_EQ(window->_num_var->text(), "3");
    EXPECT_EQ(shown_rows(), decks_upto(3));
    EXPECT_EQ(entry(3)->text(), "192.168.1.7");
    EXPECT_EQ(window->size(), QSize(420, 520));
}

TEST_F(SettingsTest, SteppingDownAndUpKeepsWhatWasTyped)
{
    open(config_of(3, default_ips(3)));
    // The edit is made in the row that is about to be hidden. Lowering the count must only hide
    // the row, or an accidental step down would lose the typed address.
    type_into(entry(3), "10.1.1.3");
    step(Qt::Key_Down);
    EXPECT_EQ(shown_rows(), decks_upto(2));
    EXPECT_EQ(entry(3)->text(), "10.1.1.3");
    step(Qt::Key_Up);
    EXPECT_EQ(shown_rows(), decks_upto(3));
    EXPECT_EQ(entry(3)->text(), "10.1.1.3");
}

TEST_F(SettingsTest, TheArrowButtonsStepLikeTheKeys)
{
    open(defaults());
    click_arrow(QStyle::SC_SpinBoxUp);
    click_arrow(QStyle::SC_SpinBoxUp);
    EXPECT_EQ(window->_num_var->text(), "4");
    EXPECT_EQ(shown_rows(), decks_upto(4));
    click_arrow(QStyle::SC_SpinBoxDown);
    EXPECT_EQ(shown_rows(), decks_upto(3));
}

TEST_F(SettingsTest, SteppingStaysWithinOneToSixteen)
{
    open(config_of(16, default_ips(16)));
    step(Qt::Key_Up);
    EXPECT_EQ(window->_num_var->text(), "16");
    // Moves from the upper limit to the lower one. Stepping past either end must leave the number
    // where it is and must not wrap round from 1 to 16.
    type_count("1");
    step(Qt::Key_Down);
    EXPECT_EQ(window->_num_var->text(), "1");
    EXPECT_EQ(shown_rows(), decks_upto(1));
}

// The rows follow a typed count at once: Save writes no address the operator has not seen.
TEST_F(SettingsTest, TypingACountShowsItsRowsAtOnce)
{
    open(defaults());
    type_count("16");
    EXPECT_EQ(shown_rows(), decks_upto(16));
    type_count("3");
    EXPECT_EQ(shown_rows(), decks_upto(3));
}

// --- Saving --------------------------------------------------------------------------

struct TypedCountCase {
    const char* name;
    const char* typed;
    int saved;
};

void PrintTo(const TypedCountCase& c, std::ostream* os)
{
    *os << c.name;
}

class TypedCountTest : public SettingsTest, public ::testing::WithParamInterface<TypedCountCase> { };

TEST_P(TypedCountTest, IsLimitedAndSavesTheRowsShown)
{
    open(defaults());
    type_count(QString::fromLatin1(GetParam().typed));
    // Checked before Save is clicked: the limit already applies while typing. For "20" the
    // operator sees 16 rows, and the same 16 addresses are then saved.
    EXPECT_EQ(shown_rows(), decks_upto(GetParam().saved));
    click_save();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].num_decks, GetParam().saved);
    EXPECT_EQ(saved[0].deck_ips, default_ips(GetParam().saved));
}

// The count is typed and Save clicked with no arrow or Enter between them, so a number that was
// never stepped or confirmed has to count too.
INSTANTIATE_TEST_SUITE_P(Counts, TypedCountTest,
                         ::testing::Values(TypedCountCase{"TwentyIsSixteen", "20", 16},
                                           TypedCountCase{"ZeroIsOne", "0", 1},
                                           TypedCountCase{"NegativeIsOne", "-3", 1},
                                           TypedCountCase{"FiveUnsteppedIsFive", "5", 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, SaveWritesTheFileAppliesAndCloses)
{
    Config cfg = defaults();
    // The value is raw JSON text, quotes included. The configuration expected below has no extra
    // entry and the file text no "theme", so the window does not carry such entries into what it
    // saves.
    cfg.extra.push_back({"theme", R"("dark")"});
    open(cfg);
    type_into(entry(1), "  10.0.0.9\t ");
    click_save();

    const Config expected = config_of(2, {"10.0.0.9", "192.168.1.6"});
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0], expected);
    // Compares the whole text, which fixes the two-space indent, the order of the keys, the
    // missing final newline and the absence of keys for settings that are not set.
    EXPECT_EQ(read_file(config_path()),
              "{\n  \"num_decks\": 2,\n  \"deck_ips\": [\n    \"10.0.0.9\",\n    \"192.168.1.6\"\n  ]\n}");
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(wait_gone());
    EXPECT_FALSE(MessageBox::last_shown().has_value());
}

TEST_F(SettingsTest, UnchangedValuesAreSavedAndAppliedAgain)
{
    open(defaults());
    click_save();
    EXPECT_EQ(saved, std::vector<Config>{defaults()});
    EXPECT_EQ(applied, std::vector<Config>{defaults()});
}

TEST_F(SettingsTest, TheDefaultSaveWritesTheConfigurationInTheHomeFolder)
{
    // Must stay an ASSERT and come before the remove below. If the path pointed anywhere but the
    // temporary HOME, going on would delete and overwrite the user's own configuration.
    ASSERT_EQ(config_file_path(), g_home / ".spoolwise_config.json") << "HOME was read before the test set it";
    std::filesystem::remove(config_file_path());
    std::vector<Config> got;
    // Leaves out the close and save callbacks, so the window falls back to its built-in save,
    // which writes to config_file_path().
    window = new SettingsWindow(&root, defaults(), [&](const Config& c) { got.push_back(c); });
    type_into(entry(2), "10.0.0.2");
    click_save();
    EXPECT_EQ(read_file(config_file_path()),
              "{\n  \"num_decks\": 2,\n  \"deck_ips\": [\n    \"192.168.1.5\",\n    \"10.0.0.2\"\n  ]\n}");
    EXPECT_EQ(got.size(), 1u);
}

// A save that cannot reach the disk, however it fails: one case per way. Each works for root.
struct FailedSaveCase {
    const char* name;
    // Puts an obstacle at the temporary path that a save writes to before the real file is
    // replaced.
    std::function<void(const std::filesystem::path& temporary)> block;
    const char* reason;
};

void PrintTo(const FailedSaveCase& c, std::ostream* os)
{
    *os << c.name;
}

class FailedSaveTest : public SettingsTest, public ::testing::WithParamInterface<FailedSaveCase> { };

TEST_P(FailedSaveTest, SaysWhyAndKeepsTheOldFileAndWhatWasTyped)
{
    // The good file has to be written before block() runs, as the obstacle would make this save
    // fail as well.
    save_config_to(defaults(), config_path());
    std::filesystem::path temporary = config_path();
    // += appends to the file name itself and gives ".spoolwise_config.json.tmp"; /= would make a
    // path below the file. The suffix has to match the one save_config_to() uses, or the obstacle
    // blocks nothing.
    temporary += ".tmp";
    GetParam().block(temporary);
    open(defaults());
    type_into(entry(2), "10.0.0.42");
    click_save();

    ASSERT_TRUE(MessageBox::last_shown().has_value());
    EXPECT_EQ(MessageBox::last_shown()->kind, "error");
    EXPECT_EQ(MessageBox::last_shown()->title, "Settings not saved");
    EXPECT_TRUE(MessageBox::last_shown()->text.contains(QString::fromLatin1(GetParam().reason)))
        << MessageBox::last_shown()->text.toStdString();
    // The old contents survive because the failure strikes at the temporary file, before the real
    // one is touched.
    EXPECT_EQ(read_file(config_path()), serialize_config(defaults()));
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(closed, 0);
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(entry(2)->text(), "10.0.0.42");
    EXPECT_TRUE(has_log_context(home.log_text(), "save_config"));

    // Once the disk takes it, the same values go through.
    std::filesystem::remove(temporary);
    click_save();
    EXPECT_EQ(applied, std::vector<Config>{config_of(2, {"192.168.1.5", "10.0.0.42"})});
    EXPECT_EQ(load_config_from(config_path()), applied[0]);
}

INSTANTIATE_TEST_SUITE_P(Disks, FailedSaveTest,
                         ::testing::Values(FailedSaveCase{"DiskFull",
                                                          [](const std::filesystem::path& tmp) {
                                                              // Opening the temporary file follows the link to
                                                              // /dev/full, which can be opened but refuses every
                                                              // write with ENOSPC. Removing the path later deletes
                                                              // the link and not the device.
                                                              std::filesystem::create_symlink("/dev/full", tmp);
                                                          },
                                                          "No space left on device"},
                                           FailedSaveCase{"NoPlaceForTheNewFile",
                                                          [](const std::filesystem::path& tmp) {
                                                              // A directory cannot be opened for writing, which
                                                              // gives EISDIR. It stays empty, so the plain
                                                              // remove() in the test is enough to clear it.
                                                              std::filesystem::create_directory(tmp);
                                                          },
                                                          "Is a directory"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct EmptyCase {
    const char* name;
    int count;
    std::vector<std::pair<int, const char*>> edits; // deck, typed text
    const char* warning; // nullptr: the save goes through
};

void PrintTo(const EmptyCase& c, std::ostream* os)
{
    *os << c.name;
}

class EmptyAddressTest : public SettingsTest, public ::testing::WithParamInterface<EmptyCase> { };

TEST_P(EmptyAddressTest, WarnsAboutTheFirstEmptyOrBadAddressAndKeepsTheWindow)
{
    open(config_of(GetParam().count, default_ips(GetParam().count)));
    for (const auto& [deck, text] : GetParam().edits)
        type_into(entry(deck), QString::fromLatin1(text));
    click_save();

    if (!GetParam().warning) {
        EXPECT_EQ(saved.size(), 1u);
        EXPECT_FALSE(MessageBox::last_shown().has_value());
        return;
    }
    ASSERT_TRUE(MessageBox::last_shown().has_value());
    EXPECT_EQ(MessageBox::last_shown()->kind, "warning");
    EXPECT_EQ(MessageBox::last_shown()->title, "Invalid IP");
    EXPECT_EQ(MessageBox::last_shown()->text, QString::fromLatin1(GetParam().warning));
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(applied.empty());
    // This test has written no file beforehand, so a file at the path could only come from the
    // refused save.
    EXPECT_FALSE(std::filesystem::exists(config_path()));
    EXPECT_EQ(closed, 0);
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    // The texts must come back exactly as typed: three blanks stay three blanks, because trimming
    // is for the saved values and not for the fields of a refused save.
    for (const auto& [deck, text] : GetParam().edits)
        EXPECT_EQ(entry(deck)->text(), QString::fromLatin1(text));
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, EmptyAddressTest,
    ::testing::Values(EmptyCase{"BlanksOnly", 2, {{2, "   "}}, "Deck 2 IP address is empty."},
                      EmptyCase{"TwoEmptyNamesTheFirst", 4, {{4, ""}, {2, ""}}, "Deck 2 IP address is empty."},
                      EmptyCase{"FirstDeck", 1, {{1, ""}}, "Deck 1 IP address is empty."},
                      EmptyCase{"BeyondTheCountIsIgnored", 2, {{3, ""}}, nullptr},
                      EmptyCase{"DottedDigitsThatAreNoAddress",
                                2,
                                {{2, "127.0.0.300"}},
                                "Deck 2 address \"127.0.0.300\" is neither an IP address nor a host name."},
                      EmptyCase{"ASpaceInside",
                                1,
                                {{1, "192.168.1.5 0"}},
                                "Deck 1 address \"192.168.1.5 0\" is neither an IP address nor a host name."},
                      EmptyCase{"HostNameAndIpv6AreAddresses", 2, {{1, "deck1.studio.local"}, {2, "fe80::1"}}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, ACountFieldWithoutANumberDoesNothing)
{
    for (const char* typed : {"", "abc"}) {
        open(defaults());
        type_count(QString::fromLatin1(typed));
        click_save();
        EXPECT_TRUE(saved.empty()) << typed;
        EXPECT_TRUE(applied.empty()) << typed;
        EXPECT_FALSE(MessageBox::last_shown().has_value()) << typed;
        EXPECT_EQ(closed, 0) << typed;
        ASSERT_FALSE(window.isNull());
        EXPECT_TRUE(window->isVisible());
        // TearDown deletes only the latest window, so each round removes its own. Deleting must
        // not count as closing: the second round still expects closed to be 0.
        delete window.data();
    }
}

TEST_F(SettingsTest, TheCloseBoxDiscardsEverything)
{
    open(defaults());
    type_into(entry(1), "10.9.9.9");
    step(Qt::Key_Up);
    window->close();
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(applied.empty());
    EXPECT_FALSE(std::filesystem::exists(config_path()));
    // The close callback runs for a discarded window as well as for a saved one, so it says
    // nothing about whether settings changed.
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(wait_gone());
}

// --- Which deck follows which ----------------------------------------------------------

TEST_F(SettingsTest, EachRowShowsTheDeckItFollowsAndTheLinksAreSavedAsTheyWere)
{
    Config cfg = config_of(4, default_ips(4));
    // Maps follower to leader: decks 2 and 4 both follow deck 1. The loop below expects leader 1
    // for those two and no leader for the other fourteen boxes, hidden rows included.
    cfg.follows = {{2, 1}, {4, 1}};
    open(cfg);
    for (int deck = 1; deck <= MAX_DECKS; ++deck)
        EXPECT_EQ(follows(deck)->leader(), deck == 2 || deck == 4 ? std::optional<int>(1) : std::nullopt) << deck;
    EXPECT_EQ(follows(2)->currentText(), "Deck 1");
    EXPECT_EQ(follows(3)->currentText(), "none");
    EXPECT_TRUE(window->_ip_rows.at(1)->isAncestorOf(follows(2)));

    click_save();
    EXPECT_EQ(saved, std::vector<Config>{cfg});
    EXPECT_EQ(applied, saved);
    EXPECT_EQ(load_config_from(config_path()), cfg);
}

TEST_F(SettingsTest, TheListsOfferNoneAndTheOtherDecksWithinTheCount)
{
    open(config_of(3, default_ips(3)));
    // A deck is missing from its own list, so deck 2 gets none, 1 and 3. The steps below take the
    // count from 3 to 4 and then down to 2, and the lists must change with it while the window is
    // open.
    EXPECT_EQ(offered(2), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(offered(1), (std::vector<int>{0, 2, 3}));
    step(Qt::Key_Up);
    EXPECT_EQ(offered(2), (std::vector<int>{0, 1, 3, 4}));
    step(Qt::Key_Down);
    step(Qt::Key_Down);
    EXPECT_EQ(offered(1), (std::vector<int>{0, 2}));
}

struct FollowsCase {
    const char* name;
    int count;
    std::vector<std::pair<int, int>> picks; // deck, leader (0: none)
    std::map<int, int> saved; // when the save goes through
    const char* warning; // nullptr: the save goes through
};

void PrintTo(const FollowsCase& c, std::ostream* os)
{
    *os << c.name;
}

class FollowsSaveTest : public SettingsTest, public ::testing::WithParamInterface<FollowsCase> { };

TEST_P(FollowsSaveTest, SavesTheLinksOrRefusesAChain)
{
    const FollowsCase& c = GetParam();
    Config cfg = config_of(c.count, default_ips(c.count));
    // Every case starts with deck 2 following deck 1, and the picks are made on top of that. The
    // expected links and warnings make sense only with this link in mind.
    cfg.follows = {{2, 1}};
    open(cfg);
    for (const auto& [deck, leader] : c.picks)
        pick_leader(deck, leader);
    click_save();

    if (!c.warning) {
        EXPECT_FALSE(MessageBox::last_shown().has_value());
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].follows, c.saved);
        EXPECT_EQ(applied, saved);
        EXPECT_EQ(load_config_from(config_path()).follows, c.saved);
        return;
    }
    ASSERT_TRUE(MessageBox::last_shown().has_value());
    EXPECT_EQ(MessageBox::last_shown()->kind, "warning");
    EXPECT_EQ(MessageBox::last_shown()->title, "Invalid Follows");
    EXPECT_EQ(MessageBox::last_shown()->text, QString::fromLatin1(c.warning));
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(applied.empty());
    EXPECT_FALSE(std::filesystem::exists(config_path()));
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    // A refused save keeps the picks on screen for correction. A box without a leader gives an
    // empty optional, which value_or turns into the 0 used in the case table.
    for (const auto& [deck, leader] : c.picks)
        EXPECT_EQ(follows(deck)->leader().value_or(0), leader) << deck;
}

// A leader may not follow anyone. In ALeaderFollowing the pick 1 to 3 joins the starting link 2 to
// 1, so the warning is about Deck 2, whose leader now follows Deck 3, although deck 1 was edited.
// In AChainBeyondTheCount row 3 is outside the count of 2, so its link is dropped before chains
// are looked for.
INSTANTIATE_TEST_SUITE_P(
    Links, FollowsSaveTest,
    ::testing::Values(
        FollowsCase{"AnotherFollower", 3, {{3, 1}}, {{2, 1}, {3, 1}}, nullptr},
        FollowsCase{"TwoGroups", 4, {{4, 3}}, {{2, 1}, {4, 3}}, nullptr},
        FollowsCase{"Unlinked", 2, {{2, 0}}, {}, nullptr},
        FollowsCase{"FollowingAFollower", 3, {{3, 2}}, {}, "Deck 3 cannot follow Deck 2: Deck 2 follows Deck 1."},
        FollowsCase{"ALeaderFollowing", 3, {{1, 3}}, {}, "Deck 2 cannot follow Deck 1: Deck 1 follows Deck 3."},
        // Rows beyond the count are not saved, nor a link to a deck beyond it.
        FollowsCase{"AChainBeyondTheCount", 2, {{3, 2}}, {{2, 1}}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, ALinkToADeckSteppedAwayIsKeptInItsRowButNotSaved)
{
    Config cfg = config_of(4, default_ips(4));
    cfg.follows = {{3, 4}};
    open(cfg);
    // Takes the leader, deck 4, out of the count and back in. The box of deck 3 must keep its
    // choice while that item is hidden, or a step down and up would silently unlink the deck.
    step(Qt::Key_Down);
    step(Qt::Key_Up);
    EXPECT_EQ(follows(3)->leader(), 4);
    step(Qt::Key_Down);
    click_save();
    EXPECT_FALSE(MessageBox::last_shown().has_value());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].num_decks, 3);
    // With the count at 3 the link 3 to 4 would point at a deck that does not exist, so it is left
    // out without a warning.
    EXPECT_TRUE(saved[0].follows.empty());
}

// --- The HTTP API group ------------------------------------------------------------------

Config with_api_settings()
{
    Config cfg = defaults();
    cfg.api_bind = "127.0.0.1";
    cfg.api_allowed_hosts = std::vector<std::string>{"studio-pc.lan", "playout"};
    cfg.api_allowed_origins = std::vector<std::string>{"http://dashboard.local:8080"};
    // The ampersand is deliberate test data: Qt treats it as a shortcut marker in some widget
    // texts, so the key would show a character lost on the way through the field or the file.
    cfg.api_key = "s3cret&key";
    return cfg;
}

TEST_F(SettingsTest, TheHttpApiGroupShowsTheSettingsBelowTheAddresses)
{
    open(with_api_settings());
    auto* group = window->findChild<QGroupBox*>("api_group");
    ASSERT_TRUE(group);
    EXPECT_EQ(group->title(), "HTTP API");
    EXPECT_TRUE(group->isVisible());
    EXPECT_TRUE(window->_ip_scroll->widget()->isAncestorOf(group));
    EXPECT_EQ(window->size(), QSize(420, 520));
    EXPECT_EQ(window->_api_bind_entry->text(), "127.0.0.1");
    EXPECT_EQ(window->_api_hosts_entry->text(), "studio-pc.lan, playout");
    EXPECT_EQ(window->_api_origins_entry->text(), "http://dashboard.local:8080");
    EXPECT_EQ(window->_api_key_entry->text(), "s3cret&key");
    // Password mode masks only the display; text() still returns the real key, as the check above
    // shows.
    EXPECT_EQ(window->_api_key_entry->echoMode(), QLineEdit::Password);
    for (QLineEdit* entry :
         {window->_api_bind_entry, window->_api_hosts_entry, window->_api_origins_entry, window->_api_key_entry})
        EXPECT_TRUE(group->isAncestorOf(entry)) << entry->objectName().toStdString();
    const auto labels = group->findChildren<QLabel*>();
    // The count includes the api_note label. Plain text is required of each, since the default
    // format of QLabel guesses and would render text that looks like markup.
    EXPECT_EQ(labels.size(), 5);
    for (const QLabel* label : labels)
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    auto* note = group->findChild<QLabel*>("api_note");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->text().contains("next start"));
}

TEST_F(SettingsTest, SavingWritesWhatTheHttpApiFieldsHold)
{
    open(defaults());
    type_into(window->_api_bind_entry, " 127.0.0.1 ");
    // The list is split at commas, each part trimmed and empty parts dropped, so this yields
    // exactly "studio-pc.lan" and "playout".
    type_into(window->_api_hosts_entry, "studio-pc.lan,playout ,, ");
    type_into(window->_api_origins_entry, "http://dashboard.local:8080");
    type_into(window->_api_key_entry, "s3cret&key");
    click_save();

    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], with_api_settings());
    EXPECT_EQ(applied, saved);
    EXPECT_EQ(
        read_file(config_path()),
        "{\n  \"num_decks\": 2,\n  \"deck_ips\": [\n    \"192.168.1.5\",\n    \"192.168.1.6\"\n  ],\n"
        "  \"api_bind\": \"127.0.0.1\",\n  \"api_allowed_hosts\": [\n    \"studio-pc.lan\",\n    \"playout\"\n  ],\n"
        "  \"api_allowed_origins\": [\n    \"http://dashboard.local:8080\"\n  ],\n  \"api_key\": \"s3cret&key\"\n}");
}

TEST_F(SettingsTest, GenerateKeyFillsInANewKeyThatIsSavedAndCarriedByThePanelAddresses)
{
    open(with_api_settings());
    auto* generate = window->findChild<QPushButton*>("api_key_generate");
    ASSERT_TRUE(generate);
    EXPECT_EQ(generate->text(), "Generate key");
    // The first click has to replace the configured key, and the second has to give a different
    // one, which a fixed or cached key would not.
    QTest::mouseClick(generate, Qt::LeftButton);
    const QString first = window->_api_key_entry->text();
    QTest::mouseClick(generate, Qt::LeftButton);
    const QString key = window->_api_key_entry->text();
    EXPECT_NE(key, first);
    EXPECT_EQ(key.size(), 32);
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]+$").match(key).hasMatch()) << key.toStdString();
    // The field leaves Password mode so that the operator can read and copy a key nobody has seen
    // before.
    EXPECT_EQ(window->_api_key_entry->echoMode(), QLineEdit::Normal);
    click_save();

    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].api_key, key.toStdString());
    // Ties the saved key to the addresses shown elsewhere. Letters and digits need no escaping in
    // a URL, so the key can be searched for exactly as it is.
    ApiPlace place;
    place.key = *saved[0].api_key;
    const QString addresses = keys_text(2, place);
    EXPECT_TRUE(addresses.contains("play?deck=2&key=" + key)) << addresses.toStdString();
    EXPECT_TRUE(addresses.contains("status?key=" + key)) << addresses.toStdString();
}

TEST_F(SettingsTest, EmptiedHttpApiFieldsLeaveTheirSettingsOut)
{
    open(with_api_settings());
    // A single blank counts as empty. The result must equal defaults(), so the settings become
    // absent again and are not stored as empty strings or empty lists.
    for (QLineEdit* entry :
         {window->_api_bind_entry, window->_api_hosts_entry, window->_api_origins_entry, window->_api_key_entry})
        type_into(entry, " ");
    click_save();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], defaults());
    EXPECT_EQ(read_file(config_path()), serialize_config(defaults()));
}

TEST_F(SettingsTest, UnchangedHttpApiFieldsAreSavedAsTheyWere)
{
    open(with_api_settings());
    click_save();
    EXPECT_EQ(saved, std::vector<Config>{with_api_settings()});
}

// --- One window at a time, and its guides ---------------------------------------------

TEST_F(SettingsTest, TheUpdateAddressIsSavedOnlyWhenTheFileHadOne)
{
    Config cfg = defaults();
    cfg.update_url = "https://mirror.studio.lan/spoolwise/";
    open(cfg);
    click_save();
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].update_url, cfg.update_url);
    EXPECT_EQ(load_config_from(config_path()).update_url, cfg.update_url);

    // Only applied is cleared, because only its size is checked again. The second save goes to the
    // same path, where the file still holds an update address, so the check below also shows that
    // old file contents are not merged in.
    applied.clear();
    open(defaults());
    click_save();
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(read_file(config_path()).find("update_url"), std::string::npos);
}

TEST_F(SettingsTest, ShowOrRaiseKeepsOneWindowUntilItCloses)
{
    // A slot of its own stands in for the pointer a main window would keep; show_or_raise() uses
    // it to find a window that is already open.
    QPointer<SettingsWindow> slot;
    int applied_here = 0;
    auto on_save = [&](const Config&) { ++applied_here; };
    SettingsWindow* first = SettingsWindow::show_or_raise(slot, &root, defaults(), on_save);
    // A later configuration does not reach the open window.
    SettingsWindow* again = SettingsWindow::show_or_raise(slot, &root, config_of(5, default_ips(5)), on_save);
    EXPECT_EQ(again, first);
    EXPECT_EQ(first->_num_var->text(), "2");
    EXPECT_EQ(root.findChildren<SettingsWindow*>().size(), 1);

    // The closed window may still await deletion, so the slot need not be null yet. The next call
    // must nevertheless build a new window, here with 5 decks, and not raise the closing one.
    first->close();
    SettingsWindow* next = SettingsWindow::show_or_raise(slot, &root, config_of(5, default_ips(5)), on_save);
    EXPECT_NE(next, nullptr);
    EXPECT_EQ(next->_num_var->text(), "5");
    EXPECT_TRUE(QTest::qWaitFor([&] { return root.findChildren<SettingsWindow*>().size() == 1; }, 5000));
    // Hands the window to the fixture so that TearDown deletes it.
    window = next;
}

TEST_F(SettingsTest, EachGuidePressOpensAnotherGuideThatClosesWithTheWindow)
{
    open(defaults());
    QTest::mouseClick(window->guide_btn, Qt::LeftButton);
    QTest::mouseClick(window->guide_btn, Qt::LeftButton);
    std::vector<GuideWindow*> guides = window->guide_windows();
    ASSERT_EQ(guides.size(), 2u);
    EXPECT_NE(guides[0], guides[1]);
    // Closing can delete the guides, which would leave the raw pointers dangling. QPointer turns
    // null instead and can be tested afterwards.
    std::vector<QPointer<GuideWindow>> watched;
    for (GuideWindow* guide : guides) {
        EXPECT_TRUE(guide->isVisible());
        EXPECT_EQ(guide->parentWidget(), window.data());
        EXPECT_EQ(guide->text(), GETTING_STARTED);
        watched.emplace_back(guide);
    }

    window->close();
    // Right after close() a guide may be gone already or only hidden, and both are fine. Once the
    // window itself is destroyed, its child guides must be destroyed too.
    for (const auto& guide : watched)
        EXPECT_TRUE(guide.isNull() || guide->isHidden());
    EXPECT_TRUE(wait_gone());
    for (const auto& guide : watched)
        EXPECT_TRUE(guide.isNull());
}

} // namespace

namespace {

// Sharing: typed under each deck, checked on save, and the format switch the window does not
// show written back as the file had it.
TEST_F(SettingsTest, ShareAddressesAreSavedCheckedAndTheRestOfTheFileKept)
{
    Config cfg = defaults();
    // Keyed by deck number, so this entry belongs to deck 2 and appears at index 1 of the share
    // entries. The address typed for deck 1 must be added beside it and not replace it.
    cfg.deck_share = {{2, "127.0.0.1:9994"}};
    cfg.share_allow_format = true;
    open(cfg);
    EXPECT_EQ(window->_share_entries.at(1)->text(), "127.0.0.1:9994");
    type_into(window->_share_entries.at(0), QStringLiteral("0.0.0.0:9993"));
    type_into(window->_share_clients_entry, QStringLiteral("10.0.0.5, 10.0.0.6"));
    click_save();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].deck_share, (std::map<int, std::string>{{1, "0.0.0.0:9993"}, {2, "127.0.0.1:9994"}}));
    EXPECT_EQ(saved[0].share_allowed_clients, (std::vector<std::string>{"10.0.0.5", "10.0.0.6"}));
    EXPECT_EQ(saved[0].share_allow_format, true);
}

TEST_F(SettingsTest, AShareAddressThatCannotBeListenedOnIsRefused)
{
    struct Case {
        const char* deck1;
        const char* deck2;
        const char* warning;
    };
    // A share address needs a literal IP and a port: a bare port is refused, and so is a host
    // name, though a deck address may be one. In the third case each address is valid alone, but
    // two listeners cannot hold the same address and port.
    for (const Case& c : {Case{"9993", "", "Deck 1 \"Share as\" \"9993\" is not an IP address and port, such as 0.0.0.0:9993."},
                          Case{"studio:9993", "", "Deck 1 \"Share as\" \"studio:9993\" is not an IP address and port, such as 0.0.0.0:9993."},
                          Case{"0.0.0.0:9993", "0.0.0.0:9993", "Deck 1 and Deck 2 cannot both be shared on 0.0.0.0:9993."}}) {
        // Needed in each round, or the box from the previous case would still be there and hide a
        // save that raised no warning.
        MessageBox::reset_for_tests();
        open(defaults());
        type_into(window->_share_entries.at(0), QString::fromLatin1(c.deck1));
        type_into(window->_share_entries.at(1), QString::fromLatin1(c.deck2));
        click_save();
        ASSERT_TRUE(MessageBox::last_shown().has_value()) << c.deck1;
        EXPECT_EQ(MessageBox::last_shown()->title, "Invalid Share Address");
        EXPECT_EQ(MessageBox::last_shown()->text, QString::fromLatin1(c.warning));
        EXPECT_TRUE(saved.empty());
        delete window.data();
    }
}

} // namespace
