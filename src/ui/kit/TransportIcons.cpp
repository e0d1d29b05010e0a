/*
 * Paints seven symbols as vector shapes and hands them out as pixmaps under short string keys.
 * make_transport_icons calls _make_icon for each symbol, which prepares a transparent canvas and
 * passes its painter to one draw routine. The routines scale their margins from the size, apart
 * from a few fixed offsets of one or two pixels.
 */
#include "ui/kit/TransportIcons.h"

#include "ui/kit/Capabilities.h"

#include <QImage>
#include <QPainter>
#include <QPolygonF>

namespace {

// Shapes sit on fractional coordinates on purpose: rounding them would make the
// symbols lopsided at small sizes, and antialiasing shades the partial pixels.
void fill_with(QPainter& painter, const QColor& colour)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
}

void triangle(QPainter& painter, QPointF a, QPointF b, QPointF c)
{
    painter.drawPolygon(QPolygonF{{a, b, c}});
}

} // namespace

void _icon_skip_previous(QPainter& painter, int size, QColor colour)
{
    // At size 20, m is 4: the bar runs from (4, 6) to (6.4, 14) and the triangle's tip touches x
    // 7.6, which leaves a gap of 1.2 between them.
    const double s = size;
    const double m = 0.2 * s;
    const double half = size / 2; // whole pixels, so the tip sits on a pixel row edge
    fill_with(painter, colour);
    painter.drawRect(QRectF(QPointF(m, m + 2), QPointF(m + 0.12 * s, s - m - 2)));
    triangle(painter, {s - m, m}, {m + 0.18 * s, half}, {s - m, s - m});
}

void _icon_skip_next(QPainter& painter, int size, QColor colour)
{
    const double s = size;
    const double m = 0.2 * s;
    // This is integer division: size 21 gives 10, not 10.5.
    const double half = size / 2;
    fill_with(painter, colour);
    painter.drawRect(QRectF(QPointF(s - m - 0.12 * s, m + 2), QPointF(s - m, s - m - 2)));
    triangle(painter, {m, m}, {s - m - 0.18 * s, half}, {m, s - m});
}

void _icon_fast_rewind(QPainter& painter, int size, QColor colour)
{
    const double s = size;
    const double m = 0.15 * s;
    // The two triangles keep one pixel clear on either side of c. At size 20 the left one ends at
    // x 9 and the right one's tip is at x 11.
    const double c = size / 2;
    fill_with(painter, colour);
    triangle(painter, {c - 1, m}, {m, c}, {c - 1, s - m});
    triangle(painter, {s - m, m}, {c + 1, c}, {s - m, s - m});
}

void _icon_fast_forward(QPainter& painter, int size, QColor colour)
{
    const double s = size;
    const double m = 0.15 * s;
    const double c = size / 2;
    fill_with(painter, colour);
    triangle(painter, {m, m}, {c - 1, c}, {m, s - m});
    triangle(painter, {c + 1, m}, {s - m, c}, {c + 1, s - m});
}

void _icon_play(QPainter& painter, int size, QColor colour)
{
    // The left edge is moved in by a further 0.05 of the size: at 20 the triangle spans x 4.6 to
    // 16.4 but y 3.6 to 16.4.
    const double s = size;
    const double m = 0.18 * s;
    const double half = size / 2;
    fill_with(painter, colour);
    triangle(painter, {m + 0.05 * s, m}, {s - m, half}, {m + 0.05 * s, s - m});
}

void _icon_stop(QPainter& painter, int size, QColor colour)
{
    const double s = size;
    const double m = 0.22 * s;
    fill_with(painter, colour);
    painter.drawRect(QRectF(QPointF(m, m), QPointF(s - m, s - m)));
}

void _icon_record(QPainter& painter, int size, QColor colour)
{
    const double s = size;
    const double m = 0.2 * s;
    fill_with(painter, colour);
    painter.drawEllipse(QRectF(QPointF(m, m), QPointF(s - m, s - m)));
}

QPixmap _make_icon(int size, DrawFn draw, QColor colour)
{
    if (!IMAGING_AVAILABLE)
        return {};
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before drawing.
    image.fill(QColor(0, 0, 0, 0));
    {
        // The painter has its own block so that it has let go of the image before the pixmap is
        // made from it.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        draw(painter, size, colour);
    }
    return QPixmap::fromImage(image);
}

std::map<std::string, QPixmap> make_transport_icons(int size)
{
    // Without this check the map would hold seven null pixmaps instead of being empty.
    if (!IMAGING_AVAILABLE)
        return {};
    const QColor grey(colour::ICON);
    const QColor white(colour::ICON_BRIGHT);
    return {
        {"prev", _make_icon(size, _icon_skip_previous, grey)},
        {"next", _make_icon(size, _icon_skip_next, grey)},
        {"rew", _make_icon(size, _icon_fast_rewind, grey)},
        {"ffwd", _make_icon(size, _icon_fast_forward, grey)},
        {"play", _make_icon(size, _icon_play, white)},
        {"stop", _make_icon(size, _icon_stop, white)},
        {"rec", _make_icon(size, _icon_record, QColor(colour::ICON_RECORD))},
    };
}
