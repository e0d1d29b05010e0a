/*
 * Builds the widgets of one deck's panel and keeps them in step with its DeckController. Control
 * runs in a loop: a click or typed text calls the controller, the controller answers with signals,
 * and the handlers set up in _bind() redraw just the part concerned, reading clips, queue and slot
 * back from the controller. The running time is the exception: it is polled at every tick of the
 * shared FrameTicker. What the panel remembers itself is mostly what it last drew, so that
 * repeated calls cost nothing. The widgets have to be built before the signals are bound.
 */
#include "ui/deck/DeckPanel.h"

#include "core/GroupDrift.h"
#include "core/Utf8Text.h"

#include "ui/deck/ClipListModel.h"
#include "ui/deck/ClipListView.h"
#include "ui/deck/DeckController.h"
#include "ui/deck/DropZone.h"
#include "ui/deck/GroupTag.h"
#include "ui/deck/ShareBadge.h"
#include "ui/deck/InOutSection.h"
#include "ui/deck/PanelLooks.h"
#include "ui/deck/PanelHost.h"
#include "ui/deck/QueueSection.h"
#include "ui/deck/TransportSection.h"
#include "ui/kit/CollapsibleSection.h"
#include "ui/kit/FrameTicker.h"
#include "ui/kit/CompactButton.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/MessageBox.h"
#include "ui/kit/Style.h"
#include "ui/kit/TransportIcons.h"
#include "ui/kit/UiThread.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

// The member deck_name is declared before _controller in the class, so it is already filled when
// the controller is built from it. The parameter deck_name_ has been moved from by then and must
// not be used here.
DeckPanel::DeckPanel(QWidget* parent, QString deck_name_, std::shared_ptr<HyperDeck> deck, PanelHost* host)
    : QFrame(parent), deck_name(std::move(deck_name_)), _host(host),
      _controller(std::make_unique<DeckController>(deck_name, std::move(deck))), _icons(make_transport_icons(20))
{
    setObjectName(QStringLiteral("deck_panel"));
    // _build() comes first because the handlers of _bind() use the widget pointers without a null
    // check. It reads the slot count and the current slot from the controller, so changes
    // signalled later only have to update what stands.
    _build();
    _bind();
    // The ticker is shared and outlives any one panel; with the panel and the controller as
    // receivers, Qt drops each connection when its receiver is destroyed. The direct call below
    // fills the display before the first tick.
    connect(FrameTicker::shared(), &FrameTicker::tick, this, &DeckPanel::update_duration);
    connect(FrameTicker::shared(), &FrameTicker::tick, _controller.get(), &DeckController::check_link);
    update_duration();
}

// Members go before the QFrame base deletes the child widgets, so _controller is already gone
// while the drop zone and the queue and in/out callbacks still hold its raw pointer. Nothing in
// those widgets may call it while being destroyed.
DeckPanel::~DeckPanel() = default;

// Connects each controller signal to the piece of the panel it changes. Called once, from the
// constructor: a second call would double every connection, and with it the error boxes.
void DeckPanel::_bind()
{
    DeckController* c = _controller.get();
    connect(c, &DeckController::connection_changed, this, &DeckPanel::_show_connected);
    connect(c, &DeckController::device_info_changed, this,
            [this](const QString& model) { name_label->setText(QStringLiteral("%1  (%2)").arg(deck_name, model)); });
    connect(c, &DeckController::slot_count_changed, this, &DeckPanel::_build_slot_buttons);
    // Slot ids are the slot's number as text, counted from 1, while slot_buttons counts from 0: id
    // "2" marks slot_buttons[1]. An id that matches no button leaves them all drawn as not
    // current.
    connect(c, &DeckController::slot_changed, this, [this](const QString& slot_id) {
        for (size_t i = 0; i < slot_buttons.size(); ++i)
            _style_slot_button(slot_buttons[i], QString::number(i + 1) == slot_id);
    });
    // The old rows are taken away at once, so none of them can be clicked while the new list is
    // being read.
    connect(c, &DeckController::clips_loading, this, [this] {
        clip_model->set_clips({});
        clip_count->setText(QStringLiteral("Loading…"));
    });
    // Without the blocker, clearing the field would emit textChanged and so call filter_clips()
    // from inside the controller's own clips_loaded signal. Qt runs slots in the order they were
    // connected, so this happens before the queue is refreshed by the second clips_loaded handler.
    connect(c, &DeckController::clips_loaded, this, [this] {
        QSignalBlocker block(search_entry);
        search_entry->clear();
    });
    connect(c, &DeckController::clips_shown, this, &DeckPanel::_show_clips);
    connect(c, &DeckController::clips_not_read, this, [this](const QString& text) {
        clip_model->set_clips({});
        clip_count->setText(text);
    });
    // An entry whose clip the deck no longer lists (a restored queue, a clip deleted since)
    // stays, struck through, so nothing is dropped without the operator seeing it.
    connect(c, &DeckController::clips_loaded, this, [this] {
        // render() is not given the deck's clips, so they have to be handed over before the queue
        // is drawn again.
        queue_ui->set_deck_clips(_controller->clips());
        _show_queue();
    });
    connect(c, &DeckController::selection_changed, this, &DeckPanel::_show_selection);
    connect(c, &DeckController::highlight_changed, this, &DeckPanel::_show_highlight);
    connect(c, &DeckController::on_air_changed, this, &DeckPanel::_show_on_air);
    connect(c, &DeckController::transport_status_changed, this, &DeckPanel::_show_transport);
    connect(c, &DeckController::play_mode_changed, this, &DeckPanel::_show_play_mode);
    connect(c, &DeckController::queue_changed, this, &DeckPanel::_show_queue);
    // Only the look of the mode changes here; the entries are drawn again on queue_changed, which
    // passes the mode along too.
    connect(c, &DeckController::queue_mode_changed, this, [this](bool on) { queue_ui->set_mode_look(on); });
    connect(c, &DeckController::free_space_changed, this, [this](const FreeSpace& free) {
        space_label->setText(QStringLiteral("Free: ") + free_space_text(free));
        set_label_colour(space_label, colour::QUIET);
    });
    connect(c, &DeckController::point_marked, this,
            [this](bool in_point, const QString& tc) { (in_point ? inout->in_entry : inout->out_entry)->setText(tc); });
    connect(c, &DeckController::in_out_cleared, this, [this] {
        inout->in_entry->clear();
        inout->out_entry->clear();
    });
    connect(c, &DeckController::delete_failed, this, [this](const QString& name) {
        MessageBox::show_error(this, QStringLiteral("Delete Failed"),
                               QStringLiteral("Could not delete \"%1\".\n\nMake sure FTP is enabled on the "
                                              "HyperDeck:\nSetup Menu → Network → FTP Server → Enabled")
                                   .arg(name));
    });
    // Each notice takes a number, and its timer hides the line only if that number is still the
    // latest. A notice at 0 s gets 1 and another at 4 s gets 2: the first timer fires at 6 s,
    // finds 2 and leaves the text alone, and the second hides it at 10 s. Clearing _link_notice
    // keeps the deck's return from hiding this message early.
    connect(c, &DeckController::notice, this, [this](const QString& text) {
        _link_notice = false;
        notice_label->setText(text);
        notice_label->show();
        // Until the next notice or a few seconds on: it tells what just happened.
        const int shown = ++_notices;
        after(NOTICE_MS, this, [this, shown] {
            if (shown == _notices)
                notice_label->hide();
        });
    });
    connect(c, &DeckController::link_retrying, this, [this](const QString& text) {
        // Stays until the deck is back: the operator should not have to catch it.
        ++_notices;
        _link_notice = true;
        notice_label->setText(text);
        notice_label->show();
    });
    // The button stays disabled until reconnect_finished. reconnect_failed only shows its message,
    // so a failed attempt needs reconnect_finished as well to make the button usable again.
    connect(c, &DeckController::reconnect_started, this, [this] {
        reconnect_btn->set_forms(QStringLiteral("…"), QStringLiteral("…"));
        reconnect_btn->setEnabled(false);
    });
    connect(c, &DeckController::reconnect_failed, this,
            [this](const QString& text) { MessageBox::show_error(this, QStringLiteral("Reconnect Failed"), text); });
    connect(c, &DeckController::reconnect_finished, this, [this] {
        reconnect_btn->set_forms(QStringLiteral("↺ Reconnect"), QStringLiteral("↺"));
        reconnect_btn->setEnabled(true);
    });
}

// Stacks the panel from top to bottom in the order of the addWidget calls. The outer layout must
// exist before _build_header(), which adds to it through layout(), and the five collapsible
// sections before the _build_*_section() calls, which fill their bodies.
void DeckPanel::_build()
{
    setStyleSheet(panel_style(false, _group_colour));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    _build_header();

    tc_label = make_label(QStringLiteral("00:00:00:00"), mono_font(30, true), colour::TIMECODE_IDLE, this);
    tc_label->setObjectName(QStringLiteral("tc_label"));
    tc_label->setAlignment(Qt::AlignCenter);
    // A fixed size keeps the running digits from shifting the layout as they change.
    tc_label->setFixedSize(230, 52);
    tc_label->setStyleSheet(timecode_style(colour::TIMECODE_IDLE));
    layout->addWidget(tc_label, 0, Qt::AlignHCenter);

    // The notice line keeps its place, two lines high, whether it says something or not: a
    // notice that comes or goes moves no button under the operator's pointer. A longer one
    // is cut, and shown whole as its tooltip.
    auto* notice_place = new QWidget(this);
    notice_place->setObjectName(QStringLiteral("notice_place"));
    auto* notice_layout = new QVBoxLayout(notice_place);
    notice_layout->setContentsMargins(0, 0, 0, 0);
    notice_label = new ElidedLabel(notice_place, 2);
    notice_label->setObjectName(QStringLiteral("notice_label"));
    notice_label->setFont(ui_font(10, true));
    notice_label->setStyleSheet(label_style(colour::PASSING));
    notice_label->setAlignment(Qt::AlignCenter);
    notice_label->hide();
    // A layout gives a hidden widget no room, so the label sits in a holder that is itself never
    // hidden. The holder's height is read after the font is set, because the size hint depends on
    // it.
    notice_layout->addWidget(notice_label);
    notice_place->setFixedHeight(notice_label->sizeHint().height());
    layout->addWidget(notice_place);

    // Unlike the notice line, this row is hidden as a whole and takes no room until show_drift()
    // shows it.
    drift_row = new QWidget(this);
    auto* drift_layout = new QHBoxLayout(drift_row);
    drift_layout->setContentsMargins(0, 0, 0, 0);
    drift_layout->setSpacing(8);
    drift_label = make_label(QString(), mono_font(11, true), colour::PASSING, drift_row);
    drift_label->setObjectName(QStringLiteral("drift_label"));
    drift_label->setTextFormat(Qt::PlainText);
    resync_btn = new QPushButton(QStringLiteral("Re-sync"), drift_row);
    resync_btn->setObjectName(QStringLiteral("resync_btn"));
    resync_btn->setFixedSize(80, 24);
    resync_btn->setFont(ui_font(10, true));
    resync_btn->setCursor(Qt::PointingHandCursor);
    resync_btn->setStyleSheet(button_style(colour::BUTTON, colour::BUTTON_HOVER, colour::TEXT, 6));
    // Signal to signal: the click is passed on as resync_pressed, and the panel does nothing about
    // the drift itself.
    connect(resync_btn, &QPushButton::clicked, this, &DeckPanel::resync_pressed);
    drift_layout->addStretch();
    drift_layout->addWidget(drift_label);
    drift_layout->addWidget(resync_btn);
    drift_layout->addStretch();
    drift_row->hide();
    layout->addWidget(drift_row);

    slot_row = new QWidget(this);
    slot_row->setObjectName(QStringLiteral("slot_row"));
    _slot_layout = new QHBoxLayout(slot_row);
    _slot_layout->setContentsMargins(0, 0, 0, 0);
    _slot_layout->setSpacing(4);
    layout->addWidget(slot_row, 0, Qt::AlignHCenter);
    // Needs slot_row and _slot_layout from just above. The same function runs again whenever the
    // controller reports another slot count.
    _build_slot_buttons(_controller->slot_count());

    scroll_area = new QScrollArea(this);
    scroll_area->setObjectName(QStringLiteral("scroll_area"));
    scroll_area->setWidgetResizable(true);
    scroll_area->setFrameShape(QFrame::NoFrame);
    // On a narrow screen the panels share its width; what no longer fits stays in reach.
    scroll_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }")
                               + scroll_bar_style(colour::SCROLL_HANDLE, colour::SCROLL_HANDLE_HOVER));
    // Made without a parent because setWidget() below hands it to the scroll area, which then owns
    // it.
    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("scroll_inner"));
    // The selector names this one widget; a bare background rule would be inherited by everything
    // inside the sections.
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
    // The stretch takes the spare height, so the sections stay together at the top instead of
    // spreading out when some are closed.
    inner_layout->addStretch(1);
    scroll_area->setWidget(inner);
    layout->addWidget(scroll_area, 1);

    on_air_bar = new QLabel(this);
    on_air_bar->setObjectName(QStringLiteral("on_air_bar"));
    on_air_bar->setFixedHeight(4);
    on_air_bar->setStyleSheet(on_air_bar_style(false));
    layout->addWidget(on_air_bar);

    _build_clips_section();
    _build_queue_section();
    _build_inout_section();
    _build_transport_section();
    _build_upload_section();
}

// Builds the top row in the state of a deck not yet heard from: offline, not on air, and with only
// the deck's name. Later signals and the grid's calls change it from there.
void DeckPanel::_build_header()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(6);
    // The deck's name stays whole; the model after it gives way on a narrow panel.
    auto* name = new ElidedLabel(header);
    // These two setters belong to ElidedLabel, while the member name_label is a plain QLabel
    // pointer, hence the local variable. The kept part must match the start of the text, which
    // becomes "name  (model)" once device_info_changed arrives.
    name->set_kept(deck_name);
    name->set_gives_way_first(true);
    name_label = name;
    name_label->setText(deck_name);
    name_label->setFont(ui_font(13, true));
    name_label->setStyleSheet(label_style(colour::TEXT_SOFT));
    name_label->setObjectName(QStringLiteral("name_label"));
    conn_dot = make_label(QStringLiteral("●"), ui_font(14), colour::OFFLINE, header);
    conn_dot->setObjectName(QStringLiteral("conn_dot"));
    conn_status = make_label(QStringLiteral("Offline"), ui_font(9), colour::OFFLINE, header);
    conn_status->setObjectName(QStringLiteral("conn_status"));
    space_label = new ElidedLabel(header);
    space_label->setFont(ui_font(9));
    space_label->setStyleSheet(label_style(colour::QUIET));
    space_label->setObjectName(QStringLiteral("space_label"));
    reconnect_btn = new CompactButton(QStringLiteral("↺ Reconnect"), header);
    reconnect_btn->set_forms(QStringLiteral("↺ Reconnect"), QStringLiteral("↺"));
    reconnect_btn->setObjectName(QStringLiteral("reconnect_btn"));
    reconnect_btn->setFixedHeight(26);
    reconnect_btn->set_widths(90, 28);
    reconnect_btn->setFont(ui_font(10));
    reconnect_btn->setStyleSheet(button_style(colour::BUTTON, colour::BUTTON_HOVER, colour::TEXT, 8));
    reconnect_btn->setCursor(Qt::PointingHandCursor);
    connect(reconnect_btn, &QPushButton::clicked, this, [this] { _controller->reconnect(); });
    group_tag = new GroupTag(header);
    share_badge = new ShareBadge(header);
    on_air_tag = new QLabel(QStringLiteral("ON AIR"), header);
    on_air_tag->setObjectName(QStringLiteral("on_air_tag"));
    on_air_tag->setFont(ui_font(9, true));
    on_air_tag->setStyleSheet(QStringLiteral("color: %1; background-color: %2; border-radius: 4px; padding: 1px 5px;")
                                  .arg(colour::TEXT, colour::ON_AIR));
    on_air_tag->hide();
    // The name takes the room the others leave, so the model after it gives way first; past
    // that the free space, the group tag and the Reconnect button (down to its symbol) share
    // what is missing. The name and the deck's state never give way.
    row->addWidget(name_label, 1);
    row->addWidget(on_air_tag);
    row->addWidget(group_tag);
    row->addWidget(share_badge);
    row->addWidget(conn_dot);
    row->addWidget(conn_status);
    row->addWidget(space_label);
    row->addWidget(reconnect_btn);
    layout()->addWidget(header);
}

// Typing in the search field only tells the controller; the list itself is redrawn by
// _show_clips() when the controller emits clips_shown.
void DeckPanel::_build_clips_section()
{
    auto* body = clips_section->body();
    auto* layout = body->layout();

    auto* search_row = new QWidget(body);
    auto* search_layout = new QHBoxLayout(search_row);
    search_layout->setContentsMargins(0, 2, 0, 2);
    search_layout->setSpacing(4);
    auto* search_label = make_label(QStringLiteral("Search:"), ui_font(10, true), colour::TEXT_DIM, search_row);
    search_label->setFixedWidth(52);
    search_entry = new QLineEdit(search_row);
    search_entry->setObjectName(QStringLiteral("search_entry"));
    search_entry->setPlaceholderText(QStringLiteral("clip name…"));
    search_entry->setFixedHeight(32);
    search_entry->setFont(ui_font(11));
    search_entry->setStyleSheet(field_style(8, 8));
    connect(search_entry, &QLineEdit::textChanged, this,
            [this](const QString& text) { _controller->filter_clips(text); });
    search_layout->addWidget(search_label);
    search_layout->addWidget(search_entry, 1);
    layout->addWidget(search_row);

    // A Qt view does not own its model, so the panel is made the parent and deletes it.
    clip_model = new ClipListModel(this);
    clip_list = new ClipListView(body);
    clip_list->setObjectName(QStringLiteral("clip_list"));
    clip_list->set_clip_model(clip_model);
    clip_list->setFixedHeight(160);
    clip_list->setStyleSheet(
        QStringLiteral("QListView { background-color: %1; border-radius: 10px; padding: 4px; }").arg(colour::WELL));
    // The row counts in the list as shown, which _show_clips() fills from filtered_clips(). With a
    // search active, row 0 is the first match and not the deck's first clip, so select_clip() and
    // queue_add() have to read it that way.
    connect(clip_list, &ClipListView::row_clicked, this, [this](int row) { _controller->select_clip(row, true); });
    connect(clip_list, &ClipListView::queue_clicked, this, [this](int row) { _controller->queue_add(row); });
    layout->addWidget(clip_list);

    clip_count = make_label(QString(), ui_font(9), colour::TEXT_HINT, body);
    clip_count->setObjectName(QStringLiteral("clip_count"));
    clip_count->setAlignment(Qt::AlignCenter);
    layout->addWidget(clip_count);
}

// All the buttons go straight to the controller except record, which passes through do_record() so
// that the operator is asked first. transport_status is a shortcut to a label that belongs to the
// transport section.
void DeckPanel::_build_transport_section()
{
    transport = new TransportSection(transport_section->body(), _icons);
    transport_status = transport->transport_status;
    transport_section->body()->layout()->addWidget(transport);
    DeckController* c = _controller.get();
    connect(transport->play_mode_btn, &QPushButton::clicked, c, &DeckController::cycle_play_mode);
    connect(transport->prev_btn, &QPushButton::clicked, c, &DeckController::do_prev);
    connect(transport->rec_btn, &QPushButton::clicked, this, &DeckPanel::do_record);
    connect(transport->next_btn, &QPushButton::clicked, c, &DeckController::do_next);
    connect(transport->rew_btn, &QPushButton::clicked, c, &DeckController::do_rewind);
    connect(transport->play_btn, &QPushButton::clicked, c, &DeckController::do_play);
    connect(transport->ffwd_btn, &QPushButton::clicked, c, &DeckController::do_fast_forward);
    connect(transport->stop_btn, &QPushButton::clicked, c, &DeckController::stop);
}

void DeckPanel::_build_queue_section()
{
    queue_ui = new QueueSection(queue_section->body());
    queue_section->body()->layout()->addWidget(queue_ui);
    DeckController* c = _controller.get();
    // The callbacks are told apart by position alone: select first, then remove. They hold the
    // bare controller pointer, which is valid for as long as the panel has its controller.
    queue_ui->set_callbacks({[c](int i) { c->queue_select(i); }, [c](int i) { c->queue_remove(i); }});
    connect(queue_ui->queue_toggle, &QPushButton::clicked, c, &DeckController::toggle_queue_mode);
    connect(queue_ui->up_btn, &QPushButton::clicked, c, &DeckController::queue_move_up);
    connect(queue_ui->down_btn, &QPushButton::clicked, c, &DeckController::queue_move_down);
    connect(queue_ui->clear_btn, &QPushButton::clicked, c, &DeckController::clear_queue);
}

void DeckPanel::_build_inout_section()
{
    DeckController* c = _controller.get();
    // The order of the callbacks is their meaning: mark in, mark out, cue, clear, input, speed.
    // The cue callback captures the panel and not the inout pointer, since inout is only assigned
    // once this constructor returns; it reads both fields at the moment of the click.
    inout = new InOutSection(inout_section->body(),
                             {[c] { c->mark_point(true); }, [c] { c->mark_point(false); },
                              [this] { _controller->cue_in_out(inout->in_entry->text(), inout->out_entry->text()); },
                              [c] { c->clear_in_out(); }, [c](const QString& v) { c->change_input(v); },
                              [c](const QString& v) { c->set_speed(speed_of_label(v)); }});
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
    delete_btn->setStyleSheet(button_style(colour::DELETE_BUTTON, colour::DELETE_BUTTON_HOVER, colour::TEXT, 8));
    connect(delete_btn, &QPushButton::clicked, this, &DeckPanel::delete_selected_clip);
    // addSpacing() exists on box layouts but not on QLayout. The cast is unchecked, so it relies
    // on the section's body having a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(body->layout());
    layout->addSpacing(4);
    layout->addWidget(delete_btn, 0, Qt::AlignHCenter);
    layout->addSpacing(4);
    drop_zone = new DropZone(body, _controller.get());
    layout->addWidget(drop_zone);
}

// Does nothing when no clip is selected. The clip is read once, before the question, and is not
// looked up again after the answer. A panel without a host names no followers. A deletion that
// fails comes back as delete_failed, which shows the error box.
void DeckPanel::delete_selected_clip()
{
    auto clip = _controller->selected_clip();
    if (!clip)
        return;
    // Text-direction controls shown as marks: the question names the file it deletes.
    const QString name = QString::fromStdString(shown_name(clip->name));
    QString question
        = QStringLiteral(
              "Are you sure you want to delete:\n\n\"%1\"\n\nThis will permanently remove the file from the SSD.")
              .arg(name);
    // Its followers delete it too: the operator is told which before saying yes.
    if (const QStringList followers = _host ? _host->followers_of(deck_name) : QStringList(); !followers.isEmpty())
        question += QStringLiteral("\n\nIt is also deleted on the decks that follow this one: %1.")
                        .arg(followers.join(QStringLiteral(", ")));
    if (!MessageBox::ask_yes_no(this, QStringLiteral("Delete Clip"), question, MessageBox::WarningIcon))
        return;
    _controller->delete_clip(*clip);
}

// Record starts only on a yes, and the question names the deck because several panels can stand
// side by side.
void DeckPanel::do_record()
{
    if (!MessageBox::ask_yes_no(this, QStringLiteral("Record"),
                                QStringLiteral("Start recording on %1?").arg(deck_name)))
        return;
    _controller->record();
}

// The look comes from the style sheet picked here; the "current" property records the same state
// so that it can be read back from the button.
void DeckPanel::_style_slot_button(QPushButton* button, bool current)
{
    button->setStyleSheet(current ? button_style(colour::CURRENT, colour::CURRENT_HOVER, colour::TEXT, 10)
                                  : button_style(colour::BUTTON, colour::BUTTON_HOVER, colour::TEXT, 10));
    button->setProperty("current", current);
}

// Replaces all slot buttons. Deleting a button also takes it out of the layout, so the new row
// starts empty. The count is held to 1 to 4, which also keeps the division from meeting zero: a
// count of 0 still gives one button. One button is 220 wide, two are 110 each, three 73, and four
// would be 55 but are raised to 60.
void DeckPanel::_build_slot_buttons(int count)
{
    for (auto* button : slot_buttons)
        delete button;
    slot_buttons.clear();
    int n = std::clamp(count, 1, 4);
    int width = std::max(60, 220 / n);
    for (int i = 1; i <= n; ++i) {
        QString id = QString::number(i);
        auto* button = new QPushButton(QStringLiteral("Slot %1").arg(i), slot_row);
        button->setObjectName(QStringLiteral("slot_btn_%1").arg(i));
        button->setFixedSize(width, 34);
        button->setFont(ui_font(11, true));
        button->setCursor(Qt::PointingHandCursor);
        // The current slot is asked of the controller, so a rebuilt row keeps its mark without
        // waiting for slot_changed.
        _style_slot_button(button, id == _controller->current_slot());
        // The id is captured by value because the loop's variable is gone by the time of the
        // click.
        connect(button, &QPushButton::clicked, this, [this, id] { _controller->switch_to_slot(id); });
        _slot_layout->addWidget(button);
        slot_buttons.push_back(button);
    }
}

// Draws the link state and opens or closes the controls that need a deck. Only a notice from
// link_retrying is taken down when the deck is back; an ordinary one that has replaced it runs out
// on its own timer.
void DeckPanel::_show_connected(bool ok)
{
    const QString& c = ok ? colour::ONLINE : colour::OFFLINE;
    set_label_colour(conn_dot, c);
    set_label_colour(conn_status, c);
    conn_status->setText(ok ? QStringLiteral("Online") : QStringLiteral("Offline"));
    // What an offline deck cannot do is refused where it is asked for: a greyed button, not
    // a play shown that is not happening. The queue keeps what is in it.
    transport->setEnabled(ok);
    queue_ui->setEnabled(ok);
    inout->setEnabled(ok);
    if (ok && _link_notice) {
        _link_notice = false;
        notice_label->hide();
    }
}

// _shown_active starts empty, which equals neither true nor false, so the first call always draws.
// That matters for an inactive deck too, as the name is built in a colour that is used for neither
// state.
void DeckPanel::set_active(bool active)
{
    // Restyling is costly (a full re-polish of the panel), and the grid calls this for
    // every panel at every play and stop: only a change is drawn.
    if (_shown_active == active)
        return;
    _shown_active = active;
    _is_active = active;
    _restyle();
    set_label_colour(name_label, active ? colour::TEXT : colour::TEXT_MUTED);
}

// _on_air starts false, matching the hidden tag and the unlit bar that were built. The bar keeps
// its height and changes only its style, so nothing below the header moves.
void DeckPanel::_show_on_air(bool on_air)
{
    if (on_air == _on_air)
        return;
    _on_air = on_air;
    // Only these two small widgets are redrawn: a restyle of the whole panel would cost the
    // window milliseconds at every play and stop.
    on_air_tag->setVisible(on_air);
    on_air_bar->setStyleSheet(on_air_bar_style(on_air));
}

// No value counts as in step and hides the row. That early return is also what makes reading
// *frames further down valid.
void DeckPanel::show_drift(std::optional<int> frames)
{
    const auto level = frames ? group_drift::level(*frames) : group_drift::Level::in_step;
    if (level == group_drift::Level::in_step) {
        drift_row->hide();
        return;
    }
    const QString shown = level == group_drift::Level::red ? colour::ERROR_TEXT : colour::PASSING;
    drift_label->setText(QString::fromStdString(group_drift::text(*frames)));
    drift_label->setStyleSheet(QStringLiteral("color: %1;").arg(shown));
    drift_row->show();
}

void DeckPanel::show_group(std::optional<int> leader, std::optional<int> group_colour, bool detached)
{
    // Colours repeat when there are more groups than entries: a number equal to the size of GROUPS
    // gets the first colour again. Numbers are expected from 0 up, as the cast to an unsigned type
    // would turn a negative one into a huge index before the remainder is taken.
    const auto colours = std::size(colour::GROUPS);
    const QString shown_colour
        = group_colour ? colour::GROUPS[static_cast<size_t>(*group_colour) % colours] : QString();
    if (leader)
        group_tag->show_leader(*leader, shown_colour, detached);
    // Tag and edge colour are independent: a deck with a group colour but no leader shows the edge
    // without the tag.
    group_tag->setVisible(leader.has_value());
    // A null and an empty QString compare equal, so a deck that never was in a group is not
    // restyled here.
    if (shown_colour == _group_colour)
        return;
    _group_colour = shown_colour;
    _restyle();
}

// The one style sheet holds both the active mark and the group colour, so a change of either has
// to set it from both, or the other would be lost.
void DeckPanel::_restyle()
{
    setStyleSheet(panel_style(_is_active, _group_colour));
}

// Shows the clips that pass the search. The queue is given the whole clips() list instead, so that
// a search does not make entries look as if their clips had gone from the deck.
void DeckPanel::_show_clips()
{
    const auto& shown = _controller->filtered_clips();
    clip_model->set_clips(shown);
    // A fresh list of the deck may have gained or lost a queued entry's clip.
    queue_ui->set_deck_clips(_controller->clips());
    size_t n = shown.size();
    if (n == 0)
        clip_count->setText(QStringLiteral("No clips found"));
    else
        clip_count->setText(QStringLiteral("%1 clip%2").arg(n).arg(n == 1 ? "" : "s"));
}

// Marks the selected and the playing clip and brings the selected row into view. With no selection
// the list stays where it was scrolled.
void DeckPanel::_show_selection(std::optional<int> index)
{
    clip_model->set_highlight(index, _controller->current_playing_clip());
    if (index)
        clip_list->scrollTo(clip_model->index(*index));
}

// Same marks as _show_selection() but without scrolling, so the list does not jump away from where
// the operator is reading.
void DeckPanel::_show_highlight()
{
    clip_model->set_highlight(_controller->selected_clip_index(), _controller->current_playing_clip());
}

void DeckPanel::_show_transport(const QString& text, const QString& colour)
{
    transport_status->setText(text);
    set_label_colour(transport_status, colour);
}

void DeckPanel::_show_play_mode(PlayMode mode)
{
    const ModeLook& look = mode_look(mode);
    transport->set_play_mode_look(QString::fromUtf8(look.text), look.text_colour, look.fill);
}

// Draws the queue whole from the controller's copy; the panel keeps none of its own that could
// fall out of step.
void DeckPanel::_show_queue()
{
    const PlayQueue& queue = _controller->queue();
    queue_ui->render(queue.entries(), queue.position(), queue.mode(), queue.selected());
}

// Runs at every tick, so it works out the display afresh and touches the label only if something
// differs. The last argument is the clock's rate while it runs forward and 1.0 otherwise.
// DeckTimeline sets that rate to speed / 100: a speed of 200 passes 2.0, while a reverse shuttle
// at -200 has rate -2.0 and passes 1.0, as does a clock that stands.
void DeckPanel::update_duration()
{
    const FrameRate rate = _controller->timeline().frame_rate();
    const ClipClock clock = _controller->clip_clock();
    RunningTimeDisplay shown = running_time_display(_controller->clip_elapsed(std::chrono::steady_clock::now()),
                                                    _controller->clip_duration_secs(), rate.fps, rate.drop_frame,
                                                    clock.running() && clock.rate > 0 ? clock.rate : 1.0);
    if (shown == _shown_tc)
        return;
    tc_label->setText(shown.text);
    // The text changes far more often than the colour, so the costlier style sheet is set only for
    // a new colour. _shown_tc must be updated after this comparison, not before it.
    if (shown.colour != _shown_tc.colour)
        tc_label->setStyleSheet(timecode_style(shown.colour.name()));
    _shown_tc = shown;
}
