#pragma once

#include <QFont>
#include <QString>

// Fonts and colours of the dark look, in one place. Font sizes are in pixels, so the
// widgets of fixed size hold their text on any screen.
QFont ui_font(int pixel_size, bool bold = false); // Arial
QFont mono_font(int pixel_size, bool bold = false); // Courier
QFont page_font(int pixel_size, bool bold = false); // JetBrains Mono, else a fixed-pitch font

namespace colour {
inline const QString PLAYING = "#00dd00";
inline const QString PASSING = "#ffaa00";
inline const QString ALERT = "#ff3333";
inline const QString ONLINE = "#00cc66";
inline const QString OFFLINE = "#cc2200";
inline const QString QUIET = "#555555";
inline const QString ACCENT = "#0078d7";
inline const QString PLAYING_ROW = "#005500";
inline const QString CURRENT = "#1a5c1a";
inline const QString PANEL = "#1e1e1e";
inline const QString BUTTON = "#2a2a2a";
inline const QString BUTTON_HOVER = "#3a3a3a";
} // namespace colour

// A stylesheet for a flat button with fill, hover fill, text colour and corner radius.
QString button_style(const QString& fill, const QString& hover, const QString& text = "#ffffff", int radius = 8);
// A label's text colour.
QString label_style(const QString& colour);
