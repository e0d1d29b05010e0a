/*
 * Assembles the setup guide once, as a string shared by the whole program, and shows it in a
 * read-through text window. Each window's constructor hands that same string to set_text and then
 * comes to the front, so two guides differ only in their parent.
 */
#include "ui/dialogs/GuideWindow.h"

#include "ui/kit/Style.h"

namespace {

QString guide_text()
{
    const QString rule(62, QChar(0x2500));
    return QStringLiteral("GETTING STARTED\n") + rule
        + QStringLiteral("\n"
                         "1. Enable network control on your HyperDeck:\n"
                         "   Setup Menu → Remote → Network → Enabled\n"
                         "\n"
                         "2. Note the HyperDeck's IP address:\n"
                         "   Setup Menu → Network → IP Address\n"
                         "\n"
                         "3. In Spoolwise click ⚙ Settings and enter\n"
                         "   the IP addresses for each deck.\n"
                         "\n"
                         "4. Spoolwise connects on port 9993 (TCP).\n"
                         "   Make sure your firewall allows this.\n"
                         "\n"
                         "5. FTP upload uses port 21.\n"
                         "   Enable FTP on HyperDeck:\n"
                         "   Setup Menu → Network → FTP Server → Enabled\n")
        + rule + QLatin1Char('\n');
}

} // namespace

// Filled during dynamic initialisation, so a static initialiser in another source file must not
// count on it being ready.
const QString GETTING_STARTED = guide_text();

GuideWindow::GuideWindow(QWidget* parent)
    : TextWindow(parent,
                 Look{QStringLiteral("Getting Started"), QSize(560, 360), true, mono_font(12), QTextOption::WordWrap})
{
    setObjectName(QStringLiteral("guide_window"));
    // The text goes in before the window is raised, so it never comes up empty.
    set_text(GETTING_STARTED);
    bring_to_front(this);
}
