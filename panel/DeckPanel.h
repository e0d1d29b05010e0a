#pragma once

#include "ClipListModel.h"
#include "device/HyperDeck.h"
#include "Mailbox.h"
#include "RunningTime.h"

#include <QFrame>
#include <QPixmap>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CollapsibleSection;
class DropZone;
class ClipListView;
class InOutSection;
class QueueSection;
class TransportSection;
class PanelHost;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QHBoxLayout;
class QTimer;

// The control surface of one deck: connection state, running time, slot buttons and the
// sections (clips, queue, in/out + speed, transport, delete + upload). The panel holds the
// shared play state; the UI thread owns all of it, workers reach it only through posts.
class DeckPanel : public QFrame {
    Q_OBJECT
public:
    DeckPanel(QWidget* parent, QString deck_name, std::shared_ptr<HyperDeck> deck, PanelHost* app);
    ~DeckPanel() override;

    // Connection and grid.
    void set_connected(bool ok);
    void set_active(bool active);
    void set_slot_count(int count);
    // Model in the heading and the slot buttons, as the deck reported them.
    void apply_device_info(const DeviceInfo& info);
    void switch_to_slot(const QString& slot_id);

    // Clip browser.
    void load_clips();
    void select_clip(int index, bool cue = true);
    void select_next();
    void select_prev();
    void _on_clips_loaded(std::vector<ClipEntry> list);
    void _filter_clips();
    void _render_clips(const std::vector<ClipEntry>& list);
    void _fetch_slot_info();
    void _do_reconnect();
    // Shows the deck offline once it hung up or its channel failed; run by the panel's timer.
    void _check_link();
    void _build_slot_buttons(int count);

    // Transport status and notifications.
    void _update_transport_label(const QString& text, const QString& colour);
    // Called on the deck's listener thread: only posts.
    void on_transport_changed(const ReplyFields& info);
    // The callback to hand to the deck's enable_notify: posts through the mailbox, so a
    // notification that arrives after the panel is gone touches nothing.
    TransportCallback transport_callback();
    void _handle_transport_info(const ReplyFields& info);
    void _highlight_playing();

    // Transport.
    void do_play();
    void stop();
    void _cycle_play_mode();
    void do_prev();
    void do_next();
    void do_rewind();
    void do_fast_forward();
    void do_record();
    void _send_play_command();
    // The play command line for a mode and speed.

    // Play queue.
    void _add_to_queue(int clip_id, const std::string& name, const std::string& duration);
    void _clear_queue();
    void _toggle_queue_mode();
    void _queue_select(int index);
    void _queue_remove(int index);
    void _queue_move_up();
    void _queue_move_down();
    void _queue_play_at(int index);
    void _queue_play_next();
    void queue_play_start();
    void _render_queue();

    // In/out range, input and speed.
    void _mark_in();
    void _mark_out();
    void _cue_in_out();
    void _clear_in_out();
    void _change_input(const QString& value);
    void _change_speed(const QString& value);
    static int speed_for(const QString& value);

    // Delete + upload.
    void delete_selected_clip();

    // Running time: one refresh; a 40 ms timer repeats it for the panel's life.
    void update_duration();
    // Seconds on the panel's monotonic clock.
    static double now();

    // The free-space text for a slot info reply, or empty when it names no free space.
    static QString free_space_text(const ReplyFields& fields);

    const QString deck_name;
    const std::shared_ptr<HyperDeck> deck;
    PanelHost* const app;

    std::vector<ClipEntry> clips;
    std::vector<ClipEntry> filtered_clips;
    QString current_slot = QStringLiteral("1");
    std::optional<double> play_start_time;
    std::optional<int> current_playing_clip;
    double _clip_duration_secs = 0;
    bool _suppress_select = false;
    std::optional<int> selected_clip_index;
    bool is_active_deck = false;
    std::map<std::string, QPixmap> _icons;
    std::vector<ClipEntry> queue;
    int queue_position = -1;
    bool queue_mode = false;
    std::optional<int> queue_selected;
    bool _user_stopped = false;
    PlayMode play_mode = PlayMode::single;
    bool _is_paused = false;
    int _play_speed = 100;
    int _slot_count = 2;

    // Widgets.
    QLabel* name_label = nullptr;
    QLabel* conn_dot = nullptr;
    QLabel* conn_status = nullptr;
    QLabel* space_label = nullptr;
    QPushButton* reconnect_btn = nullptr;
    QLabel* tc_label = nullptr;
    QWidget* slot_row = nullptr;
    std::vector<QPushButton*> slot_buttons;
    QScrollArea* scroll_area = nullptr;
    CollapsibleSection* clips_section = nullptr;
    CollapsibleSection* queue_section = nullptr;
    CollapsibleSection* inout_section = nullptr;
    CollapsibleSection* transport_section = nullptr;
    CollapsibleSection* upload_section = nullptr;
    QLineEdit* search_entry = nullptr;
    ClipListView* clip_list = nullptr;
    ClipListModel* clip_model = nullptr;
    QLabel* clip_count = nullptr;
    QLabel* transport_status = nullptr;
    TransportSection* transport = nullptr;
    QueueSection* queue_ui = nullptr;
    InOutSection* inout = nullptr;
    QPushButton* delete_btn = nullptr;
    DropZone* drop_zone = nullptr;

    std::shared_ptr<Mailbox> mailbox() const { return _mailbox; }

    // The "+" of a clip row.
    void queue_add(int row);

protected:
    void _build();
    void _build_header();
    void _build_clips_section();
    void _build_transport_section();
    void _build_queue_section();
    void _build_inout_section();
    void _build_upload_section();
    void _mark_point(bool in_point);
    void _style_slot_button(QPushButton* button, bool current);

    std::shared_ptr<Mailbox> _mailbox;
    // The clip names in lower case, made once per list so a keystroke only compares.
    std::vector<QString> _names_lower;
    QHBoxLayout* _slot_layout = nullptr;
    QTimer* _tc_timer = nullptr;
    RunningTimeDisplay _shown_tc;
    std::optional<bool> _shown_active;
};
