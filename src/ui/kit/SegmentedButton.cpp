/*
 * Builds one push button per value and keeps the picked text in _value. Clicks and direct calls
 * both go through pick(), which recolours the row and then calls back; the buttons are told apart
 * by their text alone.
 */
#include "ui/kit/SegmentedButton.h"

#include "ui/kit/Style.h"

#include <QHBoxLayout>
#include <QPushButton>

SegmentedButton::SegmentedButton(QWidget* parent, const QStringList& values, const QString& initial,
                                 std::function<void(const QString&)> on_pick)
    : QWidget(parent), _value(initial), _on_pick(std::move(on_pick))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    for (const QString& v : values) {
        auto* button = new QPushButton(v, this);
        button->setFont(ui_font(9, true));
        button->setFixedHeight(24);
        button->setMinimumWidth(34);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [this, v] { pick(v); });
        row->addWidget(button);
        _buttons.push_back(button);
    }
    // Marks the initial value without calling back.
    _restyle();
}

// A value that matches no button is still stored and reported, but leaves no segment marked. The
// callback comes last, so it already sees the new value().
void SegmentedButton::pick(const QString& value)
{
    _value = value;
    _restyle();
    if (_on_pick)
        _on_pick(value);
}

// Returns null when no button bears this text, and the first one when several do.
QPushButton* SegmentedButton::segment(const QString& value) const
{
    for (auto* b : _buttons)
        if (b->text() == value)
            return b;
    return nullptr;
}

void SegmentedButton::_restyle()
{
    for (auto* b : _buttons) {
        bool picked = b->text() == _value;
        b->setStyleSheet(button_style(picked ? colour::ACCENT : colour::BUTTON,
                                      picked ? colour::ACCENT_HOVER : colour::BUTTON_HOVER, colour::TEXT, 6));
        b->setProperty("picked", picked);
    }
}
