#pragma once

#include "ui/kit/Palette.h"

#include <QFont>
#include <QString>

// Fonts and the style sheets the widgets share, built from the palette's colours. Font sizes
// are in pixels, so the widgets of fixed size hold their text on any screen.
QFont ui_font(int pixel_size, bool bold = false); // Arial
QFont mono_font(int pixel_size, bool bold = false); // Courier
QFont page_font(int pixel_size, bool bold = false); // JetBrains Mono, else a fixed-pitch font

// A stylesheet for a flat button with fill, hover fill, text colour and corner radius.
QString button_style(const QString& fill, const QString& hover, const QString& text = colour::TEXT, int radius = 8);
// A button with no fill of its own, only under the pointer: the ✕ that removes a row.
QString bare_button_style(const QString& text, const QString& hover, int radius);
// A label's text colour.
QString label_style(const QString& colour);
// A one-line text field, outlined in the accent colour while it has the focus.
QString field_style(int radius, int padding);
// Fills the widgets that `selector` picks, with rounded corners when radius is not 0.
QString fill_style(const QString& selector, const QString& fill, int radius = 0);
// A slim vertical scroll bar without arrows; `hover` lightens the handle under the
// pointer when given.
QString scroll_bar_style(const QString& handle, const QString& hover = {});
