#pragma once

#include <QPushButton>

class QResizeEvent;

// A button that gives up its words on a narrow panel: its full text (beside its icon) at
// full width, only its icon or a brief text below that. It asks the layout for the full
// width and takes the brief one when no more is left. Its tooltip and accessible name keep
// the full words.
class CompactButton : public QPushButton {
    Q_OBJECT
public:
    CompactButton(const QString& full, QWidget* parent);

    // brief: what the button shows when narrow; empty for its icon alone.
    void set_forms(const QString& full, const QString& brief);
    void set_widths(int full, int brief);
    bool compact() const { return _compact; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _show_form();

    QString _full;
    QString _brief;
    int _full_width = 80;
    int _brief_width = 40;
    bool _compact = false;
};
