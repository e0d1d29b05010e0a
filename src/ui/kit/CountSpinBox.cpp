#include "ui/kit/CountSpinBox.h"

#include "ui/kit/Palette.h"

#include <QLineEdit>
#include <QPainter>
#include <QPolygonF>
#include <QStyleOptionSpinBox>

#include <algorithm>
#include <cmath>
#include <limits>

CountSpinBox::CountSpinBox(QWidget* parent, int lowest, int highest)
    : QAbstractSpinBox(parent), _lowest(lowest), _highest(highest)
{
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setAccelerated(false);
    connect(lineEdit(), &QLineEdit::textChanged, this, [this] {
        if (on_change)
            on_change();
    });
}

std::optional<long long> CountSpinBox::number() const
{
    const QString text = this->text().trimmed();
    bool ok = false;
    long long whole = text.toLongLong(&ok);
    if (ok)
        return whole;
    double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    // Far beyond any count; held inside long long so the cast below is defined.
    constexpr double limit = 1e15;
    return static_cast<long long>(std::trunc(std::clamp(value, -limit, limit)));
}

void CountSpinBox::set_number(long long value)
{
    set_text(QString::number(value));
}

void CountSpinBox::set_text(const QString& text)
{
    lineEdit()->setText(text);
}

void CountSpinBox::stepBy(int steps)
{
    // A field without a number steps from the lowest value; one out of bounds from the
    // nearest bound.
    long long start = std::clamp<long long>(number().value_or(_lowest), _lowest, _highest);
    long long next = std::clamp<long long>(start + steps, _lowest, _highest);
    set_number(next);
    selectAll();
}

QAbstractSpinBox::StepEnabled CountSpinBox::stepEnabled() const
{
    // Always both: a step at a bound still brings the rows in line with a typed count.
    return StepUpEnabled | StepDownEnabled;
}

void CountSpinBox::paintEvent(QPaintEvent* event)
{
    QAbstractSpinBox::paintEvent(event);
    QStyleOptionSpinBox opt;
    initStyleOption(&opt);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(colour::TEXT));
    for (auto [control, up] : {std::pair{QStyle::SC_SpinBoxUp, true}, std::pair{QStyle::SC_SpinBoxDown, false}}) {
        const QRectF r = style()->subControlRect(QStyle::CC_SpinBox, &opt, control, this);
        const QPointF c = r.center();
        const double dy = up ? -2.0 : 2.0;
        painter.drawPolygon(QPolygonF{{c.x() - 4, c.y() - dy}, {c.x() + 4, c.y() - dy}, {c.x(), c.y() + dy}});
    }
}
