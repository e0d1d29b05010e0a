/*
 * Builds the controls of one deck and keeps them in step with what the deck reports. Slow deck
 * requests run on detached threads that hold shared pointers to the deck and the mailbox, and
 * their results come back as posts that change the widgets. A slot change flows from
 * switch_to_slot through load_clips, _on_clips_loaded and _render_clips to select_clip. The
 * selected row counts positions in filtered_clips, the list on screen, not in clips. A timer
 * started last in the constructor redraws the running time and watches the link.
 */
#include "DeckPanel.h"

#include "device/DeckSession.h"

#include "ClipListView.h"
#include "DropZone.h"
#include "InOutSection.h"
#include "QueueSection.h"
#include "TransportSection.h"
#include "CollapsibleSection.h"
#include "core/ErrorLog.h"
#include "MessageBox.h"
#include "PanelHost.h"
#include "Style.h"
#include "TransportIcons.h"
#include "UiThread.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

QLabel* make_label(const QString& text, const QFont& font, const QString& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps Qt from reading a deck or clip name that contains tags as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setStyleSheet(label_style(colour));
    return label;
}

void set_label_colour(QLabel* label, const QString& colour)
{
    label->setStyleSheet(label_style(colour));
}

// The callback holds its own share of the mailbox, so it can outlive the panel. The raw panel
// pointer is used only inside the posted function, and the reply is copied into it because the
// caller's reference ends with the call.
TransportCallback transport_callback_for(std::shared_ptr<Mailbox> mailbox, DeckPanel* panel)
{
    return [mailbox = std::move(mailbox), panel](const ReplyFields& info) {
        mailbox->post([panel, info] { panel->_handle_transport_info(info); });
    };
}

} // namespace

DeckPanel::DeckPanel(QWidget* parent, QString deck_name_, std::shared_ptr<HyperDeck> deck_, PanelHost* app_)
    : QFrame(parent), deck_name(std::move(deck_name_)), deck(std::move(deck_)), app(app_),
      _icons(make_transport_icons(20)), _mailbox(Mailbox::create(this))
{
    setObjectName(QStringLiteral("deck_panel"));
    // The widgets must exist before the timer is connected, since both of its slots read or write
    // them.
    _build();
    _tc_timer = new QTimer(this);
    // 40 ms gives 25 refreshes a second. Both slots return early when nothing has changed, which
    // keeps this rate cheap.
    _tc_timer->setInterval(40);
    connect(_tc_timer, &QTimer::timeout, this, &DeckPanel::update_duration);
    connect(_tc_timer, &QTimer::timeout, this, &DeckPanel::_check_link);
    update_duration();
    _tc_timer->start();
}

DeckPanel::~DeckPanel()
{
    // Closed here, before the base class deletes the child widgets. Workers still running keep the
    // deck and the mailbox alive through their own shared pointers, and what they post afterwards
    // no longer reaches the panel.
    _mailbox->close();
}

// The steady clock is not moved by changes to the system time. Its starting point is arbitrary, so
// only differences between two values mean anything, and play_start_time has to come from this
// same clock.
double DeckPanel::now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void DeckPanel::_build()
{
    // The selector names the object because QLabel is itself a QFrame: a plain QFrame rule would
    // also give the labels inside this background and border.
    setStyleSheet(QStringLiteral(
        "QFrame#deck_panel { background-color: #1e1e1e; border-radius: 12px; border: 0px solid #1e1e1e; }"));
    // Must be installed before _build_header, which adds its row through layout(). The order of
    // the addWidget calls is the order from top to bottom.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    _build_header();

    tc_label = make_label(QStringLiteral("00:00:00:00"), mono_font(30, true), QStringLiteral("#333333"), this);
    tc_label->setObjectName(QStringLiteral("tc_label"));
    tc_label->setAlignment(Qt::AlignCenter);
    tc_label->setFixedSize(230, 52);
    tc_label->setStyleSheet(QStringLiteral("color: #333333; background-color: #111111; border-radius: 8px;"));
    layout->addWidget(tc_label, 0, Qt::AlignHCenter);

    slot_row = new QWidget(this);
    slot_row->setObjectName(QStringLiteral("slot_row"));
    _slot_layout = new QHBoxLayout(slot_row);
    _slot_layout->setContentsMargins(0, 0, 0, 0);
    _slot_layout->setSpacing(4);
    layout->addWidget(slot_row, 0, Qt::AlignHCenter);
    // Two buttons match the initial _slot_count, so a deck that reports two slots causes no
    // rebuild.
    _build_slot_buttons(2);

    scroll_area = new QScrollArea(this);
    scroll_area->setObjectName(QStringLiteral("scroll_area"));
    scroll_area->setWidgetResizable(true);
    scroll_area->setFrameShape(QFrame::NoFrame);
    scroll_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_area->setStyleSheet(
        QStringLiteral("QScrollArea { background: transparent; }"
                       "QScrollBar:vertical { background: transparent; width: 10px; }"
                       "QScrollBar::handle:vertical { background: #2a2a2a; border-radius: 4px; min-height: 20px; }"
                       "QScrollBar::handle:vertical:hover { background: #3a3a3a; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"));
    // Created without a parent because setWidget hands it to the scroll area, which then owns it.
    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("scroll_inner"));
    inner->setStyleSheet(QStringLiteral("QWidget#scroll_inner { background: transparent; }"));
    auto* inner_layout = new QVBoxLayout(inner);
    inner_layout->setContentsMargins(4, 0, 4, 0);
    inner_layout->setSpacing(2);
    clips_section = new CollapsibleSection(inner, QStringLiteral("CLIPS"), true);
    queue_section = new CollapsibleSection(inner, QStringLiteral("QUEUE"), false);
    inout_section = new CollapsibleSection(inner, QStringLiteral("IN/OUT + SPEED"), false);
    transport_section = new CollapsibleSection(inner, QStringLiteral("TRANSPORT"), true);
    upload_section = new CollapsibleSection(inner, QStringLiteral("DELETE + UPLOAD"), false);
    for (auto* section : {clips_section, queue_section, inout_section, transport_section, upload_section})
        inner_layout->addWidget(section);
    // The stretch takes up spare height at the bottom, so the sections stay together at the top.
    inner_layout->addStretch(1);
    scroll_area->setWidget(inner);
    // The only item here with a stretch factor, so the scroll area gets the extra height when the
    // panel grows.
    layout->addWidget(scroll_area, 1);

    // The section bodies are filled only now, because each of these methods adds to the body of a
    // section created above.
    _build_clips_section();
    _build_queue_section();
    _build_inout_section();
    _build_transport_section();
    _build_upload_section();
}

void DeckPanel::_build_header()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(6);
    name_label = make_label(deck_name, ui_font(13, true), QStringLiteral("#aaaaaa"), header);
    name_label->setObjectName(QStringLiteral("name_label"));
    conn_dot = make_label(QStringLiteral("●"), ui_font(14), colour::OFFLINE, header);
    conn_dot->setObjectName(QStringLiteral("conn_dot"));
    conn_status = make_label(QStringLiteral("Offline"), ui_font(9), colour::OFFLINE, header);
    conn_status->setObjectName(QStringLiteral("conn_status"));
    space_label = make_label(QString(), ui_font(9), colour::QUIET, header);
    space_label->setObjectName(QStringLiteral("space_label"));
    reconnect_btn = new QPushButton(QStringLiteral("↺ Reconnect"), header);
    reconnect_btn->setObjectName(QStringLiteral("reconnect_btn"));
    reconnect_btn->setFixedSize(90, 26);
    reconnect_btn->setFont(ui_font(10));
    reconnect_btn->setStyleSheet(button_style(colour::BUTTON, colour::BUTTON_HOVER, "#ffffff", 8));
    reconnect_btn->setCursor(Qt::PointingHandCursor);
    connect(reconnect_btn, &QPushButton::clicked, this, &DeckPanel::_do_reconnect);
    row->addWidget(name_label);
    row->addWidget(conn_dot);
    row->addWidget(conn_status);
    row->addStretch(1);
    row->addWidget(space_label);
    row->addWidget(reconnect_btn);
    layout()->addWidget(header);
}

void DeckPanel::_build_clips_section()
{
    auto* body = clips_section->body();
    auto* layout = body->layout();

    auto* search_row = new QWidget(body);
    auto* search_layout = new QHBoxLayout(search_row);
    search_layout->setContentsMargins(0, 2, 0, 2);
    search_layout->setSpacing(4);
    auto* search_label
        = make_label(QStringLiteral("Search:"), ui_font(10, true), QStringLiteral("#888888"), search_row);
    search_label->setFixedWidth(52);
    search_entry = new QLineEdit(search_row);
    search_entry->setObjectName(QStringLiteral("search_entry"));
    search_entry->setPlaceholderText(QStringLiteral("clip name…"));
    search_entry->setFixedHeight(32);
    search_entry->setFont(ui_font(11));
    search_entry->setStyleSheet(QStringLiteral("QLineEdit { background-color: #2b2b2b; color: #ffffff; border: 1px "
                                               "solid #444444; border-radius: 8px; padding: 0 8px; }"
                                               "QLineEdit:focus { border-color: #0078d7; }"));
    // textChanged also fires when code alters the text, not just on typing, which is why
    // _on_clips_loaded blocks signals while it clears the field.
    connect(search_entry, &QLineEdit::textChanged, this, &DeckPanel::_filter_clips);
    search_layout->addWidget(search_label);
    search_layout->addWidget(search_entry, 1);
    layout->addWidget(search_row);

    clip_model = new ClipListModel(this);
    clip_list = new ClipListView(body);
    clip_list->setObjectName(QStringLiteral("clip_list"));
    clip_list->set_clip_model(clip_model);
    clip_list->setFixedHeight(160);
    clip_list->setStyleSheet(
        QStringLiteral("QListView { background-color: #141414; border-radius: 10px; padding: 4px; }"));
    // A click cues the deck to the clip, whereas the automatic selection after a render passes
    // false and only marks the row.
    connect(clip_list, &ClipListView::row_clicked, this, [this](int row) { select_clip(row, true); });
    connect(clip_list, &ClipListView::queue_clicked, this, &DeckPanel::queue_add);
    layout->addWidget(clip_list);

    clip_count = make_label(QString(), ui_font(9), QStringLiteral("#444444"), body);
    clip_count->setObjectName(QStringLiteral("clip_count"));
    clip_count->setAlignment(Qt::AlignCenter);
    layout->addWidget(clip_count);
}

void DeckPanel::_build_transport_section()
{
    transport = new TransportSection(transport_section->body(), _icons);
    // A second pointer to the label inside TransportSection, used by _update_transport_label. It
    // is not a separate widget, and status text can be set only after this line has run.
    transport_status = transport->transport_status;
    transport_section->body()->layout()->addWidget(transport);
    connect(transport->play_mode_btn, &QPushButton::clicked, this, &DeckPanel::_cycle_play_mode);
    connect(transport->prev_btn, &QPushButton::clicked, this, &DeckPanel::do_prev);
    connect(transport->rec_btn, &QPushButton::clicked, this, &DeckPanel::do_record);
    connect(transport->next_btn, &QPushButton::clicked, this, &DeckPanel::do_next);
    connect(transport->rew_btn, &QPushButton::clicked, this, &DeckPanel::do_rewind);
    connect(transport->play_btn, &QPushButton::clicked, this, &DeckPanel::do_play);
    connect(transport->ffwd_btn, &QPushButton::clicked, this, &DeckPanel::do_fast_forward);
    connect(transport->stop_btn, &QPushButton::clicked, this, &DeckPanel::stop);
}

void DeckPanel::_build_queue_section()
{
    queue_ui = new QueueSection(queue_section->body());
    queue_section->body()->layout()->addWidget(queue_ui);
    // The section reports a position in the queue. _queue_select stores it as given, while
    // _queue_remove checks its range first.
    queue_ui->set_callbacks({[this](int i) { _queue_select(i); }, [this](int i) { _queue_remove(i); }});
    connect(queue_ui->queue_toggle, &QPushButton::clicked, this, &DeckPanel::_toggle_queue_mode);
    connect(queue_ui->up_btn, &QPushButton::clicked, this, &DeckPanel::_queue_move_up);
    connect(queue_ui->down_btn, &QPushButton::clicked, this, &DeckPanel::_queue_move_down);
    connect(queue_ui->clear_btn, &QPushButton::clicked, this, &DeckPanel::_clear_queue);
}

void DeckPanel::_build_inout_section()
{
    // The callbacks are matched by position: mark in, mark out, cue, clear, input, speed. The
    // first four have the same form, so swapping two would still compile.
    inout = new InOutSection(inout_section->body(),
                             {[this] { _mark_in(); }, [this] { _mark_out(); }, [this] { _cue_in_out(); },
                              [this] { _clear_in_out(); }, [this](const QString& v) { _change_input(v); },
                              [this](const QString& v) { _change_speed(v); }});
    inout_section->body()->layout()->addWidget(inout);
}

void DeckPanel::_build_upload_section()
{
    auto* body = upload_section->body();
    delete_btn = new QPushButton(QStringLiteral("🗑  Delete Clip"), body);
    delete_btn->setObjectName(QStringLiteral("delete_btn"));
    delete_btn->setFixedSize(160, 30);
    delete_btn->setFont(ui_font(10, true));
    delete_btn->setCursor(Qt::PointingHandCursor);
    delete_btn->setStyleSheet(button_style(QStringLiteral("#3a1a1a"), QStringLiteral("#5a2020"), "#ffffff", 8));
    connect(delete_btn, &QPushButton::clicked, this, &DeckPanel::delete_selected_clip);
    // addSpacing belongs to box layouts and not to QLayout, hence the cast. It is unchecked and
    // relies on the section body having a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(body->layout());
    layout->addSpacing(4);
    layout->addWidget(delete_btn, 0, Qt::AlignHCenter);
    layout->addSpacing(4);
    drop_zone = new DropZone(body, deck, this);
    layout->addWidget(drop_zone);
}

// Asks first, then deletes on a worker thread. Success reloads the whole list from the deck
// instead of removing the row here; failure shows a message and leaves the list as it is.
void DeckPanel::delete_selected_clip()
{
    if (!selected_clip_index || *selected_clip_index >= static_cast<int>(filtered_clips.size()))
        return;
    // A copy, so the id and name stay valid even if filtered_clips is rebuilt while the question
    // is open.
    const ClipEntry clip = filtered_clips[static_cast<size_t>(*selected_clip_index)];
    const QString name = QString::fromStdString(clip.name);
    if (!MessageBox::ask_yes_no(
            this, QStringLiteral("Delete Clip"),
            QStringLiteral(
                "Are you sure you want to delete:\n\n\"%1\"\n\nThis will permanently remove the file from the SSD.")
                .arg(name),
            MessageBox::WarningIcon))
        return;
    // The slot is copied as a string before the thread starts, so a later slot change cannot
    // redirect this deletion.
    std::thread([deck = deck, mailbox = _mailbox, panel = this, id = clip.id, name,
                 slot_id = current_slot.toStdString()] {
        if (deck->delete_clip(id, slot_id)) {
            mailbox->post([panel] { panel->load_clips(); });
        } else {
            mailbox->post([panel, name] {
                MessageBox::show_error(panel, QStringLiteral("Delete Failed"),
                                       QStringLiteral("Could not delete \"%1\".\n\nMake sure FTP is enabled on the "
                                                      "HyperDeck:\nSetup Menu → Network → FTP Server → Enabled")
                                           .arg(name));
            });
        }
    }).detach();
}

void DeckPanel::_style_slot_button(QPushButton* button, bool current)
{
    button->setStyleSheet(current ? button_style(colour::CURRENT, QStringLiteral("#226622"), "#ffffff", 10)
                                  : button_style(colour::BUTTON, colour::BUTTON_HOVER, "#ffffff", 10));
    button->setProperty("current", current);
}

// Replaces the whole row of buttons. Deleting a QPushButton also takes it out of its layout and
// its parent, so only the vector needs clearing.
void DeckPanel::_build_slot_buttons(int count)
{
    for (auto* button : slot_buttons)
        delete button;
    slot_buttons.clear();
    // A count of 0 or less still gives one button, and more than four gives four.
    int n = std::clamp(count, 1, 4);
    _slot_count = n;
    // The buttons share about 220 pixels but never get narrower than 60: two slots give 110 each,
    // three give 73, and four would give 55, so they get 60.
    int width = std::max(60, 220 / n);
    for (int i = 1; i <= n; ++i) {
        QString id = QString::number(i);
        auto* button = new QPushButton(QStringLiteral("Slot %1").arg(i), slot_row);
        button->setObjectName(QStringLiteral("slot_btn_%1").arg(i));
        button->setFixedSize(width, 34);
        button->setFont(ui_font(11, true));
        button->setCursor(Qt::PointingHandCursor);
        _style_slot_button(button, id == current_slot);
        // The id is captured by value, since the loop variable is gone by the time the button is
        // clicked.
        connect(button, &QPushButton::clicked, this, [this, id] { switch_to_slot(id); });
        _slot_layout->addWidget(button);
        slot_buttons.push_back(button);
    }
}

void DeckPanel::set_slot_count(int count)
{
    if (count != _slot_count)
        _build_slot_buttons(count);
}

void DeckPanel::apply_device_info(const DeviceInfo& info)
{
    set_slot_count(info.slot_count);
    // The heading is built from deck_name each time, so repeated calls do not pile up models. An
    // empty model leaves the present heading alone.
    if (!info.model.empty())
        name_label->setText(QStringLiteral("%1  (%2)").arg(deck_name, QString::fromStdString(info.model)));
}

// The status text set here is also the state that _check_link reads, so "Online" has to stay the
// same in both places. Going online also refreshes the free space.
void DeckPanel::set_connected(bool ok)
{
    const QString& c = ok ? colour::ONLINE : colour::OFFLINE;
    set_label_colour(conn_dot, c);
    set_label_colour(conn_status, c);
    conn_status->setText(ok ? QStringLiteral("Online") : QStringLiteral("Offline"));
    if (ok)
        _fetch_slot_info();
}

void DeckPanel::set_active(bool active)
{
    // Restyling is costly (a full re-polish of the panel), and the grid calls this for
    // every panel at every play and stop: only a change is drawn.
    if (_shown_active == active)
        return;
    _shown_active = active;
    is_active_deck = active;
    // This replaces the panel's whole style sheet, so the background and radius from _build are
    // repeated along with the new border.
    setStyleSheet(QStringLiteral("QFrame#deck_panel { background-color: #1e1e1e; border-radius: 12px; border: %1; }")
                      .arg(active ? QStringLiteral("2px solid #0078d7") : QStringLiteral("0px solid #1e1e1e")));
    set_label_colour(name_label, active ? QStringLiteral("#ffffff") : QStringLiteral("#666666"));
}

// Marks the new slot at once, without waiting for the deck, then selects it on a worker thread and
// reloads the clips.
void DeckPanel::switch_to_slot(const QString& slot_id)
{
    current_slot = slot_id;
    // Slot ids count from 1 and the vector from 0, so button 0 stands for slot "1".
    for (size_t i = 0; i < slot_buttons.size(); ++i)
        _style_slot_button(slot_buttons[i], QString::number(i + 1) == slot_id);
    std::thread([deck = deck, mailbox = _mailbox, panel = this, slot = slot_id.toStdString()] {
        deck->select_slot(slot);
        // Leaves the deck half a second to change slots before its clip list is asked for. The
        // pause is on the worker thread, so the panel keeps responding.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        mailbox->post([panel] { panel->load_clips(); });
    }).detach();
}

// Empties the list at once, so rows of the previous slot cannot be clicked while the new list is
// fetched. Cueing stays suppressed until shortly after the new list has arrived.
void DeckPanel::load_clips()
{
    _suppress_select = true;
    clip_model->set_clips({});
    filtered_clips.clear();
    selected_clip_index.reset();
    clip_count->setText(QStringLiteral("Loading…"));
    std::thread([deck = deck, mailbox = _mailbox, panel = this] {
        auto list = deck->get_clips();
        mailbox->post([panel, list = std::move(list)]() mutable { panel->_on_clips_loaded(std::move(list)); });
    }).detach();
}

void DeckPanel::_on_clips_loaded(std::vector<ClipEntry> list)
{
    clips = std::move(list);
    // _names_lower runs parallel to clips: entry i is the name of clip i. Both have to be rebuilt
    // together, or the search would match the wrong clips.
    _names_lower.clear();
    _names_lower.reserve(clips.size());
    for (const auto& clip : clips)
        _names_lower.push_back(QString::fromStdString(clip.name).toLower());
    {
        // Without the blocker, clearing the field would run _filter_clips and render the list an
        // extra time just before the call below.
        QSignalBlocker block(search_entry);
        search_entry->clear();
    }
    _render_clips(clips);
    _fetch_slot_info();
    // The first row is selected 150 ms after the render, so suppression outlasts it. Clicks in
    // this short time mark a row but do not move the deck.
    after(300, this, [this] { _suppress_select = false; });
}

void DeckPanel::_filter_clips()
{
    // Spaces around the query are ignored, so a query of spaces alone shows the full list.
    // Matching ignores case and finds the text anywhere in the name.
    QString query = search_entry->text().toLower().trimmed();
    if (query.isEmpty()) {
        _render_clips(clips);
        return;
    }
    std::vector<ClipEntry> shown;
    for (size_t i = 0; i < clips.size(); ++i) {
        bool match = i < _names_lower.size() ? _names_lower[i].contains(query)
                                             : QString::fromStdString(clips[i].name).toLower().contains(query);
        if (match)
            shown.push_back(clips[i]);
    }
    _render_clips(shown);
}

// Makes the given list the visible one and drops the selection. The argument must not be
// filtered_clips itself, which is emptied before the list is read.
void DeckPanel::_render_clips(const std::vector<ClipEntry>& list)
{
    filtered_clips.clear();
    for (const auto& clip : list) {
        // Entries whose name is blank are left out, so row numbers here can differ from positions
        // in clips.
        if (!trim(clip.name).empty())
            filtered_clips.push_back(clip);
    }
    selected_clip_index.reset();
    clip_model->set_clips(filtered_clips);
    size_t n = filtered_clips.size();
    if (n == 0)
        clip_count->setText(QStringLiteral("No clips found"));
    else
        clip_count->setText(QStringLiteral("%1 clip%2").arg(n).arg(n == 1 ? "" : "s"));
    if (n > 0)
        after(150, this, [this] { select_clip(0, false); });
}

// Marks a row and, if cue is set and not suppressed, sends the deck to that clip. An index outside
// the visible list changes nothing.
void DeckPanel::select_clip(int index, bool cue)
{
    if (index < 0 || index >= static_cast<int>(filtered_clips.size()))
        return;
    selected_clip_index = index;
    // Passing no playing row removes the play mark. _highlight_playing is the call that passes
    // both rows.
    clip_model->set_highlight(index, std::nullopt);
    clip_list->scrollTo(clip_model->index(index));
    if (cue && !_suppress_select) {
        deck->goto_clip(filtered_clips[static_cast<size_t>(index)].id);
        // Cueing ends what was playing, so the running time, the playing row and the pause state
        // are reset together.
        play_start_time.reset();
        current_playing_clip.reset();
        _is_paused = false;
    }
}

void DeckPanel::select_next()
{
    int target = selected_clip_index.value_or(0) + 1;
    // Stops at the last row and does not wrap round to the first.
    if (target < static_cast<int>(filtered_clips.size()))
        select_clip(target, true);
}

void DeckPanel::select_prev()
{
    int target = selected_clip_index.value_or(0) - 1;
    if (target >= 0)
        select_clip(target, true);
}

void DeckPanel::_highlight_playing()
{
    clip_model->set_highlight(selected_clip_index, current_playing_clip);
}

// Tries the fields in a fixed order and returns the first usable one; the first two are passed on
// as the deck wrote them. It touches no widget, so _fetch_slot_info can call it on a worker
// thread.
QString DeckPanel::free_space_text(const ReplyFields& fields)
{
    if (auto it = fields.find("free recording time"); it != fields.end())
        return QString::fromStdString(it->second);
    if (auto it = fields.find("free"); it != fields.end())
        return QString::fromStdString(it->second);
    // Real decks report free space only as "recording time", in seconds.
    if (auto it = fields.find("recording time"); it != fields.end()) {
        const std::string& v = it->second;
        // Only a run of 1 to 11 digits is accepted. That always fits a long long, so stoll cannot
        // throw here; other text falls through to the empty result.
        if (!v.empty() && v.size() < 12
            && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            long long secs = std::stoll(v);
            // 7384 seconds gives 7384 / 3600 = 2 hours and 123 % 60 = 3 minutes, padded to two
            // digits: "2h 03m".
            return QStringLiteral("%1h %2m").arg(secs / 3600).arg((secs / 60) % 60, 2, 10, QLatin1Char('0'));
        }
    }
    return {};
}

void DeckPanel::_fetch_slot_info()
{
    std::thread([deck = deck, mailbox = _mailbox, panel = this] {
        QString free = free_space_text(deck->get_slot_info());
        // With no usable value nothing is posted, and the label keeps its earlier text.
        if (free.isEmpty())
            return;
        mailbox->post([panel, free] {
            panel->space_label->setText(QStringLiteral("Free: ") + free);
            set_label_colour(panel->space_label, colour::QUIET);
        });
    }).detach();
}

// Opens a new session on a worker thread. The disabled button prevents a second attempt meanwhile,
// and the last post enables it again after either outcome.
void DeckPanel::_do_reconnect()
{
    reconnect_btn->setText(QStringLiteral("…"));
    reconnect_btn->setEnabled(false);
    // Showing the deck offline also keeps _check_link quiet while the connection is being
    // reopened, since it acts only on a panel that says "Online".
    set_connected(false);
    _update_transport_label(QStringLiteral("RECONNECTING…"), colour::PASSING);
    std::thread([deck = deck, mailbox = _mailbox, panel = this, name = deck_name] {
        try {
            auto info = DeckSession(deck, name.toStdString()).open(transport_callback_for(mailbox, panel));
            mailbox->post([panel, info] {
                panel->set_connected(true);
                if (info)
                    panel->apply_device_info(*info);
                // Selects the slot again on the newly opened session, which also reloads the clip
                // list.
                panel->switch_to_slot(panel->current_slot);
                panel->_update_transport_label(QStringLiteral("STOPPED"), colour::QUIET);
            });
        } catch (const std::exception& e) {
            log_error("reconnect", e);
            QString text
                = QStringLiteral("Could not reconnect to %1\n%2").arg(name, QString::fromStdString(exception_text(e)));
            mailbox->post([panel, text] { MessageBox::show_error(panel, QStringLiteral("Reconnect Failed"), text); });
            mailbox->post([panel] { panel->_update_transport_label(QStringLiteral("OFFLINE"), colour::OFFLINE); });
        }
        mailbox->post([panel] {
            panel->reconnect_btn->setText(QStringLiteral("↺ Reconnect"));
            panel->reconnect_btn->setEnabled(true);
        });
    }).detach();
}

void DeckPanel::_check_link()
{
    // Nothing else tells the operator that a deck went away: the panel would go on
    // showing it online, and playing, until the operator reconnected.
    if (conn_status->text() != QLatin1String("Online") || (deck->connected && !deck->deck_hung_up()))
        return;
    set_connected(false);
    _update_transport_label(QStringLiteral("OFFLINE"), colour::OFFLINE);
}

void DeckPanel::_update_transport_label(const QString& text, const QString& colour)
{
    transport_status->setText(text);
    set_label_colour(transport_status, colour);
}

void DeckPanel::on_transport_changed(const ReplyFields& info)
{
    _mailbox->post([this, info] { _handle_transport_info(info); });
}

TransportCallback DeckPanel::transport_callback()
{
    return transport_callback_for(_mailbox, this);
}

void DeckPanel::queue_add(int row)
{
    // The row refers to the visible list. The queue gets its own copy of the clip's data, so a
    // later search or reload does not affect the entry.
    if (row < 0 || row >= static_cast<int>(filtered_clips.size()))
        return;
    const ClipEntry& clip = filtered_clips[static_cast<size_t>(row)];
    _add_to_queue(clip.id, clip.name, clip.duration);
}

// Works out the display from the start time and clip length, and touches the label only when the
// result differs from the last one drawn.
void DeckPanel::update_duration()
{
    RunningTimeDisplay shown = running_time_display(play_start_time, _clip_duration_secs, now());
    if (shown == _shown_tc)
        return;
    tc_label->setText(shown.text);
    // The text changes far more often than the colour, and setting a style sheet costs much more
    // than setting text.
    if (shown.colour != _shown_tc.colour)
        tc_label->setStyleSheet(
            QStringLiteral("color: %1; background-color: #111111; border-radius: 8px;").arg(shown.colour.name()));
    _shown_tc = shown;
}
