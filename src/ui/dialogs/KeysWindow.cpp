#include "ui/dialogs/KeysWindow.h"

#include "ui/kit/Style.h"

#include <QStringList>
#include <QUrl>

QString keys_text(int num_decks, int port, const std::string& key)
{
    const QString rule(46, QChar(0x2500));
    const QString base = QStringLiteral("  http://localhost:%1/").arg(port);
    QStringList lines;
    lines << QStringLiteral("KEYBOARD SHORTCUTS  (window must be in focus)") << rule
          << QStringLiteral("  Space / Enter         Play selected clip")
          << QStringLiteral("  Escape                Stop")
          << QStringLiteral("  ↑ / ↓                 Select clip up / down")
          << QStringLiteral("  Page Up / Page Down   Cycle active deck");
    // A fixed gap after the key name, so F10 and beyond sit one column further right.
    for (int i = 1; i <= num_decks; ++i)
        lines << QStringLiteral("  F%1").arg(i) + QString(19, QLatin1Char(' '))
                + QStringLiteral("Switch active deck to Deck %1").arg(i);
    lines << QStringLiteral("  Delete                Delete selected clip") << QString()
          << QStringLiteral("HTTP API  (works minimized — perfect for StreamDeck)") << rule
          << QStringLiteral("  StreamDeck must be on the SAME machine as Spoolwise.")
          << QStringLiteral("  Use HTTP Request action with method GET.") << QString();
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
    lines << QString() << base + QStringLiteral("status") << rule;
    if (!key.empty()) {
        // Encoded, so a key holding & or + reaches the server as typed.
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(key)));
        for (QString& line : lines)
            if (line.startsWith(base))
                line += (line.contains(QLatin1Char('?')) ? QStringLiteral("&key=") : QStringLiteral("?key=")) + encoded;
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

KeysWindow::KeysWindow(QWidget* parent, int num_decks, int port, const std::string& key)
    : TextWindow(
        parent,
        Look{QStringLiteral("Shortcuts & API"), QSize(500, 480), false, mono_font(11), QTextOption::WrapAnywhere})
{
    setObjectName(QStringLiteral("keys_window"));
    set_text(keys_text(num_decks, port, key));
    bring_to_front(this);
}

KeysWindow* KeysWindow::show_or_raise(QPointer<KeysWindow>& slot, QWidget* parent, int num_decks, int port,
                                      const std::string& key)
{
    // A window closed by its frame is only deleted later; it must not be brought back.
    if (slot && !slot->isHidden()) {
        bring_to_front(slot);
        return slot;
    }
    slot = new KeysWindow(parent, num_decks, port, key);
    return slot;
}
