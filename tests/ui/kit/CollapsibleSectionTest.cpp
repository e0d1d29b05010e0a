/*
 * Drives a CollapsibleSection through a real shown window, using simulated mouse input, and checks
 * its state, its geometry and its painted pixels. Helpers build the shown section, paint it into
 * an image and pick a clickable spot on the bare header. Two parameterized suites cover the
 * starting state and which clicks toggle, and the plain tests after them cover the body, the
 * layout and the look. Folding is judged by more than the flag: the arrow, the content's
 * visibility and its place in the layout must change together.
 */
#include "ui/kit/CollapsibleSection.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The arrow points down while the section is expanded and right while it is collapsed.
const QString kDown = QStringLiteral("\u25BC");
const QString kRight = QStringLiteral("\u25B6");

bool in_layout(const CollapsibleSection& section)
{
    // indexOf gives -1 for a widget the layout does not hold. A collapsed section must take its
    // content out of the layout, not merely hide it.
    return section.layout()->indexOf(section.content) >= 0;
}

// The section has no parent, so it is a window of its own and the caller owns it. It must be shown
// before use, because isVisible() is false for children of a window that is not. The fixed 300 x
// 200 size is what the geometry and pixel tests count on.
std::unique_ptr<CollapsibleSection> shown_section(bool expanded, const QString& fill = {})
{
    auto section = std::make_unique<CollapsibleSection>(nullptr, QStringLiteral("CLIPS"), expanded, fill);
    section->resize(300, 200);
    section->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(section.get()));
    return section;
}

// The section as drawn over nothing, so that its own background (or lack of one) shows.
QImage render(CollapsibleSection& section)
{
    QImage image(section.size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is cleared first; whatever the section leaves
    // unpainted then keeps alpha 0.
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out DrawWindowBackground, which would otherwise fill the image
    // with the window's own background and hide whether the section paints one.
    section.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

// A point in the header bar that lies on neither label.
QPoint empty_header_point(const CollapsibleSection& section)
{
    // In the header's own coordinates: for a header of 300 x 24 this is (290, 12), near the right
    // end and half way down. The check below fails if a label ever grows to cover it.
    const QPoint p(section.header->width() - 10, section.header->height() / 2);
    EXPECT_EQ(section.header->childAt(p), nullptr);
    return p;
}

} // namespace

struct StartCase {
    bool expanded;
    QString arrow;
};

// GoogleTest prints the parameter with this when a case fails, instead of dumping its bytes.
std::ostream& operator<<(std::ostream& os, const StartCase& c)
{
    return os << (c.expanded ? "expanded" : "collapsed");
}

class SectionStart : public ::testing::TestWithParam<StartCase> { };

TEST_P(SectionStart, ShowsTheStateItWasBuiltIn)
{
    const auto& c = GetParam();
    auto section = shown_section(c.expanded);
    EXPECT_EQ(section->is_expanded(), c.expanded);
    EXPECT_EQ(section->arrow->text(), c.arrow);
    EXPECT_EQ(section->content->isVisible(), c.expanded);
    EXPECT_EQ(in_layout(*section), c.expanded);
}

TEST_P(SectionStart, TwoClicksGiveBackTheSameLook)
{
    auto section = shown_section(GetParam().expanded);
    const QImage before = render(*section);
    const QPoint p = empty_header_point(*section);

    QTest::mouseClick(section->header, Qt::LeftButton, {}, p);
    EXPECT_NE(section->is_expanded(), GetParam().expanded);
    // The look has to change in between, otherwise the comparison after the second click would
    // also hold for an image that never changes.
    EXPECT_NE(render(*section), before);

    QTest::mouseClick(section->header, Qt::LeftButton, {}, p);
    EXPECT_EQ(section->is_expanded(), GetParam().expanded);
    EXPECT_EQ(section->arrow->text(), GetParam().arrow);
    EXPECT_EQ(in_layout(*section), GetParam().expanded);
    EXPECT_EQ(render(*section), before);
}

// Two toggles cancel out: an expanded section collapses and expands again, so the end state is the
// starting one.
TEST_P(SectionStart, DoubleClickCountsAsTwoClicks)
{
    auto section = shown_section(GetParam().expanded);
    QTest::mouseDClick(section->header, Qt::LeftButton, {}, empty_header_point(*section));
    EXPECT_EQ(section->is_expanded(), GetParam().expanded);
    EXPECT_EQ(section->arrow->text(), GetParam().arrow);
}

INSTANTIATE_TEST_SUITE_P(States, SectionStart, ::testing::Values(StartCase{true, kDown}, StartCase{false, kRight}),
                         [](const auto& info) { return info.param.expanded ? "Expanded" : "Collapsed"; });

enum class Target { EmptyHeader, Arrow, Title };

// One click on a section that starts expanded; toggles says whether that click must collapse it.
// The name also becomes the suffix of the test's name, so it must be unique and hold only letters,
// digits and underscores.
struct ClickCase {
    const char* name;
    Target target;
    Qt::MouseButton button;
    bool toggles;
};

std::ostream& operator<<(std::ostream& os, const ClickCase& c)
{
    return os << c.name;
}

class SectionClick : public ::testing::TestWithParam<ClickCase> { };

TEST_P(SectionClick, OnlyPrimaryClicksOnTheBarToggle)
{
    const auto& c = GetParam();
    auto section = shown_section(true);
    // Set by each case of the switch; a Target added without a case of its own would leave it null
    // for the click below.
    QWidget* widget = nullptr;
    QPoint p;
    switch (c.target) {
    case Target::EmptyHeader:
        widget = section->header;
        p = empty_header_point(*section);
        break;
    case Target::Arrow:
        widget = section->arrow;
        p = widget->rect().center();
        break;
    case Target::Title:
        widget = section->title_label;
        p = widget->rect().center();
        break;
    }

    QTest::mouseClick(widget, c.button, {}, p);
    // The section started expanded, so with toggles true it must now be collapsed: arrow right,
    // content hidden and out of the layout. With toggles false all four stay as they were.
    EXPECT_EQ(section->is_expanded(), !c.toggles);
    EXPECT_EQ(section->arrow->text(), c.toggles ? kRight : kDown);
    EXPECT_EQ(section->content->isVisible(), !c.toggles);
    EXPECT_EQ(in_layout(*section), !c.toggles);
}

INSTANTIATE_TEST_SUITE_P(Targets, SectionClick,
                         ::testing::Values(ClickCase{"LeftOnEmptyHeader", Target::EmptyHeader, Qt::LeftButton, true},
                                           ClickCase{"LeftOnArrow", Target::Arrow, Qt::LeftButton, true},
                                           ClickCase{"LeftOnTitle", Target::Title, Qt::LeftButton, true},
                                           ClickCase{"RightOnEmptyHeader", Target::EmptyHeader, Qt::RightButton, false},
                                           ClickCase{"RightOnArrow", Target::Arrow, Qt::RightButton, false},
                                           ClickCase{"RightOnTitle", Target::Title, Qt::RightButton, false},
                                           ClickCase{"MiddleOnEmptyHeader", Target::EmptyHeader, Qt::MiddleButton,
                                                     false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CollapsibleSection, ClicksOnTheBodyDoNotToggle)
{
    auto section = shown_section(true);
    QTest::mouseClick(section->content, Qt::LeftButton, {}, section->content->rect().center());
    EXPECT_TRUE(section->is_expanded());
}

TEST(CollapsibleSection, BodyWidgetsAppearWithStateGivenWhileCollapsed)
{
    auto section = shown_section(false);
    auto* edit = new QLineEdit;
    // Adding the widget to the layout makes the body its parent, so it is deleted with the
    // section. The body and its layout exist even while the section is collapsed.
    section->body()->layout()->addWidget(edit);
    edit->setText(QStringLiteral("A001_clip.mov"));
    EXPECT_FALSE(edit->isVisible());

    QTest::mouseClick(section->title_label, Qt::LeftButton, {}, section->title_label->rect().center());
    ASSERT_TRUE(section->is_expanded());
    EXPECT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->text(), QStringLiteral("A001_clip.mov"));

    edit->setText(QStringLiteral("changed"));
    QTest::mouseClick(section->arrow, Qt::LeftButton, {}, section->arrow->rect().center());
    EXPECT_FALSE(edit->isVisible());
    QTest::mouseClick(section->arrow, Qt::LeftButton, {}, section->arrow->rect().center());
    EXPECT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->text(), QStringLiteral("changed"));
}

TEST(CollapsibleSection, BodyLayoutHasNoMargins)
{
    CollapsibleSection section(nullptr, QStringLiteral("QUEUE"));
    // The cast gives null for any other kind of layout, and the assertion stops the test before
    // that is dereferenced.
    auto* body_layout = qobject_cast<QVBoxLayout*>(section.body()->layout());
    ASSERT_NE(body_layout, nullptr);
    EXPECT_EQ(body_layout->contentsMargins(), QMargins());
    EXPECT_EQ(section.body(), section.content);
}

TEST(CollapsibleSection, ExpandedGeometry)
{
    auto section = shown_section(true);
    // Of the 200 px height, 2 lie above the header, 24 are the header and 2 lie below it, so the
    // body starts at 28 and gets the remaining 172.
    EXPECT_EQ(section->header->geometry(), QRect(0, 2, 300, 24));
    // The body takes all the height below the header and its gap.
    EXPECT_EQ(section->content->geometry(), QRect(0, 28, 300, 172));
    EXPECT_EQ(section->arrow->x(), 6);
    EXPECT_EQ(section->arrow->width(), 16);
    EXPECT_GE(section->title_label->x(), section->arrow->geometry().right());
}

TEST(CollapsibleSection, CollapsedBarStaysAtTheTopOfSpareHeight)
{
    auto section = shown_section(false);
    EXPECT_EQ(section->header->geometry(), QRect(0, 2, 300, 24));
    // 2 px above plus the 24 px header; the gap below the header goes away with the body. The
    // window is still 200 px high, and the header must neither stretch nor move down into the
    // spare room.
    EXPECT_EQ(section->sizeHint().height(), 26);
}

TEST(CollapsibleSection, CollapsedSectionIsOnlyItsHeaderInAStack)
{
    QWidget panel;
    auto* stack = new QVBoxLayout(&panel);
    // With no margins or spacing of the stack's own, the two section heights add up to exactly the
    // panel's 400 px.
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* folded = new CollapsibleSection(&panel, QStringLiteral("TRANSPORT"), false);
    auto* open = new CollapsibleSection(&panel, QStringLiteral("CLIPS"), true);
    stack->addWidget(folded);
    stack->addWidget(open);
    panel.resize(300, 400);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    EXPECT_EQ(folded->height(), 26);
    EXPECT_EQ(open->height(), 400 - 26);

    // The two swap roles: the folded one opens and the open one folds, so the 26 px and the
    // remaining 374 px change places.
    QTest::mouseClick(folded->title_label, Qt::LeftButton, {}, folded->title_label->rect().center());
    QTest::mouseClick(open->title_label, Qt::LeftButton, {}, open->title_label->rect().center());
    QApplication::processEvents(); // let the stack lay itself out again
    EXPECT_EQ(open->height(), 26);
    EXPECT_EQ(folded->height(), 400 - 26);
}

TEST(CollapsibleSection, Appearance)
{
    auto section = shown_section(true);
    const QImage image = render(*section);
    // The image is in the section's coordinates, so the header's point is mapped: (290, 12)
    // becomes (290, 14), as the header starts 2 px down.
    const QPoint bar = section->header->mapTo(section.get(), empty_header_point(*section));
    EXPECT_EQ(image.pixelColor(bar), QColor("#161618"));
    // Rounded ends: the very corner of the bar is not filled.
    EXPECT_NE(image.pixelColor(section->header->geometry().topLeft()), QColor("#161618"));
    // Without a fill the section itself is see-through.
    EXPECT_EQ(image.pixelColor(150, 0).alpha(), 0);

    for (QLabel* label : {section->arrow, section->title_label}) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->palette().color(label->foregroundRole()), QColor("#555566"));
        EXPECT_EQ(label->font().family(), QStringLiteral("Arial"));
        EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
    }
    EXPECT_EQ(section->arrow->font().pixelSize(), 8);
    EXPECT_EQ(section->title_label->font().pixelSize(), 9);
    EXPECT_TRUE(section->title_label->font().bold());
    EXPECT_EQ(section->title_label->text(), QStringLiteral("CLIPS"));
    EXPECT_EQ(section->header->cursor().shape(), Qt::PointingHandCursor);

    // Style sheet selectors and findChild go by object names, so a rename would silently break
    // whatever looks these widgets up.
    EXPECT_EQ(section->header->objectName(), QStringLiteral("section_header"));
    EXPECT_EQ(section->arrow->objectName(), QStringLiteral("section_arrow"));
    EXPECT_EQ(section->title_label->objectName(), QStringLiteral("section_title"));
    EXPECT_EQ(section->content->objectName(), QStringLiteral("section_content"));
}

TEST(CollapsibleSection, FillPaintsTheWholeSection)
{
    auto section = shown_section(true, QStringLiteral("#202028"));
    const QImage image = render(*section);
    EXPECT_EQ(image.pixelColor(150, 0), QColor("#202028")); // the gap above the header
    EXPECT_EQ(image.pixelColor(150, 150), QColor("#202028")); // behind the empty body
}
