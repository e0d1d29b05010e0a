#pragma once

#include "protocol/ReplyParsing.h"

#include <QFrame>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QueueListModel;
class QueueListView;

// The QUEUE section's widgets: mode button, info line, move and clear buttons, and the
// list of queued rows (a model and a view painting them), drawn from the panel's queue
// state.
class QueueSection : public QFrame {
    Q_OBJECT
public:
    explicit QueueSection(QWidget* parent);

    struct Callbacks {
        std::function<void(int)> select;
        std::function<void(int)> remove;
    };
    void set_callbacks(Callbacks callbacks) { _callbacks = std::move(callbacks); }

    void set_mode_look(bool on);
    // Brings the rows and the info line up to the queue: only rows that changed are
    // touched, so adding an entry to a long queue costs one row.
    void render(const std::vector<ClipEntry>& queue, int position, bool mode, std::optional<int> selected);
    // The deck's clips: queued entries whose clip is not among them are struck through.
    void set_deck_clips(const std::vector<ClipEntry>& clips);

    // The info line for a queue (also used by tests).
    static QString info_text(const std::vector<ClipEntry>& queue, int position);
    static QString info_text(int count, int position, double remaining_seconds);

    QPushButton* queue_toggle = nullptr;
    QLabel* queue_info = nullptr;
    QPushButton* up_btn = nullptr;
    QPushButton* down_btn = nullptr;
    QPushButton* clear_btn = nullptr;
    QueueListModel* queue_model = nullptr;
    QueueListView* queue_list = nullptr;

private:
    Callbacks _callbacks;
};
