#pragma once

#include "ui/kit/Palette.h"

#include <QColor>
#include <QPixmap>

#include <functional>
#include <map>
#include <string>

class QPainter;

// The transport buttons' symbols, drawn in code so the panel needs no image files.
// Each routine fills its shapes in `colour` on a size×size transparent canvas.
using DrawFn = std::function<void(QPainter&, int size, QColor colour)>;

// Keys "prev", "next", "rew", "ffwd", "play", "stop", "rec"; every pixmap is
// size×size at device pixel ratio 1. Empty when images cannot be drawn.
std::map<std::string, QPixmap> make_transport_icons(int size = 20);

// Runs `draw` on a transparent size×size canvas (antialiased, no outline) and returns
// the result; a null pixmap when images cannot be drawn.
QPixmap _make_icon(int size, DrawFn draw, QColor colour = QColor(colour::ICON));

void _icon_skip_previous(QPainter& painter, int size, QColor colour);
void _icon_skip_next(QPainter& painter, int size, QColor colour);
void _icon_fast_rewind(QPainter& painter, int size, QColor colour);
void _icon_fast_forward(QPainter& painter, int size, QColor colour);
void _icon_play(QPainter& painter, int size, QColor colour);
void _icon_stop(QPainter& painter, int size, QColor colour);
void _icon_record(QPainter& painter, int size, QColor colour);
