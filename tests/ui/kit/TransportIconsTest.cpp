/*
 * Checks the drawn transport icons against shapes written out by hand, and checks the helper that
 * draws them. Each icon case lists the polygons or ellipses it should consist of; sampling points
 * in those shapes gives the share of a pixel they cover, and that share is compared with the alpha
 * really drawn. Further tests fix the set of keys, the sizes, the default colour and what a
 * drawing routine is handed. The imaging flag is a global shared with the code under test, so the
 * test that switches it off must put it back.
 */
#include "ui/kit/Capabilities.h"
#include "ui/kit/TransportIcons.h"

#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace {

// Holds the global flag at false for one scope. The destructor restores the earlier value even
// when a failed ASSERT leaves the test early, so later tests still draw.
class ImagingOff {
public:
    ImagingOff() : saved_(IMAGING_AVAILABLE) { IMAGING_AVAILABLE = false; }
    ~ImagingOff() { IMAGING_AVAILABLE = saved_; }
    ImagingOff(const ImagingOff&) = delete;
    ImagingOff& operator=(const ImagingOff&) = delete;

private:
    bool saved_;
};

// One filled shape of an icon: a convex polygon, or an ellipse in a box.
struct Shape {
    QPolygonF polygon;
    QRectF ellipse_box;

    bool contains(QPointF p) const
    {
        // A default-built QRectF is not valid, so an empty box is what marks the shape as a
        // polygon.
        if (ellipse_box.isValid()) {
            const QPointF c = ellipse_box.center();
            const double rx = ellipse_box.width() / 2;
            const double ry = ellipse_box.height() / 2;
            const double dx = (p.x() - c.x()) / rx;
            const double dy = (p.y() - c.y()) / ry;
            return dx * dx + dy * dy < 1.0;
        }
        return polygon.containsPoint(p, Qt::OddEvenFill);
    }
    QPointF centre() const
    {
        if (ellipse_box.isValid())
            return ellipse_box.center();
        // The mean of a convex polygon's points lies inside it, though not always in the middle. A
        // polygon made from a QRectF is closed and repeats its top-left corner: (4, 6) to (6.4,
        // 14) gives (4.96, 9.2), not (5.2, 10).
        QPointF sum;
        for (const QPointF& p : polygon)
            sum += p;
        return sum / polygon.size();
    }
};

Shape tri(QPointF a, QPointF b, QPointF c)
{
    return {QPolygonF{{a, b, c}}, {}};
}
Shape rect(QPointF tl, QPointF br)
{
    return {QPolygonF(QRectF(tl, br)), {}};
}
Shape circle(QPointF tl, QPointF br)
{
    return {{}, QRectF(tl, br)};
}

struct IconCase {
    const char* key;
    int size;
    QColor colour;
    std::vector<Shape> shapes;
};

// GoogleTest finds this operator through the type's namespace and uses it to print the case in
// failure messages.
std::ostream& operator<<(std::ostream& os, const IconCase& c)
{
    return os << c.key << '@' << c.size;
}

// Share of sample points of `area` that fall in any shape.
double coverage(const std::vector<Shape>& shapes, const QRectF& area)
{
    constexpr int n = 32;
    int inside = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            // Samples sit in the middle of their cells, never on the border of the area: for a
            // pixel at x = 4 the first is at 4 + 0.5 / 32.
            const QPointF p(area.left() + (i + 0.5) * area.width() / n, area.top() + (j + 0.5) * area.height() / n);
            for (const Shape& shape : shapes) {
                if (shape.contains(p)) {
                    ++inside;
                    // A point inside two overlapping shapes counts once, which keeps the share at
                    // 1 or below.
                    break;
                }
            }
        }
    }
    return double(inside) / (n * n);
}

QImage image_of(const QPixmap& pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

const std::set<std::string> kKeys{"prev", "next", "rew", "ffwd", "play", "stop", "rec"};

} // namespace

class IconShapes : public ::testing::TestWithParam<IconCase> { };

// Every pixel is compared with the shapes' geometry: untouched pixels must stay fully
// transparent, covered ones opaque in the icon's colour, and edge pixels shaded by how
// much of them the shapes cover (which also shows the coordinates were not rounded).
TEST_P(IconShapes, PixelsMatchTheShapes)
{
    const auto& c = GetParam();
    const auto icons = make_transport_icons(c.size);
    // Must stop the test here, since at() below throws for a key that is absent.
    ASSERT_TRUE(icons.count(c.key));
    const QImage image = image_of(icons.at(c.key));
    ASSERT_EQ(image.size(), QSize(c.size, c.size));

    for (const Shape& shape : c.shapes) {
        const QPointF centre = shape.centre();
        // The cast cuts off the fraction, so a centre of (4.96, 9.2) reads pixel (4, 9). Comparing
        // QColor values includes alpha, so a match also means fully opaque.
        const QColor at_centre = image.pixelColor(int(centre.x()), int(centre.y()));
        EXPECT_EQ(at_centre, c.colour) << "inside the shape around " << centre.x() << ',' << centre.y();
    }

    int opaque = 0;
    for (int y = 0; y < c.size; ++y) {
        for (int x = 0; x < c.size; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const QRectF px(x, y, 1, 1);
            // Looks half a pixel beyond the pixel on each side, so that only pixels clear of an
            // edge are held to an exact value. Comparing with 0.0 and 1.0 is exact, as the share
            // is a whole count over 1024. For "stop" at 20, pixel (4, 10) is an edge pixel: its
            // box starts at 3.5 and the square at 4.4. 19 of 32 sample columns fall inside, so
            // alpha must be within 0.1 of 0.594; an edge rounded to 4 would give 1.
            const double near = coverage(c.shapes, px.adjusted(-0.5, -0.5, 0.5, 0.5));
            if (near == 0.0) {
                EXPECT_EQ(pixel.alpha(), 0) << "far from every shape at " << x << ',' << y;
            } else if (near == 1.0) {
                ++opaque;
                EXPECT_EQ(pixel, c.colour) << "well inside at " << x << ',' << y;
            } else {
                // Qt's antialiasing is close to but not exactly the covered area (the
                // circle's edge is off by up to 0.08); a shape moved by a few tenths of
                // a pixel still shows.
                EXPECT_NEAR(pixel.alphaF(), coverage(c.shapes, px), 0.1) << "edge pixel " << x << ',' << y;
            }
        }
    }
    EXPECT_GT(opaque, 0);
}

// Coordinates are in pixels of the given size. The outer tip of "rew" goes from 3 at size 20 to
// 3.75 at 25, while its centre line goes from 10 to 12, not 12.5. The size is part of the test
// name because "prev", "rew" and "play" occur at two sizes and names must be unique.
INSTANTIATE_TEST_SUITE_P(
    Icons, IconShapes,
    ::testing::Values(
        IconCase{"prev", 20, QColor("#cccccc"), {rect({4, 6}, {6.4, 14}), tri({16, 4}, {7.6, 10}, {16, 16})}},
        IconCase{"next", 20, QColor("#cccccc"), {rect({13.6, 6}, {16, 14}), tri({4, 4}, {12.4, 10}, {4, 16})}},
        IconCase{"rew", 20, QColor("#cccccc"), {tri({9, 3}, {3, 10}, {9, 17}), tri({17, 3}, {11, 10}, {17, 17})}},
        IconCase{"ffwd", 20, QColor("#cccccc"), {tri({3, 3}, {9, 10}, {3, 17}), tri({11, 3}, {17, 10}, {11, 17})}},
        IconCase{"play", 20, QColor("#ffffff"), {tri({4.6, 3.6}, {16.4, 10}, {4.6, 16.4})}},
        IconCase{"stop", 20, QColor("#ffffff"), {rect({4.4, 4.4}, {15.6, 15.6})}},
        IconCase{"rec", 20, QColor("#ff4444"), {circle({4, 4}, {16, 16})}},
        // At an odd size the points on the centre line use the whole-pixel half.
        IconCase{"prev", 25, QColor("#cccccc"), {rect({5, 7}, {8, 18}), tri({20, 5}, {9.5, 12}, {20, 20})}},
        IconCase{"rew",
                 25,
                 QColor("#cccccc"),
                 {tri({11, 3.75}, {3.75, 12}, {11, 21.25}), tri({21.25, 3.75}, {13, 12}, {21.25, 21.25})}},
        IconCase{"play", 25, QColor("#ffffff"), {tri({5.75, 4.5}, {20.5, 12}, {5.75, 20.5})}}),
    [](const auto& info) { return std::string(info.param.key) + std::to_string(info.param.size); });

class IconSizes : public ::testing::TestWithParam<int> { };

TEST_P(IconSizes, EveryKeyIsSquareAtRatioOne)
{
    const int size = GetParam();
    const auto icons = make_transport_icons(size);
    std::set<std::string> keys;
    for (const auto& [key, pixmap] : icons) {
        keys.insert(key);
        EXPECT_FALSE(pixmap.isNull()) << key;
        EXPECT_EQ(pixmap.size(), QSize(size, size)) << key;
        EXPECT_EQ(pixmap.devicePixelRatio(), 1.0) << key;
    }
    // Comparing whole sets catches an extra key as well as a missing one.
    EXPECT_EQ(keys, kKeys);
}

INSTANTIATE_TEST_SUITE_P(Sizes, IconSizes, ::testing::Values(20, 16, 33));

TEST(TransportIcons, DefaultSizeIsTwenty)
{
    for (const auto& [key, pixmap] : make_transport_icons())
        EXPECT_EQ(pixmap.size(), QSize(20, 20)) << key;
}

TEST(TransportIcons, NothingIsDrawnWithoutImaging)
{
    // Has to come before the calls below, and stays in force until the test ends.
    ImagingOff off;
    EXPECT_TRUE(make_transport_icons().empty());
    bool drawn = false;
    // The null pixmap alone would not show that the routine was skipped; the flag does.
    EXPECT_TRUE(_make_icon(20, [&](QPainter&, int, QColor) { drawn = true; }).isNull());
    EXPECT_FALSE(drawn);
}

TEST(TransportIcons, MakeIconHandsTheRoutineAClearCanvas)
{
    int seen_size = 0;
    QColor seen_colour;
    bool canvas_clear = false;
    bool antialiased = false;
    // No colour is passed, so the one seen inside the routine is the default.
    const QPixmap pixmap = _make_icon(12, [&](QPainter& painter, int size, QColor colour) {
        seen_size = size;
        seen_colour = colour;
        antialiased = painter.testRenderHint(QPainter::Antialiasing);
        const auto* canvas = dynamic_cast<QImage*>(painter.device());
        // ASSERT returns from the lambda only. The test then carries on and fails at the
        // canvas_clear check, which is still false.
        ASSERT_NE(canvas, nullptr);
        EXPECT_EQ(canvas->format(), QImage::Format_ARGB32_Premultiplied);
        canvas_clear = true;
        for (int y = 0; y < canvas->height(); ++y)
            for (int x = 0; x < canvas->width(); ++x)
                canvas_clear = canvas_clear && canvas->pixel(x, y) == 0u;
        // Covers pixels 0 to 2 both ways, so after the conversion to a pixmap (1, 1) must hold the
        // colour and (8, 8) must still be transparent.
        painter.fillRect(QRect(0, 0, 3, 3), colour);
    });
    EXPECT_EQ(seen_size, 12);
    EXPECT_EQ(seen_colour, QColor("#cccccc"));
    EXPECT_TRUE(canvas_clear);
    EXPECT_TRUE(antialiased);

    ASSERT_EQ(pixmap.size(), QSize(12, 12));
    const QImage image = image_of(pixmap);
    EXPECT_EQ(image.pixelColor(1, 1), QColor("#cccccc"));
    EXPECT_EQ(image.pixelColor(8, 8).alpha(), 0);
}

TEST(TransportIcons, MakeIconPassesTheColourItIsGiven)
{
    const QPixmap pixmap = _make_icon(8, _icon_stop, QColor("#12ab34"));
    // Pixel (4, 4) touches the middle of an 8-pixel icon, inside the stop square and away from its
    // shaded edges.
    EXPECT_EQ(image_of(pixmap).pixelColor(4, 4), QColor("#12ab34"));
}
