/*
 * Draws the queue's rows and turns mouse events on them into pick and remove signals. The
 * delegate's static rectangle functions serve both painting and hit testing, so a row responds
 * where its parts are drawn. A press remembers the part it hit, and the release compares a fresh
 * hit with it before a signal goes out. Pointer moves go the other way, into the model, from which
 * paint reads the hover back as a role.
 */
#include "ui/deck/QueueListView.h"

#include "ui/deck/QueueListModel.h"
#include "ui/kit/PaintedList.h"
#include "ui/kit/Style.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// Plain leaves the switch for the last return instead of having a default, so a compiler can warn
// when a new Mark has no case. A number outside the enum, cast from the model's data, still gets
// the plain fill.
QColor row_fill(QueueListModel::Mark mark)
{
    switch (mark) {
    case QueueListModel::Current:
        return QColor(colour::QUEUE_ROW_CURRENT);
    case QueueListModel::Next:
        return QColor(colour::QUEUE_ROW_NEXT);
    case QueueListModel::Picked:
        return QColor(colour::QUEUE_ROW_PICKED);
    case QueueListModel::Plain:
        break;
    }
    return QColor(colour::QUEUE_ROW);
}

// Picked falls under the default: a picked row differs from a plain one by its fill, not by its
// number.
QColor number_colour(QueueListModel::Mark mark)
{
    switch (mark) {
    case QueueListModel::Current:
        return QColor(colour::QUEUE_NUMBER_CURRENT);
    case QueueListModel::Next:
        return QColor(colour::QUEUE_NUMBER_NEXT);
    default:
        return QColor(colour::QUIET);
    }
}

// Tells whether a row has the arrow column, which pushes its name to the right. Picked has none.
bool is_marked(QueueListModel::Mark mark)
{
    return mark == QueueListModel::Current || mark == QueueListModel::Next;
}

} // namespace

QRect QueueRowDelegate::remove_rect(const QRect& row)
{
    // QRect::right() is the last pixel inside, hence the + 1. A row covering x 0 to 199 gets its
    // square at 174 to 195, with four pixels free after it.
    return QRect(row.right() - 4 - REMOVE_SIZE + 1, row.top() + (row.height() - REMOVE_SIZE) / 2, REMOVE_SIZE,
                 REMOVE_SIZE);
}

QRect QueueRowDelegate::name_rect(const QRect& row, bool marked, bool has_duration)
{
    // On a row covering x 0 to 199, a marked entry with a duration starts at 48 and ends before
    // 90, so it is 42 wide. Without mark and duration it starts at 30 and is 142 wide. A row too
    // narrow for its fixed columns gives width 0, not a negative one.
    const int left = row.left() + 4 + NUMBER_WIDTH + 2 + (marked ? MARK_WIDTH + 2 : 0);
    int right = remove_rect(row).left() - 2;
    if (has_duration)
        right -= DURATION_WIDTH + 2;
    return QRect(left, row.top(), std::max(0, right - left), row.height());
}

QSize QueueRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return QSize(200, ROW_HEIGHT + ROW_GAP);
}

void QueueRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // This trim must match the one in the view's name_rect and remove_rect, or clicks land beside
    // the painted parts. The bottom pixel left out is the gap between rows.
    const QRect row = option.rect.adjusted(0, 0, -1, -ROW_GAP);
    const auto mark = static_cast<QueueListModel::Mark>(index.data(QueueListModel::MarkRole).toInt());
    const auto hover = static_cast<QueueListModel::HoverPart>(index.data(QueueListModel::HoverRole).toInt());
    const QString duration = index.data(QueueListModel::DurationRole).toString();

    QPainterPath frame;
    frame.addRoundedRect(QRectF(row), 4, 4);
    p->fillPath(frame, row_fill(mark));

    QRect number(row.left() + 4, row.top(), NUMBER_WIDTH, row.height());
    p->setPen(number_colour(mark));
    p->setFont(mono_font(10, true));
    p->drawText(number, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("%1.").arg(index.row() + 1));
    // The number ends at left + 27, so the arrow starts at left + 30, where the name of an
    // unmarked row would begin.
    if (is_marked(mark)) {
        p->setFont(ui_font(10));
        p->drawText(QRect(number.right() + 3, row.top(), MARK_WIDTH, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    mark == QueueListModel::Current ? QStringLiteral("▶") : QStringLiteral("→"));
    }

    const QRect name = name_rect(row, is_marked(mark), !duration.isEmpty());
    if (hover == QueueListModel::NamePart) {
        QPainterPath under;
        under.addRoundedRect(QRectF(name), 4, 4);
        p->fillPath(under, QColor(colour::ROW_HOVER));
    }
    QFont name_font = ui_font(10);
    name_font.setStrikeOut(index.data(QueueListModel::MissingRole).toBool());
    p->setFont(name_font);
    p->setPen(QColor(mark == QueueListModel::Current ? colour::TEXT : colour::TEXT_SOFT));
    // The text is elided to this inset width, not to the name's full width, so the ellipsis stays
    // inside the hover background.
    const QRect text = name.adjusted(4, 0, -2, 0);
    p->drawText(
        text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        p->fontMetrics().elidedText(index.data(QueueListModel::NameRole).toString(), Qt::ElideRight, text.width()));

    if (!duration.isEmpty()) {
        p->setFont(mono_font(9));
        p->setPen(QColor(colour::TEXT_MUTED));
        p->drawText(QRect(name.right() + 2, row.top(), DURATION_WIDTH, row.height()),
                    Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, duration);
    }

    const QRect remove = remove_rect(row);
    if (hover == QueueListModel::RemovePart) {
        QPainterPath under;
        under.addRoundedRect(QRectF(remove), 4, 4);
        p->fillPath(under, QColor(colour::REMOVE_HOVER));
    }
    p->setFont(ui_font(10));
    p->setPen(QColor(colour::REMOVE_TEXT));
    p->drawText(remove, Qt::AlignCenter, QStringLiteral("✕"));
    p->restore();
}

QueueListView::QueueListView(QWidget* parent) : QListView(parent)
{
    // Parented to the view, so the delegate is deleted with it.
    set_up_painted_list(this, new QueueRowDelegate(this));
}

void QueueListView::set_queue_model(QueueListModel* model)
{
    // Kept beside the base class's pointer because mark and set_hover are not part of Qt's model
    // interface. The view does not own the model.
    _model = model;
    setModel(model);
}

QRect QueueListView::name_rect(int row) const
{
    if (!_model)
        return {};
    const QModelIndex idx = _model->index(row);
    const QRect rect = visualRect(idx).adjusted(0, 0, -1, -QueueRowDelegate::ROW_GAP);
    return QueueRowDelegate::name_rect(
        rect, _model->mark(row) == QueueListModel::Current || _model->mark(row) == QueueListModel::Next,
        !idx.data(QueueListModel::DurationRole).toString().isEmpty());
}

QRect QueueListView::remove_rect(int row) const
{
    if (!_model)
        return {};
    return QueueRowDelegate::remove_rect(visualRect(_model->index(row)).adjusted(0, 0, -1, -QueueRowDelegate::ROW_GAP));
}

// Looks the row up first, then its two live parts. A point on the number, the arrow, the duration
// or the gap gives nothing, so a click there has no effect.
std::optional<std::pair<int, bool>> QueueListView::_hit(const QPoint& point) const
{
    const QModelIndex idx = indexAt(point);
    if (!idx.isValid())
        return std::nullopt;
    if (remove_rect(idx.row()).contains(point))
        return std::pair{idx.row(), true};
    if (name_rect(idx.row()).contains(point))
        return std::pair{idx.row(), false};
    return std::nullopt;
}

void QueueListView::mousePressEvent(QMouseEvent* event)
{
    // Cleared before the button is checked, so pressing another button while the left one is held
    // cancels the click. The base class is not called, which keeps Qt's own selection and dragging
    // out of it.
    _pressed.reset();
    if (event->button() == Qt::LeftButton)
        _pressed = _hit(event->position().toPoint());
    event->accept();
}

void QueueListView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !_pressed)
        return;
    // Copied and cleared before the signal, so no press is pending while its handlers run, nor
    // after a release elsewhere. Pressing row 2's name stores {2, false}; letting go on its "✕"
    // gives {2, true}, and nothing is emitted.
    const auto pressed = *_pressed;
    _pressed.reset();
    // Like a button: the release must land on the part that was pressed.
    if (_hit(event->position().toPoint()) != pressed)
        return;
    if (pressed.second)
        emit remove_clicked(pressed.first);
    else
        emit row_clicked(pressed.first);
}

void QueueListView::mouseMoveEvent(QMouseEvent* event)
{
    if (_model) {
        const auto hit = _hit(event->position().toPoint());
        _model->set_hover(hit ? std::optional<int>(hit->first) : std::nullopt,
                          !hit              ? QueueListModel::NoPart
                              : hit->second ? QueueListModel::RemovePart
                                            : QueueListModel::NamePart);
    }
    QListView::mouseMoveEvent(event);
}

void QueueListView::leaveEvent(QEvent* event)
{
    // No move event follows once the pointer is outside, so without this the last hovered part
    // would stay lit.
    if (_model)
        _model->set_hover(std::nullopt, QueueListModel::NoPart);
    QListView::leaveEvent(event);
}
