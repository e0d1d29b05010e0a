#pragma once

#include "protocol/ReplyParsing.h"

#include <QFrame>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The QUEUE section's widgets: mode button, info line, move and clear buttons, and the
// list of queued rows, drawn from the panel's queue state.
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
    // Rebuilds the rows and the info line. Entries marked missing (their clip is not on
    // the deck) are struck through.
    void render(const std::vector<ClipEntry>& queue, int position, bool mode, std::optional<int> selected,
                const std::vector<bool>& missing = {});

    // The info line for a queue (also used by tests).
    static QString info_text(const std::vector<ClipEntry>& queue, int position);
    // The name a row shows: trimmed, cut to 30 characters.
    static QString row_name(const std::string& name);

    QPushButton* queue_toggle = nullptr;
    QLabel* queue_info = nullptr;
    QPushButton* up_btn = nullptr;
    QPushButton* down_btn = nullptr;
    QPushButton* clear_btn = nullptr;
    QScrollArea* queue_list = nullptr;
    std::vector<QPushButton*> queue_buttons;
    std::vector<QFrame*> queue_rows;

private:
    QWidget* _rows_holder = nullptr;
    QVBoxLayout* _rows_layout = nullptr;
    Callbacks _callbacks;
};
