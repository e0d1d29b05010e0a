#include "ui/dialogs/KeysWindow.h"

#include "api/RequestRouting.h"
#include "ui/kit/Style.h"

#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace {

// Every description in the shortcut table starts in this column, whatever the key's width.
constexpr int KEY_COLUMN = 24;

QString shortcut(const QString& key, const QString& what)
{
    // The indented key is padded to 23 characters and one blank follows, so "Page Up / Page Down"
    // (2 + 19) gets two more blanks of padding. A longer key is not cut; it pushes its description
    // to the right.
    return (QStringLiteral("  ") + key).leftJustified(KEY_COLUMN - 1) + QLatin1Char(' ') + what;
}

bool is_every_interface(const std::string& bind)
{
    // An empty address counts as every interface, just like the two wildcard addresses.
    return bind.empty() || bind == "0.0.0.0" || bind == "::";
}

bool is_this_computer_only(const std::string& bind)
{
    // The prefix takes in the whole 127.x.x.x loopback range, not just 127.0.0.1.
    return bind.starts_with("127.") || bind == "::1" || bind == "localhost";
}

// An address as a URL's host: IPv6 in brackets.
QString url_host(const std::string& address)
{
    const QString host = QString::fromStdString(address);
    return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

QString url_base(const std::string& host, int port)
{
    return QStringLiteral("http://%1:%2/").arg(url_host(host)).arg(port);
}

// Where the API listens and which address reaches it from here and from elsewhere.
QStringList place_lines(const ApiPlace& place)
{
    const QString listening = QStringLiteral("  Listening on %1:%2").arg(url_host(place.bind_address)).arg(place.port);
    QStringList lines;
    if (is_every_interface(place.bind_address)) {
        lines << listening + QStringLiteral(" (every interface).")
              << QStringLiteral("  This computer:    ") + url_base("localhost", place.port);
        // With no known address a sentence stands in for the URL, and the loop below adds nothing;
        // otherwise there is one line per address.
        if (place.this_computer.empty())
            lines << QStringLiteral("  Other machines:   this computer's network address, port %1").arg(place.port);
        for (const std::string& address : place.this_computer)
            lines << QStringLiteral("  Other machines:   ") + url_base(address, place.port);
    } else if (is_this_computer_only(place.bind_address)) {
        lines << listening + QStringLiteral(": this computer only.")
              << QStringLiteral("  Other machines cannot reach it (Settings: API, Listen on).");
    } else {
        lines << listening + QStringLiteral(" only.")
              << QStringLiteral("  This computer and other machines: ") + url_base(place.bind_address, place.port);
    }
    // The addresses listed above start with a label, so the key pass in keys_text leaves them
    // without the key.
    if (!place.key.empty())
        lines << QStringLiteral("  An API key is set: every address below carries it.");
    return lines;
}

// The endpoint table: path and parameters in one column, what it does in the next.
QStringList endpoint_lines()
{
    QStringList paths;
    for (const ApiEndpoint& endpoint : api_endpoints()) {
        QString path = QString::fromUtf8(endpoint.path.data(), static_cast<qsizetype>(endpoint.path.size()));
        if (!endpoint.query.empty())
            path += QLatin1Char('?')
                + QString::fromUtf8(endpoint.query.data(), static_cast<qsizetype>(endpoint.query.size()));
        paths << path;
    }
    // The longest path sets the column: at 20 characters, each path is padded to 22 and every
    // description starts after 24, counting the indent.
    qsizetype width = 0;
    for (const QString& path : paths)
        width = std::max(width, path.size());
    QStringList lines;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // The index fits both lists because paths was filled from the same table in the same
        // order. The view is converted with its length, as a string_view need not end in a null.
        const std::string_view what = api_endpoints()[static_cast<size_t>(i)].what;
        lines << QStringLiteral("  ") + paths[i].leftJustified(width + 2)
                + QString::fromUtf8(what.data(), static_cast<qsizetype>(what.size()));
    }
    return lines;
}

// The crew's web pages, at the address the panels' are listed with; another machine puts
// this computer's network address (above) in its place.
QStringList page_lines(int num_decks, const QString& base)
{
    // base brings its own two-blank indent, so both the bare address and the clock addresses are
    // picked up by the key pass.
    QStringList lines;
    lines << QStringLiteral("WEB PAGES  (any browser, nothing to install)") << QString(46, QChar(0x2500))
          << QStringLiteral("  Every deck: clip, countdown, Play / Stop / Prev / Next.") << base << QString()
          << QStringLiteral("  Talent clock: a deck's countdown, full screen.")
          << QStringLiteral("  (&show=elapsed: the time into the clip instead)");
    for (int i = 1; i <= num_decks; ++i)
        lines << base + QStringLiteral("clock?deck=%1").arg(i);
    return lines;
}

} // namespace

QString keys_text(int num_decks, const ApiPlace& place)
{
    const QString rule(46, QChar(0x2500));
    // A wildcard address is something to listen on, not to call, so localhost takes its place. The
    // two blanks belong to base because the key pass looks for them.
    const QString base = QStringLiteral("  ")
        + url_base(is_every_interface(place.bind_address) ? std::string("localhost") : place.bind_address, place.port);
    QStringList lines;
    lines << QStringLiteral("KEYBOARD SHORTCUTS  (window must be in focus)") << rule
          << shortcut(QStringLiteral("Space / Enter"), QStringLiteral("Play selected clip"))
          << shortcut(QStringLiteral("Escape"), QStringLiteral("Stop"))
          << shortcut(QStringLiteral("↑ / ↓"), QStringLiteral("Select clip up / down"))
          << shortcut(QStringLiteral("Page Up / Page Down"), QStringLiteral("Cycle active deck"));
    for (int i = 1; i <= num_decks; ++i)
        lines << shortcut(QStringLiteral("F%1").arg(i), QStringLiteral("Switch active deck to Deck %1").arg(i));
    lines << shortcut(QStringLiteral("Delete"), QStringLiteral("Delete selected clip")) << QString()
          << QStringLiteral("HTTP API  (works minimized — perfect for StreamDeck)") << rule << place_lines(place)
          << QStringLiteral("  Use HTTP Request action with method GET.") << QString() << endpoint_lines()
          << QString();
    // Grouped by action rather than by deck: an operator wiring one kind of button
    // finds all its addresses together.
    for (int i = 1; i <= num_decks; ++i)
        lines << base + QStringLiteral("play?deck=%1").arg(i) << base + QStringLiteral("stop?deck=%1").arg(i);
    lines << QString();
    for (int i = 1; i <= num_decks; ++i)
        lines << base + QStringLiteral("next?deck=%1").arg(i) << base + QStringLiteral("prev?deck=%1").arg(i);
    lines << QString();
    for (int i = 1; i <= num_decks; ++i)
        lines << base + QStringLiteral("slot?deck=%1&slot=1").arg(i)
              << base + QStringLiteral("slot?deck=%1&slot=2").arg(i);
    lines << QString();
    for (int i = 1; i <= num_decks; ++i)
        lines << base + QStringLiteral("queue/play?deck=%1").arg(i)
              << base + QStringLiteral("queue/toggle?deck=%1").arg(i)
              << base + QStringLiteral("queue/clear?deck=%1").arg(i);
    lines << QString() << base + QStringLiteral("status") << base + QStringLiteral("decks")
          << base + QStringLiteral("events") << base + QStringLiteral("api?Function=Play&Input=1") << rule
          << QString() << page_lines(num_decks, base) << rule;
    // Runs after every line is in place, so each ready-made address is covered. With the key
    // "a&b", "status" ends in "?key=a%26b", while "stop?deck=1", which already has a query, ends
    // in "&key=a%26b".
    if (!place.key.empty()) {
        // Encoded, so a key holding & or + reaches the server as typed.
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(place.key)));
        for (QString& line : lines)
            if (line.startsWith(QStringLiteral("  http://")))
                line += (line.contains(QLatin1Char('?')) ? QStringLiteral("&key=") : QStringLiteral("?key=")) + encoded;
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

KeysWindow::KeysWindow(QWidget* parent, int num_decks, const ApiPlace& place)
    : TextWindow(
        parent,
        Look{QStringLiteral("Shortcuts & API"), QSize(500, 480), false, mono_font(11), QTextOption::WrapAnywhere})
{
    setObjectName(QStringLiteral("keys_window"));
    set_text(keys_text(num_decks, place));
    bring_to_front(this);
}

KeysWindow* KeysWindow::show_or_raise(QPointer<KeysWindow>& slot, QWidget* parent, int num_decks,
                                      const ApiPlace& place)
{
    // A window closed by its frame is only deleted later; it must not be brought back.
    if (slot && !slot->isHidden()) {
        // The deck count and place passed in are ignored here; the open window keeps its text.
        bring_to_front(slot);
        return slot;
    }
    // A slot that still points at a hidden window is simply overwritten, and that window is left
    // to its own pending deletion.
    slot = new KeysWindow(parent, num_decks, place);
    return slot;
}
