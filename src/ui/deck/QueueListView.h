#pragma once

#include <QListView>
#include <QStyledItemDelegate>

#include <optional>

class QueueListModel;

// Paints one queued row: its number, the ▶ (playing now) or → (next) mark, the name (struck
// through when its clip is missing), the duration and the "✕" that removes it. Text is
// drawn as plain text.
class QueueRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int ROW_HEIGHT = 26;
    static constexpr int ROW_GAP = 1;
    static constexpr int NUMBER_WIDTH = 24;
    static constexpr int MARK_WIDTH = 16;
    static constexpr int DURATION_WIDTH = 80;
    static constexpr int REMOVE_SIZE = 22;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The parts of a row's rectangle.
    static QRect remove_rect(const QRect& row);
    static QRect name_rect(const QRect& row, bool marked, bool has_duration);
};

// The queue list: rows from a QueueListModel; a click on a row's name picks it, a click on
// its "✕" asks to remove it.
class QueueListView : public QListView {
    Q_OBJECT
public:
    explicit QueueListView(QWidget* parent = nullptr);
    void set_queue_model(QueueListModel* model);

    // Where a row's name and "✕" are, in viewport coordinates (for tests and hit tests).
    QRect name_rect(int row) const;
    QRect remove_rect(int row) const;

signals:
    void row_clicked(int row);
    void remove_clicked(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // The row and whether the point is on its "✕".
    std::optional<std::pair<int, bool>> _hit(const QPoint& point) const;

    QueueListModel* _model = nullptr;
    std::optional<std::pair<int, bool>> _pressed;
};
