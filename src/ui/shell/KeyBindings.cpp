#include "ui/shell/KeyBindings.h"

#include "ui/shell/DeckGrid.h"
#include "ui/deck/DeckController.h"
#include "ui/deck/DeckPanel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace {

bool is_text_field(const QWidget* widget)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(widget))
        return !line->isReadOnly();
    return qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget);
}

// The keys that choose a deck or a page: they never type anything.
bool is_choosing_key(int key, Qt::KeyboardModifiers modifiers)
{
    const bool control_digit = (modifiers & Qt::ControlModifier) && key >= Qt::Key_1 && key <= Qt::Key_4;
    return control_digit || (key >= Qt::Key_F1 && key <= Qt::Key_F16) || key == Qt::Key_PageUp
        || key == Qt::Key_PageDown;
}

} // namespace

KeyBindings::KeyBindings(QWidget* window, DeckGrid* const* grid) : QObject(window), _window(window), _grid(grid)
{
    qApp->installEventFilter(this);
}

bool KeyBindings::eventFilter(QObject* watched, QEvent* event)
{
    // A press travels on to the parents before any other event is delivered.
    if (event != _acted_on || event->type() != QEvent::KeyPress)
        _acted_on = nullptr;
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != _window || QApplication::activeModalWidget())
        return false;
    // An unhandled key travels on to the parents of the focus widget; act on its first
    // delivery only.
    QWidget* first = QApplication::focusWidget() ? QApplication::focusWidget() : _window;
    if (widget != first)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // A key that opened a message box may travel on to the parents once the box closes,
    // when the focus has not come back yet: the same press is never acted on twice.
    if (event == _acted_on)
        return false;
    bool handled = false;
    if (is_text_field(widget)) {
        // In a text field the keys type: a space, a Delete or an arrow edits the text and never
        // reaches the deck. Return plays the selected match; Escape leaves the field, so a
        // second Escape is the transport's. The deck and page keys work from here too.
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            handled = _handle(Qt::Key_Return, key->modifiers());
            break;
        case Qt::Key_Escape:
            widget->clearFocus();
            handled = true;
            break;
        default:
            handled = is_choosing_key(key->key(), key->modifiers()) && _handle(key->key(), key->modifiers());
            break;
        }
    } else {
        handled = _handle(key->key(), key->modifiers());
    }
    // Set once the action returned: a message box's own events ran in between.
    _acted_on = event;
    // The shortcut is the key's only meaning: a focused button must not be pressed too.
    return handled;
}

bool KeyBindings::_handle(int key, Qt::KeyboardModifiers modifiers)
{
    DeckGrid* grid = *_grid;
    if (!grid)
        return false;
    const bool control = modifiers & Qt::ControlModifier;
    if (control && !(modifiers & Qt::KeypadModifier) && key >= Qt::Key_1 && key <= Qt::Key_4) {
        grid->_goto_page(key - Qt::Key_1);
        return true;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F16) {
        grid->_switch_to_deck(key - Qt::Key_F1 + 1);
        return true;
    }
    switch (key) {
    case Qt::Key_PageUp:
        grid->_cycle_deck(-1);
        return true;
    case Qt::Key_PageDown:
        grid->_cycle_deck(+1);
        return true;
    default:
        break;
    }
    DeckPanel* panel = grid->_active_panel();
    if (!panel)
        return false;
    DeckController& deck = panel->controller();
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_Return:
        deck.do_play();
        return true;
    case Qt::Key_Escape:
        deck.stop();
        return true;
    case Qt::Key_Up:
        deck.select_prev();
        return true;
    case Qt::Key_Down:
        deck.select_next();
        return true;
    case Qt::Key_Delete:
        panel->delete_selected_clip();
        return true;
    default:
        return false;
    }
}
