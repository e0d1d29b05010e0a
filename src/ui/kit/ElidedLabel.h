#pragma once

#include <QLabel>

// A label that gives way on a narrow panel: its text is wrapped over up to max_lines lines
// and cut with "…" where it still does not fit. text() stays whole, and while the text is
// cut the tooltip shows it whole, unless the owner gives the label a tooltip of its own. A
// kept start (a deck's name) is never cut: the label is never narrower than it.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent, int max_lines = 1);

    void set_kept(const QString& start);
    // The label asks for no more than its least and takes what room its row has left: the
    // first text of the row to give way.
    void set_gives_way_first(bool first);
    // Whether the text, as laid out at the label's width, is cut.
    bool elided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString _shown(int width) const;
    bool _fits(const QString& text, int width) const;
    int _flags() const;

    const int _max_lines;
    QString _kept;
    bool _first = false;
};
