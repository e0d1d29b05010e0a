#pragma once

#include "device/HyperDeck.h"
#include "ui/deck/DeckController.h"
#include "ui/deck/RunningTime.h"
#include "ui/kit/CompactButton.h"

#include <QFrame>
#include <QPixmap>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CollapsibleSection;
class ClipListModel;
class ClipListView;
class DropZone;
class GroupTag;
class ShareBadge;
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
// sections (clips, queue, in/out + speed, transport, delete + upload). A view: the deck's
// state and rules live in its DeckController, which the panel owns and shows.
class DeckPanel : public QFrame {
    Q_OBJECT
public:
    DeckPanel(QWidget* parent, QString deck_name, std::shared_ptr<HyperDeck> deck, PanelHost* host);
    ~DeckPanel() override;

    DeckController& controller() const { return *_controller; }
    const QString deck_name;

    // The grid marks the deck the keys act on.
    void set_active(bool active);
    bool is_active_deck() const { return _is_active; }
    // The deck plays: its ON AIR tag and green bar are shown.
    bool on_air_shown() const { return _on_air; }
    // The deck's place in a group, from the grid's DeckGroups: the leader it follows (a tag by
    // the name, struck through while taken out) and the group's colour on the panel's top
    // edge. Both none for a deck in no group.
    void show_group(std::optional<int> leader, std::optional<int> group_colour, bool detached);
    // A follower's drift from its leader in frames: shown with a Re-sync button once it is
    // over a frame, amber up to five and red beyond; hidden for none.
    void show_drift(std::optional<int> frames);

    // Asks before deleting the selected clip from the deck.
    void delete_selected_clip();
    // Asks before recording.
    void do_record();

    // Running time: one refresh; a 40 ms timer repeats it for the panel's life.
    void update_duration();

    // Widgets.
    QLabel* name_label = nullptr;
    // Shown on a follower's panel only; its clicks go to the grid.
    GroupTag* group_tag = nullptr;
    ShareBadge* share_badge = nullptr;
    QLabel* on_air_tag = nullptr;
    QLabel* on_air_bar = nullptr;
    QLabel* conn_dot = nullptr;
    QLabel* conn_status = nullptr;
    QLabel* space_label = nullptr;
    CompactButton* reconnect_btn = nullptr;
    QLabel* tc_label = nullptr;
    // A short message about the last action (a clip that is gone); hidden when empty, its
    // place kept.
    QLabel* notice_label = nullptr;
    QWidget* drift_row = nullptr;
    QLabel* drift_label = nullptr;
    QPushButton* resync_btn = nullptr;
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

signals:
    // The operator asked to put this follower back in step with its leader.
    void resync_pressed();

private:
    void _bind();
    void _build();
    void _build_header();
    void _build_clips_section();
    void _build_transport_section();
    void _build_queue_section();
    void _build_inout_section();
    void _build_upload_section();
    void _build_slot_buttons(int count);
    void _style_slot_button(QPushButton* button, bool current);
    void _show_connected(bool ok);
    void _restyle();
    void _show_clips();
    void _show_selection(std::optional<int> index);
    void _show_highlight();
    void _show_on_air(bool on_air);
    void _show_transport(const QString& text, const QString& colour);
    void _show_play_mode(PlayMode mode);
    void _show_queue();

    PanelHost* const _host;
    std::unique_ptr<DeckController> _controller;
    std::map<std::string, QPixmap> _icons;
    QHBoxLayout* _slot_layout = nullptr;
    RunningTimeDisplay _shown_tc;
    std::optional<bool> _shown_active;
    // The group's colour; empty outside any group.
    QString _group_colour;
    bool _is_active = false;
    bool _on_air = false;
    int _notices = 0;
    // The notice line says the deck is being tried again; the deck's return clears it.
    bool _link_notice = false;
    static constexpr int NOTICE_MS = 6000;
};
