/*
 * Draws the clip rows and turns mouse events into row clicks, queue clicks and hover. The delegate
 * splits a row from the right: first the "+", then the duration, and the name gets what is left.
 * The view asks the same plus_rect whether a press fell on the "+". A click takes two events: the
 * press notes the row and the part, and the release emits the signal. Hover goes the other way,
 * from the view into the model, whose change signal brings the repaint.
 */
#include "ui/deck/ClipListView.h"

#include "ui/deck/ClipListModel.h"
#include "ui/kit/PaintedList.h"
#include "ui/kit/Style.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

QColor name_fill(ClipListModel::Fill fill, bool hover)
{
    switch (fill) {
    case ClipListModel::Selected:
    case ClipListModel::Next:
        return QColor(colour::ACCENT);
    case ClipListModel::Playing:
        return QColor(colour::PLAYING_ROW);
    case ClipListModel::Plain:
        break;
    }
    return QColor(hover ? colour::ROW_HOVER : colour::CLIP_ROW);
}

} // namespace

QRect ClipRowDelegate::plus_rect(const QRect& row)
{
    return QRect(row.right() - PLUS_WIDTH - 3, row.top() + 3, PLUS_WIDTH, row.height() - 6);
}

QRect ClipRowDelegate::duration_rect(const QRect& row)
{
    QRect plus = plus_rect(row);
    return QRect(plus.left() - 6 - DURATION_WIDTH, row.top(), DURATION_WIDTH, row.height());
}

// In a row 300 wide from x 0, right() is 299, so the "+" starts at 266 and the duration at 150.
// The name is then 146 wide, or 262 when there is no duration to make room for.
QRect ClipRowDelegate::name_rect(const QRect& row, bool has_duration)
{
    int right = has_duration ? duration_rect(row).left() - 4 : plus_rect(row).left() - 4;
    return QRect(row.left(), row.top(), right - row.left(), row.height());
}

QSize ClipRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return QSize(200, ROW_HEIGHT + ROW_GAP);
}

void ClipRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // sizeHint asks for 36 pixels a row; leaving ROW_GAP unpainted at the bottom is what separates
    // one row from the next.
    QRect row = option.rect.adjusted(0, 0, -1, -ROW_GAP);

    QPainterPath frame;
    frame.addRoundedRect(QRectF(row), 6, 6);
    p->fillPath(frame, QColor(colour::CLIP_ROW));

    const QString duration = index.data(ClipListModel::DurationRole).toString();
    const auto fill = static_cast<ClipListModel::Fill>(index.data(ClipListModel::FillRole).toInt());
    const bool hover = index.data(ClipListModel::HoverRole).toBool();

    QRect name = name_rect(row, !duration.isEmpty());
    QPainterPath name_path;
    name_path.addRoundedRect(QRectF(name), 6, 6);
    p->fillPath(name_path, name_fill(fill, hover));

    p->setPen(QColor(colour::TEXT));
    p->setFont(ui_font(11));
    QRect text_rect = name.adjusted(10, 0, -6, 0);
    if (fill == ClipListModel::Next) {
        // Chosen while another clip plays: it goes on air at the next Play, not now.
        p->setFont(ui_font(8, true));
        const QString tag = QStringLiteral("NEXT");
        // Measured while the small bold font is set. The tag's width then comes off the name's
        // space, so that a long name is cut short before the tag and does not run under it.
        const int tag_width = p->fontMetrics().horizontalAdvance(tag) + 4;
        p->drawText(QRect(text_rect.right() - tag_width, text_rect.top(), tag_width, text_rect.height()),
                    Qt::AlignRight | Qt::AlignVCenter, tag);
        text_rect.setRight(text_rect.right() - tag_width - 4);
        // Back to the name's font before elidedText measures with it, or the name would be cut for
        // the wrong letter widths.
        p->setFont(ui_font(11));
    }
    QString text = index.data(Qt::DisplayRole).toString();
    p->drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                p->fontMetrics().elidedText(text, Qt::ElideRight, text_rect.width()));

    if (!duration.isEmpty()) {
        p->setFont(mono_font(12, true));
        p->drawText(duration_rect(row), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, duration);
    }

    QRect plus = plus_rect(row);
    QPainterPath plus_path;
    plus_path.addRoundedRect(QRectF(plus), 6, 6);
    p->fillPath(plus_path, QColor(colour::BUTTON));
    p->setFont(ui_font(13, true));
    p->setPen(QColor(colour::TEXT_SOFT));
    p->drawText(plus, Qt::AlignCenter, QStringLiteral("+"));
    p->restore();
}

ClipListView::ClipListView(QWidget* parent) : QListView(parent)
{
    // The view is the delegate's parent and so deletes it.
    set_up_painted_list(this, new ClipRowDelegate(this));
}

void ClipListView::set_clip_model(ClipListModel* model)
{
    // Kept under its own type too, as set_hover_row is not part of Qt's model interface. setModel
    // takes no ownership, so the model must live as long as mouse events can reach this view.
    _model = model;
    setModel(model);
}

void ClipListView::mousePressEvent(QMouseEvent* event)
{
    // Any new press drops the one before, so a right click in between leaves the next release with
    // nothing to do.
    _pressed_row.reset();
    if (event->button() == Qt::LeftButton) {
        QModelIndex idx = indexAt(event->position().toPoint());
        if (idx.isValid()) {
            _pressed_row = idx.row();
            // The part is settled at the press, and the release compares just the row: pressing
            // "+" and letting go over the same row's name still queues the clip.
            _pressed_plus = ClipRowDelegate::plus_rect(visualRect(idx)).contains(event->position().toPoint());
        }
    }
    // QListView does not get the press, so a click leaves Qt's own selection alone; the colours
    // come from the model's highlight.
    event->accept();
}

void ClipListView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !_pressed_row)
        return;
    QModelIndex idx = indexAt(event->position().toPoint());
    int row = *_pressed_row;
    bool plus = _pressed_plus;
    // Cleared before any signal goes out and before the row check, so a release elsewhere also
    // ends the click.
    _pressed_row.reset();
    // Like a button: the release must land on the row that was pressed.
    if (!idx.isValid() || idx.row() != row)
        return;
    if (plus)
        emit queue_clicked(row);
    else
        emit row_clicked(row);
}

void ClipListView::mouseMoveEvent(QMouseEvent* event)
{
    if (_model) {
        QModelIndex idx = indexAt(event->position().toPoint());
        // Moving within one row costs no repaint, since the model ignores a hover row it already
        // has; a point below the last row clears it.
        _model->set_hover_row(idx.isValid() ? std::optional<int>(idx.row()) : std::nullopt);
    }
    QListView::mouseMoveEvent(event);
}

void ClipListView::leaveEvent(QEvent* event)
{
    // No move event comes once the pointer is outside, so the last row would stay lit without
    // this.
    if (_model)
        _model->set_hover_row(std::nullopt);
    QListView::leaveEvent(event);
}
