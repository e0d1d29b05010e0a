#pragma once

#include "protocol/Commands.h"
#include "protocol/SlotInfo.h"
#include "ui/deck/PlayState.h"

#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// How a deck panel's parts look: its labels, its outline, the on-air bar, the running time,
// the play mode button and the status line.

QLabel* make_label(const QString& text, const QFont& font, const QString& colour, QWidget* parent);
void set_label_colour(QLabel* label, const QString& colour);

struct ModeLook {
    PlayMode mode;
    const char* text;
    QString text_colour;
    QString fill;
};
const ModeLook& mode_look(PlayMode mode);

// Marks that never share a meaning: the deck the keys act on is outlined in the accent colour
// (the others keep an outline of no width); a deck in a group has its group's colour along the
// top edge. A deck on air has its own mark (the ON AIR tag and bar), drawn apart from these.
QString panel_style(bool active, const QString& group_colour);
// The on-air bar along the panel's foot: green while the deck plays, otherwise not seen. It
// keeps its height either way, so nothing in the panel moves when a play starts or ends.
QString on_air_bar_style(bool on_air);
QString timecode_style(const QString& text);
// Free space as the panel says it: recording time as hours and minutes ("2h 59m"), a deck's
// own figure as it gave it.
QString free_space_text(const FreeSpace& free);

// The speed selector's labels: the speed in percent a label stands for (100 for one it
// lacks), and the label for a speed ("1×" for one it lacks).
int speed_of_label(const QString& label);
QString speed_label(int speed);

// What a deck's status line says for each state, and in which colour.
struct TransportLook {
    TransportShown shown;
    const char* text;
    QString colour;
};
const TransportLook& transport_look(TransportShown shown);
