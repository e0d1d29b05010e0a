#pragma once

#include <QFrame>
#include <QString>

class QLabel;

// A titled block of a deck panel that the operator can fold away: a thin header bar
// (triangle and title) above a body frame. Folding keeps the body's widgets and their
// state; it only takes the body out of the layout.
class CollapsibleSection : public QFrame {
    Q_OBJECT
public:
    // fill: background of the whole section; empty means transparent.
    CollapsibleSection(QWidget* parent, const QString& title, bool expanded = true, const QString& fill = {});

    // Flips between expanded and collapsed.
    void toggle();
    bool is_expanded() const { return _expanded; }
    // The frame to put the section's widgets in; body()->layout() is a QVBoxLayout
    // with zero margins.
    QFrame* body() const { return content; }

    QFrame* header = nullptr;
    QLabel* arrow = nullptr;
    QLabel* title_label = nullptr;
    QFrame* content = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply_state();

    bool _expanded = true;
};
