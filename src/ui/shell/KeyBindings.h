#pragma once

#include <QObject>

class DeckGrid;
class QWidget;

// The keyboard shortcuts of the main window. They watch key presses for any widget of the
// main window and act on the active deck; in a text field only Return, Escape and the keys
// that choose a deck or a page are theirs, everything else types. Keys typed into other
// windows (settings, Keys, log, message boxes) are left alone.
class KeyBindings : public QObject {
    Q_OBJECT
public:
    KeyBindings(QWidget* window, DeckGrid* const* grid);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool _handle(int key, Qt::KeyboardModifiers modifiers);

    QWidget* _window;
    DeckGrid* const* _grid;
    // The key press last acted on, while it is still being delivered.
    const QEvent* _acted_on = nullptr;
};
