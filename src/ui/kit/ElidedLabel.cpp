/*
 * Measures the label's text against its width and paints either the whole text or its longest
 * fitting start with an ellipsis. The shortened form is worked out afresh by _shown() for each
 * paint and each tooltip request, so text() is never altered and no cut copy can go stale. The
 * size hints tell the layout how far the label may shrink.
 */
#include "ui/kit/ElidedLabel.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace {

const QString ELLIPSIS = QStringLiteral("…");

} // namespace

ElidedLabel::ElidedLabel(QWidget* parent, int max_lines) : QLabel(parent), _max_lines(std::max(1, max_lines))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(_max_lines > 1);
}

void ElidedLabel::set_kept(const QString& start)
{
    _kept = start;
    updateGeometry();
    update();
}

void ElidedLabel::set_gives_way_first(bool first)
{
    _first = first;
    // Expanding lets the label take spare room although sizeHint() then asks only for the minimum.
    setSizePolicy(first ? QSizePolicy::Expanding : QSizePolicy::Preferred, sizePolicy().verticalPolicy());
    updateGeometry();
}

int ElidedLabel::_flags() const
{
    return static_cast<int>(alignment()) | (_max_lines > 1 ? Qt::TextWordWrap : Qt::TextSingleLine);
}

bool ElidedLabel::_fits(const QString& text, int width) const
{
    if (_max_lines == 1)
        return fontMetrics().horizontalAdvance(text) <= width;
    // The huge height leaves the wrapped text unbounded downwards, so its real height can be
    // compared with the allowed lines. The width is tested too, because a single word longer than
    // the line cannot be wrapped.
    const QRect needed = fontMetrics().boundingRect(QRect(0, 0, width, 1 << 20), _flags(), text);
    return needed.width() <= width && needed.height() <= _max_lines * fontMetrics().lineSpacing();
}

QString ElidedLabel::_shown(int width) const
{
    const QString full = text();
    if (_fits(full, width))
        return full;
    // The longest start of the text that fits with the ellipsis; the kept start always stays.
    const qsizetype kept = full.startsWith(_kept) ? _kept.size() : 0;
    // A binary search over the length: low is accepted without a test only at the kept start, and
    // high is the longest length not yet ruled out.
    qsizetype low = kept;
    qsizetype high = full.size();
    while (low < high) {
        // Rounding up guarantees progress: with low 4 and high 5, mid is 5, while rounding down
        // would give 4 again and never end.
        const qsizetype mid = (low + high + 1) / 2;
        if (_fits(full.left(mid).trimmed() + ELLIPSIS, width))
            low = mid;
        else
            high = mid - 1;
    }
    return full.left(low).trimmed() + ELLIPSIS;
}

bool ElidedLabel::elided() const
{
    return _shown(contentsRect().width()) != text();
}

QSize ElidedLabel::sizeHint() const
{
    if (_first)
        return minimumSizeHint();
    const QMargins m = contentsMargins();
    const int lines = _max_lines;
    return {fontMetrics().horizontalAdvance(text()) + m.left() + m.right(),
            lines * fontMetrics().lineSpacing() + m.top() + m.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    // Without a kept start that the text really begins with, the label may shrink to the ellipsis
    // alone.
    const QString least = text().startsWith(_kept) && !_kept.isEmpty() ? _kept + ELLIPSIS : ELLIPSIS;
    return {fontMetrics().horizontalAdvance(least) + m.left() + m.right(),
            fontMetrics().lineSpacing() + m.top() + m.bottom()};
}

bool ElidedLabel::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (elided())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect();
    style()->drawItemText(&painter, area, _flags(), palette(), isEnabled(), _shown(area.width()), foregroundRole());
}
