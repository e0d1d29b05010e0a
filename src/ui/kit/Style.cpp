/*
 * Makes fonts from ordered family lists and Qt style sheets from templates with numbered places.
 * Callers pass colours and sizes and get plain values back; nothing here is stored or applied to a
 * widget. QString::arg fills the lowest numbers still open, so the arg calls must follow the
 * numbers in a template, not the order in which they stand in its text.
 */
#include "ui/kit/Style.h"

#include <QFontDatabase>
#include <QStringList>

QFont ui_font(int pixel_size, bool bold)
{
    // "Arial" resolves to Liberation Sans on Linux; colour emoji come from Noto behind it.
    QFont f;
    f.setFamilies(QStringList() << QStringLiteral("Arial") << QStringLiteral("Liberation Sans")
                                << QStringLiteral("DejaVu Sans") << QStringLiteral("Noto Color Emoji"));
    f.setPixelSize(pixel_size);
    f.setBold(bold);
    return f;
}

QFont mono_font(int pixel_size, bool bold)
{
    QFont f;
    f.setFamilies(QStringList() << QStringLiteral("Courier") << QStringLiteral("Liberation Mono")
                                << QStringLiteral("DejaVu Sans Mono") << QStringLiteral("Noto Color Emoji"));
    // Should none of the named families be installed, the hint steers Qt's substitute towards a
    // fixed-pitch font.
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(pixel_size);
    f.setBold(bold);
    return f;
}

QFont page_font(int pixel_size, bool bold)
{
    QFont f;
    f.setFamilies(QStringList() << QStringLiteral("JetBrains Mono") << QStringLiteral("Liberation Mono"));
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(pixel_size);
    f.setBold(bold);
    return f;
}

QString button_style(const QString& fill, const QString& hover, const QString& text, int radius)
{
    // The three strings go in through one arg call, which does not scan inserted text for further
    // places. That leaves %4 for the radius and %5 for the disabled colour, in that order.
    return QStringLiteral(
               "QPushButton { background-color: %1; color: %3; border: none; border-radius: %4px; padding: 0 6px; }"
               "QPushButton:hover { background-color: %2; }"
               "QPushButton:disabled { color: %5; }")
        .arg(fill, hover, text)
        .arg(radius)
        .arg(colour::TEXT_DISABLED);
}

QString bare_button_style(const QString& text, const QString& hover, int radius)
{
    return QStringLiteral("QPushButton { background: transparent; color: %1; border: none; border-radius: %3px; }"
                          "QPushButton:hover { background-color: %2; }")
        .arg(text, hover)
        .arg(radius);
}

QString label_style(const QString& colour)
{
    return QStringLiteral("color: %1; background: transparent;").arg(colour);
}

QString field_style(int radius, int padding)
{
    return QStringLiteral("QLineEdit { background-color: %1; color: %2; border: 1px solid %3; border-radius: %5px; "
                          "padding: 0 %6px; }"
                          "QLineEdit:focus { border-color: %4; }")
        .arg(colour::FIELD, colour::TEXT, colour::FIELD_BORDER, colour::ACCENT)
        .arg(radius)
        .arg(padding);
}

QString fill_style(const QString& selector, const QString& fill, int radius)
{
    // Radius 0 leaves the border-radius rule out instead of writing 0px.
    if (radius == 0)
        return QStringLiteral("%1 { background-color: %2; }").arg(selector, fill);
    return QStringLiteral("%1 { background-color: %2; border-radius: %3px; }").arg(selector, fill).arg(radius);
}

QString scroll_bar_style(const QString& handle, const QString& hover)
{
    // One arg call fills both %1 places, so the vertical and horizontal handles share a colour.
    // The hover rule gets its own arg before it is appended, so its numbering starts again at %1.
    QString sheet
        = QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; }"
                         "QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 20px; }"
                         "QScrollBar:horizontal { background: transparent; height: 10px; }"
                         "QScrollBar::handle:horizontal { background: %1; border-radius: 4px; min-width: 20px; }")
              .arg(handle);
    if (!hover.isEmpty())
        sheet += QStringLiteral("QScrollBar::handle:vertical:hover, QScrollBar::handle:horizontal:hover "
                                "{ background: %1; }")
                     .arg(hover);
    // Zero height and width take the arrow buttons off the ends of both bars.
    return sheet
        + QStringLiteral("QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                         "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }");
}
