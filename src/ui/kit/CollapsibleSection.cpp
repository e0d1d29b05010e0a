#include "ui/kit/CollapsibleSection.h"

#include "ui/kit/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

constexpr int kGap = 2;
constexpr int kHeaderHeight = 24;
const QString kExpandedArrow = QStringLiteral("\u25BC"); // ▼
const QString kCollapsedArrow = QStringLiteral("\u25B6"); // ▶

QLabel* make_header_label(QWidget* parent, const QString& text, const QFont& font, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    // Only our own titles go here, but a title must never be taken for markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setCursor(Qt::PointingHandCursor);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(colour::SECTION_TITLE));
    return label;
}

} // namespace

CollapsibleSection::CollapsibleSection(QWidget* parent, const QString& title, bool expanded, const QString& fill)
    : QFrame(parent), _expanded(expanded)
{
    if (!fill.isEmpty())
        setStyleSheet(fill_style(QStringLiteral("CollapsibleSection"), fill));

    auto* outer = new QVBoxLayout(this);
    // The top margin is the gap above the header; the spacing is the gap above the body,
    // which a box layout leaves out together with the body when it is taken out.
    outer->setContentsMargins(0, kGap, 0, 0);
    outer->setSpacing(kGap);

    header = new QFrame(this);
    header->setObjectName(QStringLiteral("section_header"));
    header->setFixedHeight(kHeaderHeight);
    header->setCursor(Qt::PointingHandCursor);
    header->setStyleSheet(fill_style(QStringLiteral("QFrame#section_header"), colour::SECTION_HEADER, 6));

    auto* bar = new QHBoxLayout(header);
    bar->setContentsMargins(6, 0, 6, 0);
    bar->setSpacing(0);
    arrow = make_header_label(header, kExpandedArrow, ui_font(8), "section_arrow");
    arrow->setFixedWidth(16);
    QFont title_font = ui_font(9, true);
    title_label = make_header_label(header, title, title_font, "section_title");
    bar->addWidget(arrow, 0, Qt::AlignVCenter);
    bar->addWidget(title_label, 0, Qt::AlignVCenter);
    bar->addStretch(1);

    content = new QFrame(this);
    content->setObjectName(QStringLiteral("section_content"));
    content->setStyleSheet(QStringLiteral("QFrame#section_content { background: transparent; }"));
    auto* body_layout = new QVBoxLayout(content);
    body_layout->setContentsMargins(0, 0, 0, 0);

    outer->addWidget(header);
    outer->addWidget(content, 1);
    // While the body is out, any height the section is given goes below the bar,
    // keeping the bar at the top; the body's stretch outweighs this when it is in.
    outer->addStretch(0);

    // The labels ignore presses, so those would reach the header anyway; filtering all
    // three keeps clicks working whatever the labels do with mouse events.
    header->installEventFilter(this);
    arrow->installEventFilter(this);
    title_label->installEventFilter(this);

    apply_state();
}

void CollapsibleSection::toggle()
{
    _expanded = !_expanded;
    apply_state();
}

void CollapsibleSection::apply_state()
{
    auto* outer = static_cast<QVBoxLayout*>(layout());
    const bool in_layout = outer->indexOf(content) >= 0;
    if (_expanded && !in_layout) {
        outer->insertWidget(outer->indexOf(header) + 1, content, 1);
        content->show();
    } else if (!_expanded && in_layout) {
        outer->removeWidget(content);
        // Out of the layout the frame would stay painted where it was.
        content->hide();
    }
    arrow->setText(_expanded ? kExpandedArrow : kCollapsedArrow);
    // A folded section is just its header: it must not take a share of the panel's
    // spare height and leave an empty band below the bar.
    setSizePolicy(sizePolicy().horizontalPolicy(), _expanded ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    updateGeometry();
    outer->activate();
}

bool CollapsibleSection::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == header || watched == arrow || watched == title_label) {
        // A quick second click brings a press and then a double-click event; only the
        // press counts, so a double click toggles twice like two slower clicks.
        if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            toggle();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}
