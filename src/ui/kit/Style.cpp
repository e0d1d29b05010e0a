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
    return QStringLiteral(
               "QPushButton { background-color: %1; color: %3; border: none; border-radius: %4px; padding: 0 6px; }"
               "QPushButton:hover { background-color: %2; }"
               "QPushButton:disabled { color: #666666; }")
        .arg(fill, hover, text)
        .arg(radius);
}

QString label_style(const QString& colour)
{
    return QStringLiteral("color: %1; background: transparent;").arg(colour);
}
