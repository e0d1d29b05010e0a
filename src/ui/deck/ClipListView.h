#pragma once

#include <QListView>
#include <QStyledItemDelegate>

#include <optional>

class ClipListModel;

// Paints one clip row: the name part (id, two blanks, name) filling the row, the duration
// at the right, and the "+" queue button at the right end. Text is drawn as plain text.
class ClipRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int ROW_HEIGHT = 34;
    static constexpr int ROW_GAP = 2;
    static constexpr int PLUS_WIDTH = 30;
    static constexpr int DURATION_WIDTH = 110;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The parts of a row's rectangle.
    static QRect plus_rect(const QRect& row);
    static QRect duration_rect(const QRect& row);
    static QRect name_rect(const QRect& row, bool has_duration);
};

// The clip list: rows from a ClipListModel, a click on a row's name selects it, a click on
// its "+" asks to queue it.
class ClipListView : public QListView {
    Q_OBJECT
public:
    explicit ClipListView(QWidget* parent = nullptr);
    void set_clip_model(ClipListModel* model);

signals:
    void row_clicked(int row);
    void queue_clicked(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    ClipListModel* _model = nullptr;
    std::optional<int> _pressed_row;
    bool _pressed_plus = false;
};
