/*
 * Turns panel state into Qt style sheets and display text. Play modes and transport states are
 * looked up in constant tables whose first row doubles as the fallback, so a lookup always has a
 * row to return. The style functions build a complete sheet as a string and leave applying it to
 * the caller. The two speed helpers convert both ways through one set of label strings.
 */
#include "ui/deck/PanelLooks.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Style.h"

#include <QLabel>

QLabel* make_label(const QString& text, const QFont& font, const QString& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Without this QLabel guesses the format, and a text holding something like "<b>" would be
    // rendered as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setStyleSheet(label_style(colour));
    return label;
}

void set_label_colour(QLabel* label, const QString& colour)
{
    // Setting a sheet replaces the whole previous one, so a rule added to the label elsewhere does
    // not survive a colour change.
    label->setStyleSheet(label_style(colour));
}

namespace {

// The first row is what mode_look() returns for a mode without a row, so keep the plain mode
// there.
const ModeLook MODES[] = {
    {PlayMode::single, "▶ Play Once", colour::TEXT_DIM, colour::BUTTON},
    {PlayMode::loop_clip, "🔂 Loop Clip", colour::PASSING, colour::LOOP_CLIP_FILL},
    {PlayMode::loop_all, "🔁 Loop All", colour::LOOP_ALL, colour::LOOP_ALL_FILL},
};

} // namespace

const ModeLook& mode_look(PlayMode mode)
{
    for (const auto& look : MODES)
        if (look.mode == mode)
            return look;
    return MODES[0];
}

QString panel_style(bool active, const QString& group_colour)
{
    // Placed after the general border in the sheet, because the later declaration wins for the top
    // edge. It brings its own leading space and semicolon, so an empty string leaves the rule
    // valid.
    const QString group_edge
        = group_colour.isEmpty() ? QString() : QStringLiteral(" border-top: 4px solid %1;").arg(group_colour);
    // The selector names the frame's object name, which keeps the border and radius off the child
    // widgets.
    return QStringLiteral("QFrame#deck_panel { background-color: %1; border-radius: 12px; border: %2;%3 }")
        .arg(colour::PANEL,
             active ? QStringLiteral("2px solid %1").arg(colour::ACCENT)
                    : QStringLiteral("0px solid %1").arg(colour::PANEL),
             group_edge);
}

QString on_air_bar_style(bool on_air)
{
    return QStringLiteral("background-color: %1; border-radius: 2px;").arg(on_air ? colour::ON_AIR : colour::PANEL);
}

QString timecode_style(const QString& text)
{
    return QStringLiteral("color: %1; background-color: %2; border-radius: 8px;").arg(text, colour::TIMECODE_BG);
}

QString free_space_text(const FreeSpace& free)
{
    // Leftover seconds are dropped and minutes padded to two digits: 3900 s gives 3900 / 3600 = 1
    // and 65 % 60 = 5, so "1h 05m".
    if (free.seconds)
        return QStringLiteral("%1h %2m").arg(*free.seconds / 3600).arg((*free.seconds / 60) % 60, 2, 10, QLatin1Char('0'));
    return QString::fromStdString(free.text);
}

namespace {

// A new TransportShown value needs a row here, otherwise its status line reads STOPPED.
const TransportLook TRANSPORT_LOOKS[] = {
    {TransportShown::stopped, "STOPPED", colour::QUIET},
    {TransportShown::playing, "▶ PLAYING", colour::PLAYING},
    {TransportShown::paused, "⏸ PAUSED", colour::PASSING},
    {TransportShown::recording, "⏺ RECORDING", colour::ALERT},
    {TransportShown::forward, "▶▶ F FWD", colour::PASSING},
    {TransportShown::rewind, "◀◀ REW", colour::PASSING},
    {TransportShown::jog, "JOG", colour::PASSING},
    {TransportShown::shuttle, "SHUTTLE", colour::PASSING},
    {TransportShown::preview, "PREVIEW", colour::TEXT_DIM},
    {TransportShown::reconnecting, "RECONNECTING…", colour::PASSING},
    {TransportShown::offline, "OFFLINE", colour::OFFLINE},
    {TransportShown::queue_done, "QUEUE DONE", colour::PASSING},
};

} // namespace

const TransportLook& transport_look(TransportShown shown)
{
    for (const auto& look : TRANSPORT_LOOKS)
        if (look.shown == shown)
            return look;
    return TRANSPORT_LOOKS[0];
}

int speed_of_label(const QString& label)
{
    if (label == QStringLiteral("¼×"))
        return 25;
    if (label == QStringLiteral("½×"))
        return 50;
    if (label == QStringLiteral("2×"))
        return 200;
    if (label == QStringLiteral("4×"))
        return 400;
    // "1×" has no test of its own and ends here like an unknown label.
    return 100;
}

QString speed_label(int speed)
{
    // Asks speed_of_label() for each candidate, so the percentages stand in one place: 200 passes
    // over 25 and 50 and stops at "2×". A new speed needs its label in both functions.
    for (const char* label : {"¼×", "½×", "2×", "4×"}) {
        if (speed_of_label(QString::fromUtf8(label)) == speed)
            return QString::fromUtf8(label);
    }
    return QStringLiteral("1×");
}
