#include "ui/shell/KeyBindings.h"

#include "ui/shell/DeckGrid.h"
#include "ui/deck/DeckController.h"
#include "ui/deck/DeckPanel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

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
    bool handled = _handle(key->key(), key->modifiers());
    // Set once the action returned: a message box's own events ran in between.
    _acted_on = event;
    // A text field still gets its key (a space typed in the search also plays). Anywhere
    // else the shortcut is the key's only meaning: a focused button must not be pressed too.
    return handled && !qobject_cast<QLineEdit*>(widget);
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
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_Return:
        panel->controller().do_play();
        return true;
    case Qt::Key_Escape:
        panel->controller().stop();
        return true;
    case Qt::Key_Up:
        panel->controller().select_prev();
        return true;
    case Qt::Key_Down:
        panel->controller().select_next();
        return true;
    case Qt::Key_Delete:
        panel->delete_selected_clip();
        return true;
    default:
        return false;
    }
}
