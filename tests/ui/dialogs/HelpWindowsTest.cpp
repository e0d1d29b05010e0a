/*
 * Checks three help windows: the shortcuts and API text, built by keys_text from a deck count and
 * the place the API listens at; a fixed getting-started guide; and the error log viewer. The log
 * viewer leaves reading and emptying to a worker, whose answer arrives through the event loop, so
 * a test opens the window, waits until it is no longer busy and then looks at it. The windows are
 * children of one root widget, and the log files belong to a temporary home.
 */
#include "core/ErrorLog.h"
#include "ui/dialogs/GuideWindow.h"
#include "ui/dialogs/KeysWindow.h"
#include "ui/dialogs/LogWindow.h"
#include "api/RequestRouting.h"
#include "FifoRelease.h"
#include "SimDeck.h"
#include "TempHome.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <string>

namespace {

// The whole text for two decks, compared character by character, so blanks, empty lines and the
// final newline all count. Each deck adds one shortcut line and ten addresses: play, stop, next,
// prev, two slots, three for the queue and its clock. The tests with an API key and those of the
// window reuse this text, so a change of wording in keys_text has to be made here and in the
// sixteen-deck text.
const QString KEYS_TWO_DECKS = QString::fromUtf8(R"EXPECTED(KEYBOARD SHORTCUTS  (window must be in focus)
──────────────────────────────────────────────
  Space / Enter         Play selected clip
  Escape                Stop
  ↑ / ↓                 Select clip up / down
  Page Up / Page Down   Cycle active deck
  F1                    Switch active deck to Deck 1
  F2                    Switch active deck to Deck 2
  Delete                Delete selected clip

HTTP API  (works minimized — perfect for StreamDeck)
──────────────────────────────────────────────
  Listening on 0.0.0.0:8089 (every interface).
  This computer:    http://localhost:8089/
  Other machines:   this computer's network address, port 8089
  Use HTTP Request action with method GET.

  /play?deck=N                play the selected clip
  /stop?deck=N                stop
  /next?deck=N                select the next clip
  /prev?deck=N                select the previous clip
  /slot?deck=N&slot=1         switch to slot 1 (or 2)
  /queue/play?deck=N          play the queue
  /queue/toggle?deck=N        queue mode on / off
  /queue/clear?deck=N         empty the queue
  /status                     every deck's state (JSON)
  /decks?deck=N               a deck's full state (JSON)
  /events?deck=N              changes as they happen (stream)
  /api?Function=Play&Input=N  vMix-style form of the above
  /                           every deck at a glance (web page)
  /clock?deck=N               a deck's countdown, full screen (web page)

  http://localhost:8089/play?deck=1
  http://localhost:8089/stop?deck=1
  http://localhost:8089/play?deck=2
  http://localhost:8089/stop?deck=2

  http://localhost:8089/next?deck=1
  http://localhost:8089/prev?deck=1
  http://localhost:8089/next?deck=2
  http://localhost:8089/prev?deck=2

  http://localhost:8089/slot?deck=1&slot=1
  http://localhost:8089/slot?deck=1&slot=2
  http://localhost:8089/slot?deck=2&slot=1
  http://localhost:8089/slot?deck=2&slot=2

  http://localhost:8089/queue/play?deck=1
  http://localhost:8089/queue/toggle?deck=1
  http://localhost:8089/queue/clear?deck=1
  http://localhost:8089/queue/play?deck=2
  http://localhost:8089/queue/toggle?deck=2
  http://localhost:8089/queue/clear?deck=2

  http://localhost:8089/status
  http://localhost:8089/decks
  http://localhost:8089/events
  http://localhost:8089/api?Function=Play&Input=1
──────────────────────────────────────────────

WEB PAGES  (any browser, nothing to install)
──────────────────────────────────────────────
  Every deck: clip, countdown, Play / Stop / Prev / Next.
  http://localhost:8089/

  Talent clock: a deck's countdown, full screen.
  (&show=elapsed: the time into the clip instead)
  http://localhost:8089/clock?deck=1
  http://localhost:8089/clock?deck=2
──────────────────────────────────────────────
)EXPECTED");

// Sixteen decks bring function keys of three characters, F10 to F16, which must not push their
// descriptions out of line. It is written out in full rather than built by a loop, so that a
// mistake in the grouping or order of the addresses cannot be repeated in the expected text.
const QString KEYS_SIXTEEN_DECKS = QString::fromUtf8(R"EXPECTED(KEYBOARD SHORTCUTS  (window must be in focus)
──────────────────────────────────────────────
  Space / Enter         Play selected clip
  Escape                Stop
  ↑ / ↓                 Select clip up / down
  Page Up / Page Down   Cycle active deck
  F1                    Switch active deck to Deck 1
  F2                    Switch active deck to Deck 2
  F3                    Switch active deck to Deck 3
  F4                    Switch active deck to Deck 4
  F5                    Switch active deck to Deck 5
  F6                    Switch active deck to Deck 6
  F7                    Switch active deck to Deck 7
  F8                    Switch active deck to Deck 8
  F9                    Switch active deck to Deck 9
  F10                   Switch active deck to Deck 10
  F11                   Switch active deck to Deck 11
  F12                   Switch active deck to Deck 12
  F13                   Switch active deck to Deck 13
  F14                   Switch active deck to Deck 14
  F15                   Switch active deck to Deck 15
  F16                   Switch active deck to Deck 16
  Delete                Delete selected clip

HTTP API  (works minimized — perfect for StreamDeck)
──────────────────────────────────────────────
  Listening on 0.0.0.0:8089 (every interface).
  This computer:    http://localhost:8089/
  Other machines:   this computer's network address, port 8089
  Use HTTP Request action with method GET.

  /play?deck=N                play the selected clip
  /stop?deck=N                stop
  /next?deck=N                select the next clip
  /prev?deck=N                select the previous clip
  /slot?deck=N&slot=1         switch to slot 1 (or 2)
  /queue/play?deck=N          play the queue
  /queue/toggle?deck=N        queue mode on / off
  /queue/clear?deck=N         empty the queue
  /status                     every deck's state (JSON)
  /decks?deck=N               a deck's full state (JSON)
  /events?deck=N              changes as they happen (stream)
  /api?Function=Play&Input=N  vMix-style form of the above
  /                           every deck at a glance (web page)
  /clock?deck=N               a deck's countdown, full screen (web page)

  http://localhost:8089/play?deck=1
  http://localhost:8089/stop?deck=1
  http://localhost:8089/play?deck=2
  http://localhost:8089/stop?deck=2
  http://localhost:8089/play?deck=3
  http://localhost:8089/stop?deck=3
  http://localhost:8089/play?deck=4
  http://localhost:8089/stop?deck=4
  http://localhost:8089/play?deck=5
  http://localhost:8089/stop?deck=5
  http://localhost:8089/play?deck=6
  http://localhost:8089/stop?deck=6
  http://localhost:8089/play?deck=7
  http://localhost:8089/stop?deck=7
  http://localhost:8089/play?deck=8
  http://localhost:8089/stop?deck=8
  http://localhost:8089/play?deck=9
  http://localhost:8089/stop?deck=9
  http://localhost:8089/play?deck=10
  http://localhost:8089/stop?deck=10
  http://localhost:8089/play?deck=11
  http://localhost:8089/stop?deck=11
  http://localhost:8089/play?deck=12
  http://localhost:8089/stop?deck=12
  http://localhost:8089/play?deck=13
  http://localhost:8089/stop?deck=13
  http://localhost:8089/play?deck=14
  http://localhost:8089/stop?deck=14
  http://localhost:8089/play?deck=15
  http://localhost:8089/stop?deck=15
  http://localhost:8089/play?deck=16
  http://localhost:8089/stop?deck=16

  http://localhost:8089/next?deck=1
  http://localhost:8089/prev?deck=1
  http://localhost:8089/next?deck=2
  http://localhost:8089/prev?deck=2
  http://localhost:8089/next?deck=3
  http://localhost:8089/prev?deck=3
  http://localhost:8089/next?deck=4
  http://localhost:8089/prev?deck=4
  http://localhost:8089/next?deck=5
  http://localhost:8089/prev?deck=5
  http://localhost:8089/next?deck=6
  http://localhost:8089/prev?deck=6
  http://localhost:8089/next?deck=7
  http://localhost:8089/prev?deck=7
  http://localhost:8089/next?deck=8
  http://localhost:8089/prev?deck=8
  http://localhost:8089/next?deck=9
  http://localhost:8089/prev?deck=9
  http://localhost:8089/next?deck=10
  http://localhost:8089/prev?deck=10
  http://localhost:8089/next?deck=11
  http://localhost:8089/prev?deck=11
  http://localhost:8089/next?deck=12
  http://localhost:8089/prev?deck=12
  http://localhost:8089/next?deck=13
  http://localhost:8089/prev?deck=13
  http://localhost:8089/next?deck=14
  http://localhost:8089/prev?deck=14
  http://localhost:8089/next?deck=15
  http://localhost:8089/prev?deck=15
  http://localhost:8089/next?deck=16
  http://localhost:8089/prev?deck=16

  http://localhost:8089/slot?deck=1&slot=1
  http://localhost:8089/slot?deck=1&slot=2
  http://localhost:8089/slot?deck=2&slot=1
  http://localhost:8089/slot?deck=2&slot=2
  http://localhost:8089/slot?deck=3&slot=1
  http://localhost:8089/slot?deck=3&slot=2
  http://localhost:8089/slot?deck=4&slot=1
  http://localhost:8089/slot?deck=4&slot=2
  http://localhost:8089/slot?deck=5&slot=1
  http://localhost:8089/slot?deck=5&slot=2
  http://localhost:8089/slot?deck=6&slot=1
  http://localhost:8089/slot?deck=6&slot=2
  http://localhost:8089/slot?deck=7&slot=1
  http://localhost:8089/slot?deck=7&slot=2
  http://localhost:8089/slot?deck=8&slot=1
  http://localhost:8089/slot?deck=8&slot=2
  http://localhost:8089/slot?deck=9&slot=1
  http://localhost:8089/slot?deck=9&slot=2
  http://localhost:8089/slot?deck=10&slot=1
  http://localhost:8089/slot?deck=10&slot=2
  http://localhost:8089/slot?deck=11&slot=1
  http://localhost:8089/slot?deck=11&slot=2
  http://localhost:8089/slot?deck=12&slot=1
  http://localhost:8089/slot?deck=12&slot=2
  http://localhost:8089/slot?deck=13&slot=1
  http://localhost:8089/slot?deck=13&slot=2
  http://localhost:8089/slot?deck=14&slot=1
  http://localhost:8089/slot?deck=14&slot=2
  http://localhost:8089/slot?deck=15&slot=1
  http://localhost:8089/slot?deck=15&slot=2
  http://localhost:8089/slot?deck=16&slot=1
  http://localhost:8089/slot?deck=16&slot=2

  http://localhost:8089/queue/play?deck=1
  http://localhost:8089/queue/toggle?deck=1
  http://localhost:8089/queue/clear?deck=1
  http://localhost:8089/queue/play?deck=2
  http://localhost:8089/queue/toggle?deck=2
  http://localhost:8089/queue/clear?deck=2
  http://localhost:8089/queue/play?deck=3
  http://localhost:8089/queue/toggle?deck=3
  http://localhost:8089/queue/clear?deck=3
  http://localhost:8089/queue/play?deck=4
  http://localhost:8089/queue/toggle?deck=4
  http://localhost:8089/queue/clear?deck=4
  http://localhost:8089/queue/play?deck=5
  http://localhost:8089/queue/toggle?deck=5
  http://localhost:8089/queue/clear?deck=5
  http://localhost:8089/queue/play?deck=6
  http://localhost:8089/queue/toggle?deck=6
  http://localhost:8089/queue/clear?deck=6
  http://localhost:8089/queue/play?deck=7
  http://localhost:8089/queue/toggle?deck=7
  http://localhost:8089/queue/clear?deck=7
  http://localhost:8089/queue/play?deck=8
  http://localhost:8089/queue/toggle?deck=8
  http://localhost:8089/queue/clear?deck=8
  http://localhost:8089/queue/play?deck=9
  http://localhost:8089/queue/toggle?deck=9
  http://localhost:8089/queue/clear?deck=9
  http://localhost:8089/queue/play?deck=10
  http://localhost:8089/queue/toggle?deck=10
  http://localhost:8089/queue/clear?deck=10
  http://localhost:8089/queue/play?deck=11
  http://localhost:8089/queue/toggle?deck=11
  http://localhost:8089/queue/clear?deck=11
  http://localhost:8089/queue/play?deck=12
  http://localhost:8089/queue/toggle?deck=12
  http://localhost:8089/queue/clear?deck=12
  http://localhost:8089/queue/play?deck=13
  http://localhost:8089/queue/toggle?deck=13
  http://localhost:8089/queue/clear?deck=13
  http://localhost:8089/queue/play?deck=14
  http://localhost:8089/queue/toggle?deck=14
  http://localhost:8089/queue/clear?deck=14
  http://localhost:8089/queue/play?deck=15
  http://localhost:8089/queue/toggle?deck=15
  http://localhost:8089/queue/clear?deck=15
  http://localhost:8089/queue/play?deck=16
  http://localhost:8089/queue/toggle?deck=16
  http://localhost:8089/queue/clear?deck=16

  http://localhost:8089/status
  http://localhost:8089/decks
  http://localhost:8089/events
  http://localhost:8089/api?Function=Play&Input=1
──────────────────────────────────────────────

WEB PAGES  (any browser, nothing to install)
──────────────────────────────────────────────
  Every deck: clip, countdown, Play / Stop / Prev / Next.
  http://localhost:8089/

  Talent clock: a deck's countdown, full screen.
  (&show=elapsed: the time into the clip instead)
  http://localhost:8089/clock?deck=1
  http://localhost:8089/clock?deck=2
  http://localhost:8089/clock?deck=3
  http://localhost:8089/clock?deck=4
  http://localhost:8089/clock?deck=5
  http://localhost:8089/clock?deck=6
  http://localhost:8089/clock?deck=7
  http://localhost:8089/clock?deck=8
  http://localhost:8089/clock?deck=9
  http://localhost:8089/clock?deck=10
  http://localhost:8089/clock?deck=11
  http://localhost:8089/clock?deck=12
  http://localhost:8089/clock?deck=13
  http://localhost:8089/clock?deck=14
  http://localhost:8089/clock?deck=15
  http://localhost:8089/clock?deck=16
──────────────────────────────────────────────
)EXPECTED");

// Takes no deck count, port or address, so one constant covers it. The window must show it
// unchanged; wrapping happens only in the view and adds no newlines to the text.
const QString GUIDE = QString::fromUtf8(R"EXPECTED(GETTING STARTED
──────────────────────────────────────────────────────────────
1. Enable network control on your HyperDeck:
   Setup Menu → Remote → Network → Enabled

2. Note the HyperDeck's IP address:
   Setup Menu → Network → IP Address

3. In Spoolwise click ⚙ Settings and enter
   the IP addresses for each deck.

4. Spoolwise connects on port 9993 (TCP).
   Make sure your firewall allows this.

5. FTP upload uses port 21.
   Enable FTP on HyperDeck:
   Setup Menu → Network → FTP Server → Enabled
──────────────────────────────────────────────────────────────
)EXPECTED");

// Where a line's description starts: after the key name and the blanks that follow it.
int description_column(const QString& line)
{
    // Skips the two blanks of indent. The key name ends at the first blank, so this works for
    // one-word keys such as F10 or Delete; for "Space / Enter" it would stop at the slash. An
    // empty line gives 2, which makes a missing shortcut fail the comparison with 24.
    int i = 2;
    while (i < line.size() && line[i] != ' ')
        ++i;
    while (i < line.size() && line[i] == ' ')
        ++i;
    return i;
}

// Gives the first line that matches, or an empty string. Callers end the start with a blank, so
// that a key is matched whole: "  F1" without one would also fit F10.
QString line_starting(const QString& text, const QString& start)
{
    for (const QString& line : text.split('\n'))
        if (line.startsWith(start))
            return line;
    return {};
}

class HelpWindowsTest : public ::testing::Test {
protected:
    void SetUp() override { root.show(); }

    // Waits until the window's worker has answered: the log is read and emptied there.
    static bool settled(LogWindow* log)
    {
        // The wait has to keep the event loop running, because that is how the worker's answer
        // reaches the window. It gives false if the answer does not come in time.
        return qt_wait_until([log] { return !log->busy(); });
    }
    LogWindow* open_log(std::uintmax_t shown_bytes = LOG_VIEW_BYTES)
    {
        auto* log = new LogWindow(&root, shown_bytes);
        // EXPECT and not ASSERT: a failed ASSERT returns without a value, which a function that
        // returns the window cannot do.
        EXPECT_TRUE(settled(log));
        return log;
    }

    // Declared before the root widget and so destroyed after it: the windows go first, while the
    // folder that holds their log is still there.
    TempHome home;
    QWidget root;
};

// --- Shortcuts and API ----------------------------------------------------------------

TEST(KeysText, TwoDecks)
{
    EXPECT_EQ(keys_text(2), KEYS_TWO_DECKS);
}

TEST(KeysText, SixteenDecks)
{
    EXPECT_EQ(keys_text(16), KEYS_SIXTEEN_DECKS);
}

// The column is 24 whatever the key's length: two blanks of indent, then "F9" and 20 blanks, "F10"
// and 19, or "Delete" and 16.
TEST(KeysText, EveryShortcutDescriptionStartsInOneColumn)
{
    const QString text = keys_text(16);
    EXPECT_EQ(description_column(line_starting(text, "  F9 ")), 24);
    EXPECT_EQ(description_column(line_starting(text, "  F10 ")), 24);
    EXPECT_EQ(description_column(line_starting(text, "  Delete ")), 24);
}

TEST(KeysText, UsesTheGivenPort)
{
    ApiPlace place;
    place.port = 9000;
    const QString text = keys_text(1, place);
    EXPECT_TRUE(text.contains("  http://localhost:9000/play?deck=1\n"));
    EXPECT_TRUE(text.contains("  http://localhost:9000/status\n"));
    // The port appears in the listening line, the notes and every address; one place left at the
    // default would be found here.
    EXPECT_FALSE(text.contains("8089"));
}

struct PlaceCase {
    const char* name;
    ApiPlace place;
    std::vector<QString> lines; // each a whole line of the text
    // Includes the two blanks of indent, so it can be compared with the start of a line as it
    // stands.
    QString base; // what every deck's address starts with
};
// GoogleTest finds this by the parameter's type and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const PlaceCase& c, std::ostream* out)
{
    *out << c.name;
}

class KeysPlace : public testing::TestWithParam<PlaceCase> { };

// Checks in both directions: the expected lines and addresses are there, and no address to paste
// starts with anything but the base. The second part catches an address that names localhost when
// the server listens on one network interface only.
TEST_P(KeysPlace, SaysWhereTheApiListensAndHowToReachIt)
{
    const PlaceCase& c = GetParam();
    const QStringList lines = keys_text(2, c.place).split('\n');
    for (const QString& line : c.lines)
        EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n" << lines.join('\n').toStdString();
    // Used for the deck 2 and status addresses, whose ends may vary: with a key set, a query
    // follows.
    const auto has_line_starting = [&](const QString& start) {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(start); });
    };
    EXPECT_TRUE(has_line_starting(c.base + "play?deck=2")) << lines.join('\n').toStdString();
    EXPECT_TRUE(has_line_starting(c.base + "status")) << lines.join('\n').toStdString();
    // Every address to paste reaches the server where it listens.
    for (const QString& line : lines) {
        if (line.startsWith("  http://")) {
            EXPECT_TRUE(line.startsWith(c.base)) << line.toStdString();
        }
        EXPECT_FALSE(line.contains("SAME machine")) << line.toStdString();
    }
}

// A server on every interface is reached as localhost from this computer and by each known network
// address from others; with none known, a sentence stands in for them. An IPv6 address is put in
// brackets, as its own colons would run into the port. On loopback the known network address must
// not be offered, since it would not answer. On a single interface, localhost would not answer, so
// the base is that interface's address. A key goes at the end of an address and leaves the base as
// it is.
INSTANTIATE_TEST_SUITE_P(
    Binds, KeysPlace,
    testing::Values(PlaceCase{"every_interface",
                              ApiPlace{"0.0.0.0", 8089, "", {"192.168.1.20", "10.0.0.7"}},
                              {"  Listening on 0.0.0.0:8089 (every interface).",
                               "  This computer:    http://localhost:8089/",
                               "  Other machines:   http://192.168.1.20:8089/",
                               "  Other machines:   http://10.0.0.7:8089/"},
                              "  http://localhost:8089/"},
                    PlaceCase{"every_interface_address_unknown",
                              ApiPlace{"0.0.0.0", 8089, "", {}},
                              {"  Other machines:   this computer's network address, port 8089"},
                              "  http://localhost:8089/"},
                    PlaceCase{"every_ipv6_interface",
                              ApiPlace{"::", 8090, "", {"192.168.1.20"}},
                              {"  Listening on [::]:8090 (every interface).",
                               "  Other machines:   http://192.168.1.20:8090/"},
                              "  http://localhost:8090/"},
                    PlaceCase{"this_computer_only",
                              ApiPlace{"127.0.0.1", 9000, "", {"192.168.1.20"}},
                              {"  Listening on 127.0.0.1:9000: this computer only.",
                               "  Other machines cannot reach it (Settings: API, Listen on)."},
                              "  http://127.0.0.1:9000/"},
                    PlaceCase{"one_interface",
                              ApiPlace{"192.168.1.20", 8089, "", {"192.168.1.20", "10.0.0.7"}},
                              {"  Listening on 192.168.1.20:8089 only.",
                               "  This computer and other machines: http://192.168.1.20:8089/"},
                              "  http://192.168.1.20:8089/"},
                    PlaceCase{"with_a_key",
                              ApiPlace{"0.0.0.0", 8089, "k", {"192.168.1.20"}},
                              {"  An API key is set: every address below carries it."},
                              "  http://localhost:8089/"}),
    [](const testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

// Takes the server's own endpoint list as the measure, so an endpoint added there without a row
// and an address in the help text fails here.
TEST(KeysText, ListsEveryEndpointTheServerAnswersInAlignedColumns)
{
    const QStringList lines = keys_text(2).split('\n');
    // Negative until the first row has set the column that the other rows are held to.
    int column = -1;
    for (const ApiEndpoint& endpoint : api_endpoints()) {
        const QString path = QString::fromUtf8(endpoint.path.data(), qsizetype(endpoint.path.size()));
        const QString query = QString::fromUtf8(endpoint.query.data(), qsizetype(endpoint.query.size()));
        const QString what = QString::fromUtf8(endpoint.what.data(), qsizetype(endpoint.what.size()));
        // The blank at the end makes the match whole. Without it the row for the path "/" would be
        // found at the first line that shows any path.
        const QString shown = "  " + path + (query.isEmpty() ? QString() : "?" + query) + " ";
        const auto row = std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(shown); });
        // Ends the test when there is no row, because the iterator is dereferenced below.
        ASSERT_NE(row, lines.end()) << "no table row for " << path.toStdString();
        // At least two blanks must part the description from the path. The longest row, the
        // vMix-style one, has exactly two.
        EXPECT_TRUE(row->endsWith("  " + what)) << row->toStdString();
        if (column < 0)
            column = int(row->size() - what.size());
        // The description ends the line, so the line's length less the description's is the column
        // it starts in: for play, 2 of indent, 12 of path and query and 16 blanks make 30.
        EXPECT_EQ(row->size() - what.size(), column) << "misaligned: " << row->toStdString();
        // And an address to paste for it.
        const QString address = "  http://localhost:8089" + path;
        // Either the address alone or the address with a query. A plain prefix test would let the
        // path "/" pass on any other address.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& l) {
            return l == address || l.startsWith(address + "?");
        })) << "no address for " << path.toStdString();
    }
}

// The key holds the characters that would spoil a query if left as they are: "&" would end the
// value, a blank would end the address, and "+" can be read as a blank. They become %26, %20 and
// %2B.
TEST(KeysText, WithAKeyEveryAddressCarriesItEncoded)
{
    const QString key = QStringLiteral("a&b c+d");
    const QString encoded = QStringLiteral("a%26b%20c%2Bd");
    ApiPlace place;
    place.key = key.toStdString();
    const QString text = keys_text(2, place);
    QStringList addresses;
    for (const QString& line : text.split('\n'))
        if (line.startsWith("  http://"))
            addresses << line;
    // Ten addresses for each of two decks and five that name no deck: status, decks, events, the
    // vMix-style call and the page of all decks. The exact count also keeps the loop below from
    // passing on an empty list.
    ASSERT_EQ(addresses.size(), 25);
    EXPECT_TRUE(addresses.contains("  http://localhost:8089/play?deck=1&key=" + encoded));
    EXPECT_TRUE(addresses.contains("  http://localhost:8089/slot?deck=2&slot=2&key=" + encoded));
    EXPECT_TRUE(addresses.contains("  http://localhost:8089/status?key=" + encoded));
    // The key is the last parameter, whether it follows others after "&" or stands alone after
    // "?".
    for (const QString& address : addresses)
        EXPECT_TRUE(address.endsWith("key=" + encoded)) << address.toStdString();
    // Everything else reads as without a key, but for the line that says one is set.
    QString without = text;
    // Both forms are taken out, as the key opens the query where an address had none. What is left
    // must equal the text without a key, which shows that setting one changes nothing else.
    without.remove("&key=" + encoded).remove("?key=" + encoded);
    without.remove("  An API key is set: every address below carries it.\n");
    EXPECT_EQ(without, KEYS_TWO_DECKS);
}

// The window has a parent, which owns it, and must still be a window of its own rather than a
// widget drawn inside that parent. Equal minimum and maximum sizes are what fix its size.
TEST_F(HelpWindowsTest, KeysWindowShowsTheTextReadOnly)
{
    auto* keys = new KeysWindow(&root, 2);
    EXPECT_EQ(keys->windowTitle(), "Shortcuts & API");
    EXPECT_EQ(keys->size(), QSize(500, 480));
    EXPECT_EQ(keys->minimumSize(), keys->maximumSize()); // not resizable
    EXPECT_TRUE(keys->isVisible());
    EXPECT_TRUE(keys->isWindow());
    EXPECT_TRUE(keys->text_box()->isReadOnly());
    EXPECT_EQ(keys->text(), KEYS_TWO_DECKS);
}

// The pointer kept by the caller decides: while its window is open, that window comes back as it
// is and the new deck count is ignored. The count of children shows that no second window was made
// and hidden.
TEST_F(HelpWindowsTest, AnOpenKeysWindowIsRaisedWithItsOldText)
{
    QPointer<KeysWindow> slot;
    KeysWindow* first = KeysWindow::show_or_raise(slot, &root, 2);
    // The deck count changes in the settings meanwhile.
    KeysWindow* again = KeysWindow::show_or_raise(slot, &root, 16);
    EXPECT_EQ(again, first);
    EXPECT_EQ(first->text(), KEYS_TWO_DECKS);
    EXPECT_EQ(root.findChildren<KeysWindow*>().size(), 1);

    // A second guarded pointer is needed to watch the old window go, because the next call makes
    // the first one point to the new window.
    QPointer<KeysWindow> closed = first;
    first->close();
    // The closed window may still exist at this point, as its destruction is only waited for
    // below. It must not be handed out again even so, and the new window has the text for the new
    // deck count.
    KeysWindow* next = KeysWindow::show_or_raise(slot, &root, 16);
    EXPECT_NE(next, first);
    EXPECT_EQ(next->text(), KEYS_SIXTEEN_DECKS);
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed.isNull(); }, 5000)); // the frame's close destroys it
}

// --- Getting started ------------------------------------------------------------------

TEST_F(HelpWindowsTest, GuideShowsTheFixedTextWrappedAtWords)
{
    auto* guide = new GuideWindow(&root);
    EXPECT_EQ(guide->text(), GUIDE);
    EXPECT_EQ(guide->windowTitle(), "Getting Started");
    EXPECT_EQ(guide->size(), QSize(560, 360));
    // A minimum narrower than the opening width is what lets this window shrink, unlike the
    // shortcuts window; the text then wraps again to the new width.
    EXPECT_LT(guide->minimumSize().width(), 560); // resizable
    EXPECT_TRUE(guide->text_box()->isReadOnly());
    EXPECT_EQ(guide->text_box()->wordWrapMode(), QTextOption::WordWrap);
    EXPECT_EQ(guide->text_box()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

// --- Error log ------------------------------------------------------------------------

TEST_F(HelpWindowsTest, LogWindowWithoutAFileSaysSoAndClearCreatesAnEmptyOne)
{
    // The temporary home starts without a log, and this test depends on it: a missing file and an
    // empty one are shown differently.
    ASSERT_FALSE(std::filesystem::exists(home.log_path()));
    auto* log = open_log();
    EXPECT_EQ(log->windowTitle(), "Error Log");
    EXPECT_EQ(log->size(), QSize(600, 400));
    EXPECT_EQ(log->text(), "No errors logged yet.");
    EXPECT_TRUE(log->text_box()->isReadOnly());

    // Clearing is worth something even without a file: it leaves an empty one behind. The work is
    // done by the worker, so the file may be looked at only after the wait.
    QTest::mouseClick(log->clear_btn, Qt::LeftButton);
    ASSERT_TRUE(settled(log));
    ASSERT_TRUE(std::filesystem::exists(home.log_path()));
    EXPECT_EQ(std::filesystem::file_size(home.log_path()), 0u);
    EXPECT_EQ(log->text(), "Log cleared.");
    EXPECT_TRUE(log->text_box()->isReadOnly());
}

// The entry has accents, a dash and quotation marks outside ASCII, so it reads back correctly only
// if it is written and shown as UTF-8.
TEST_F(HelpWindowsTest, LogWindowShowsTheFileAsItWas)
{
    log_error("connect Deck 1", "Connection refused — «Café» clip");
    // Read before the window opens, so that it can be compared again after a later entry has been
    // added to the file.
    const std::string logged = home.log_text();
    auto* log = open_log();
    EXPECT_EQ(log->text(), QString::fromStdString(logged));
    EXPECT_TRUE(log->text().contains("«Café»"));

    log_error("later", "not shown until the window is opened again");
    EXPECT_EQ(log->text(), QString::fromStdString(logged));
}

// A file with nothing in it gives no text at all; the sentence about no errors is kept for a log
// that does not exist.
TEST_F(HelpWindowsTest, AnEmptyLogFileGivesAnEmptyBox)
{
    write_file(home.log_path(), "");
    auto* log = open_log();
    EXPECT_EQ(log->text(), "");
}

TEST_F(HelpWindowsTest, ClearEmptiesAFileWithEntries)
{
    log_error("connect Deck 2", "timed out");
    auto* log = open_log();
    // Called directly here, where other tests click the button.
    log->_clear_log();
    ASSERT_TRUE(settled(log));
    EXPECT_EQ(home.log_text(), "");
    EXPECT_EQ(log->text(), "Log cleared.");
}

// Raising must not read the file again: the text stays as first shown although the log has grown.
// Only closing the window and opening another brings in the second entry.
TEST_F(HelpWindowsTest, AnOpenLogWindowIsRaisedWithoutRereadingTheFile)
{
    log_error("first", "one");
    QPointer<LogWindow> slot;
    LogWindow* first = LogWindow::show_or_raise(slot, &root);
    // The text is compared later, so it has to be taken after the worker has answered and not
    // while the box is still empty.
    ASSERT_TRUE(settled(first));
    const QString shown = first->text();
    log_error("second", "two");
    EXPECT_EQ(LogWindow::show_or_raise(slot, &root), first);
    EXPECT_EQ(first->text(), shown);

    first->close();
    LogWindow* next = LogWindow::show_or_raise(slot, &root);
    ASSERT_TRUE(settled(next));
    EXPECT_NE(next, first);
    EXPECT_EQ(next->text(), QString::fromStdString(home.log_text()));
    EXPECT_TRUE(next->text().contains("second"));
}

TEST_F(HelpWindowsTest, ALargeLogShowsItsNewestWholeEntriesAndSaysWhereTheRestIs)
{
    // Entries of about 2 KB up to 3 MB: a window that shows 1 MiB cuts inside one.
    for (int i = 0; i < 1500; ++i)
        log_error("entry " + std::to_string(i), std::string(2000, 'q'));
    // Stands for a log that was rotated earlier, so that the note has two files to name.
    write_file(home.previous_log_path(), "\n[2026-12-01 10:00:00] older\nException: rotated away\n");
    const std::string whole = home.log_text();

    auto* log = open_log();
    const std::string shown = log->text().toStdString();
    // Both sizes are in bytes of UTF-8, which is how the limit is counted.
    EXPECT_LE(shown.size(), LOG_VIEW_BYTES);
    // An entry here takes at most 2046 bytes: 34 for the line with time and title and its breaks,
    // 11 for "Exception: ", 2000 letters and a newline. Dropping the one that was cut into may
    // therefore cost no more than that.
    EXPECT_GT(shown.size(), LOG_VIEW_BYTES - 2100);
    EXPECT_TRUE(whole.ends_with(shown));
    // Each entry opens with an empty line and its time in brackets, so this start shows that the
    // text begins at an entry and not in the middle of one.
    EXPECT_TRUE(shown.starts_with("\n[")) << shown.substr(0, 80);
    EXPECT_TRUE(shown.ends_with("] entry 1499\nException: " + std::string(2000, 'q') + "\n"));
    ASSERT_TRUE(log->note->isVisible());
    // As plain text, a path that holds characters such as "<" or "&" is shown as it is and not
    // taken for markup.
    EXPECT_EQ(log->note->textFormat(), Qt::PlainText);
    EXPECT_TRUE(log->note->text().contains(QString::fromStdString(home.log_path().string())));
    EXPECT_TRUE(log->note->text().contains(QString::fromStdString(home.previous_log_path().string())));

    // Clearing empties both files, and the note goes with the entries.
    QTest::mouseClick(log->clear_btn, Qt::LeftButton);
    ASSERT_TRUE(settled(log));
    EXPECT_EQ(log->text(), "Log cleared.");
    EXPECT_EQ(home.log_text(), "");
    // The previous log is removed altogether, so there is nothing left for the note to point at.
    EXPECT_FALSE(std::filesystem::exists(home.previous_log_path()));
    EXPECT_FALSE(log->note->isVisible());
}

TEST_F(HelpWindowsTest, ASmallLogSaysNothingOfEarlierEntries)
{
    log_error("connect Deck 1", "refused");
    auto* log = open_log();
    EXPECT_EQ(log->text(), QString::fromStdString(home.log_text()));
    EXPECT_FALSE(log->note->isVisible());
}

// There is a previous log but no current one. The sentence about no errors would be untrue then,
// so the box stays empty and the note alone says where the entries are.
TEST_F(HelpWindowsTest, RightAfterARotationTheWindowPointsAtThePreviousLog)
{
    write_file(home.previous_log_path(), "\n[2026-12-01 10:00:00] older\nException: rotated away\n");
    auto* log = open_log();
    EXPECT_EQ(log->text(), "");
    ASSERT_TRUE(log->note->isVisible());
    EXPECT_EQ(
        log->note->text(),
        QStringLiteral("Earlier entries are in %1.").arg(QString::fromStdString(home.previous_log_path().string())));
}

TEST_F(HelpWindowsTest, TheWindowOpensAtTheNewestEntry)
{
    // Long wrapped lines and more than the window shows: the box lays out a lot of text.
    for (int i = 0; i < 600; ++i)
        log_error("entry " + std::to_string(i), std::string(2000, 'q'));
    // 600 entries of about 2 KB are some 1.2 MB, more than the window shows, so this also covers a
    // log that had to be cut.
    auto* log = open_log();
    QPlainTextEdit* box = log->text_box();
    QScrollBar* bar = box->verticalScrollBar();
    // With nothing to scroll, value and maximum would both be 0 and the check below would pass
    // without proving anything.
    ASSERT_GT(bar->maximum(), 0) << "the log fits the box: nothing to scroll";
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(box->textCursor().atEnd());
    // The scroll bar alone does not show that the last line can be seen once long lines are
    // wrapped, so the place of the cursor is checked too. Both rectangles are in viewport
    // coordinates.
    EXPECT_TRUE(box->viewport()->rect().contains(box->cursorRect())) << "the end of the log is out of sight";
}

// Something that is not a regular file where the log should be. Opening a FIFO for reading
// waits for a writer, so a window that opened it would never hear back from its worker.
struct LogInTheWayCase {
    const char* name;
    std::function<void(const std::filesystem::path& log)> place;
    // What the path must still be after the clear; it also tells the fixture whether a worker
    // could be stuck there.
    std::filesystem::file_type kind;
    friend void PrintTo(const LogInTheWayCase& c, std::ostream* os) { *os << c.name; }
};

class LogInTheWayTest : public HelpWindowsTest, public ::testing::WithParamInterface<LogInTheWayCase> {
protected:
    // Waits for the worker as settled() does. A worker stuck opening a FIFO is then let go,
    // so a failure ends the test instead of hanging it.
    bool settled_or_let_go(LogWindow* log)
    {
        const bool answered = settled(log);
        // Only a FIFO can hold up an open, so only then is the other end opened to let the worker
        // go. The result is still the first answer: letting it go does not turn a failure into a
        // pass.
        if (!answered && GetParam().kind == std::filesystem::file_type::fifo)
            release_fifo_openers(home.log_path());
        return answered;
    }
};

TEST_P(LogInTheWayTest, TheWindowSaysTheLogCannotBeReadAndClearLeavesItAlone)
{
    GetParam().place(home.log_path());
    // Built directly and not through open_log(), which would wait for the worker and hide the
    // state before its answer.
    auto* log = new LogWindow(&root);
    // Built and shown before the log is looked at: the worker's answer comes through the
    // event loop.
    EXPECT_TRUE(log->isVisible());
    EXPECT_TRUE(log->busy());
    EXPECT_EQ(log->text(), "");
    ASSERT_TRUE(settled_or_let_go(log)) << "the window's worker waited on the log";
    const std::string cannot_read = "The log " + home.log_path().string() + " cannot be read: Not a regular file.";
    EXPECT_EQ(log->text().toStdString(), cannot_read);

    // Clearing must give the same message and not "Log cleared.", since nothing was emptied.
    log->_clear_log();
    ASSERT_TRUE(settled_or_let_go(log)) << "the clear waited on the log";
    EXPECT_EQ(log->text().toStdString(), cannot_read);
    // The thing itself is untouched: the clear has neither removed it nor put a regular file in
    // its place.
    EXPECT_EQ(std::filesystem::status(home.log_path()).type(), GetParam().kind);
}

// The two kinds fail in different ways: a FIFO would make an open wait, while a folder can be
// opened but not read as a file. Both have to be told from a regular file beforehand, and they get
// the same message.
INSTANTIATE_TEST_SUITE_P(
    Things, LogInTheWayTest,
    ::testing::Values(
        LogInTheWayCase{"Fifo", [](const std::filesystem::path& log) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); },
                        std::filesystem::file_type::fifo},
        LogInTheWayCase{"Folder", [](const std::filesystem::path& log) { std::filesystem::create_directory(log); },
                        std::filesystem::file_type::directory}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
