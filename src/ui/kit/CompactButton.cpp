/*
 * Shows the full or the brief text depending on the width the layout really gives. New texts, new
 * widths and resizes all end in _show_form(), which decides again from the current fields.
 */
#include "ui/kit/CompactButton.h"

#include <QResizeEvent>

CompactButton::CompactButton(const QString& full, QWidget* parent) : QPushButton(full, parent), _full(full)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    set_forms(full, QString());
}

void CompactButton::set_forms(const QString& full, const QString& brief)
{
    _full = full;
    _brief = brief;
    setToolTip(full.trimmed());
    setAccessibleName(full.trimmed());
    _show_form();
}

void CompactButton::set_widths(int full, int brief)
{
    _full_width = full;
    // A brief width above the full one is cut to it, so the minimum hint cannot exceed the maximum
    // width: (80, 100) gives 80 for both.
    _brief_width = std::min(brief, full);
    setMaximumWidth(full);
    updateGeometry();
    _show_form();
}

QSize CompactButton::sizeHint() const
{
    return {_full_width, QPushButton::sizeHint().height()};
}

QSize CompactButton::minimumSizeHint() const
{
    // Without an icon the brief form is its text; with neither, the words stay.
    const bool can_shrink = !_brief.isEmpty() || !icon().isNull();
    return {can_shrink ? _brief_width : _full_width, QPushButton::minimumSizeHint().height()};
}

void CompactButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    _show_form();
}

void CompactButton::_show_form()
{
    // With the default widths a button 79 wide is compact and one 80 wide is not.
    _compact = width() < _full_width && (!_brief.isEmpty() || !icon().isNull());
    const QString& shown = _compact ? _brief : _full;
    if (text() != shown)
        setText(shown);
}
