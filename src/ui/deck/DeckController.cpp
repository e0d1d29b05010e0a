#include "ui/deck/DeckController.h"

#include "core/ErrorLog.h"
#include "core/RetiredStrands.h"
#include "core/Strand.h"
#include "device/DeckSession.h"
#include "ui/deck/PanelHost.h"
#include "ui/deck/RunningTime.h"
#include "ui/kit/Mailbox.h"
#include "ui/kit/Palette.h"
#include "ui/kit/UiThread.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

// What the status label shows for a notified status other than "stopped".
struct StatusLook {
    const char* status;
    const char* text;
    QString colour;
};

const StatusLook STATUS_LOOKS[] = {
    {"play", "▶ PLAYING", colour::PLAYING},   {"record", "⏺ RECORDING", colour::ALERT},
    {"forward", "▶▶ F FWD", colour::PASSING}, {"rewind", "◀◀ REW", colour::PASSING},
    {"jog", "JOG", colour::PASSING},          {"shuttle", "SHUTTLE", colour::PASSING},
    {"preview", "PREVIEW", colour::TEXT_DIM},
};

} // namespace

DeckController::DeckController(QString deck_name, std::shared_ptr<HyperDeck> deck, PanelHost* host, QObject* parent)
    : QObject(parent), _deck_name(std::move(deck_name)), _deck(std::move(deck)), _host(host),
      _mailbox(Mailbox::create(this)), _strand(std::make_unique<Strand>()), _commands(std::make_unique<Strand>())
{
}

DeckController::~DeckController()
{
    _mailbox->close();
    // A job still running (a connect to a silent deck) must not hold the UI thread.
    RetiredStrands::retire(std::move(_strand));
    RetiredStrands::retire(std::move(_commands));
}

void DeckController::_send(DeckCommand command)
{
    _commands->post([deck = _deck, command = std::move(command)] { deck->send(command); });
}

double DeckController::now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// ---- The link ----

void DeckController::set_connected(bool ok)
{
    _online = ok;
    emit connection_changed(ok);
    if (ok)
        _fetch_slot_info();
}

void DeckController::apply_device_info(const DeviceInfo& info)
{
    int count = std::clamp(info.slot_count, 1, 4);
    if (count != _slot_count) {
        _slot_count = count;
        emit slot_count_changed(count);
    }
    if (!info.model.empty())
        emit device_info_changed(QString::fromStdString(info.model));
}

void DeckController::open_session(const QString& slot)
{
    _strand->post([deck = _deck, mailbox = _mailbox, self = this, slot, callback = transport_callback(),
                   name = _deck_name.toStdString()] {
        try {
            auto info = DeckSession(deck, name).open(callback);
            mailbox->post([self, info, slot] {
                self->set_connected(true);
                if (info)
                    self->apply_device_info(*info);
                self->switch_to_slot(slot);
            });
        } catch (const std::exception& e) {
            // A controller gone meanwhile disconnected this deck on purpose.
            if (!mailbox->is_open())
                return;
            log_error("connect " + name, e);
            mailbox->post([self] { self->set_connected(false); });
        }
    });
}

void DeckController::reconnect()
{
    set_connected(false);
    _set_transport(QStringLiteral("RECONNECTING…"), colour::PASSING);
    emit reconnect_started();
    _strand->post([deck = _deck, mailbox = _mailbox, self = this, callback = transport_callback(), name = _deck_name] {
        try {
            auto info = DeckSession(deck, name.toStdString()).open(callback);
            mailbox->post([self, info] {
                self->set_connected(true);
                if (info)
                    self->apply_device_info(*info);
                self->switch_to_slot(self->_current_slot);
                self->_set_transport(QStringLiteral("STOPPED"), colour::QUIET);
            });
        } catch (const std::exception& e) {
            log_error("reconnect", e);
            QString text
                = QStringLiteral("Could not reconnect to %1\n%2").arg(name, QString::fromStdString(exception_text(e)));
            mailbox->post([self, text] {
                emit self->reconnect_failed(text);
                self->_set_transport(QStringLiteral("OFFLINE"), colour::OFFLINE);
            });
        }
        mailbox->post([self] { emit self->reconnect_finished(); });
    });
}

void DeckController::check_link()
{
    // Nothing else tells the operator that a deck went away: the panel would go on
    // showing it online, and playing, until the operator reconnected.
    if (!_online || (_deck->connected && !_deck->deck_hung_up()))
        return;
    set_connected(false);
    _set_transport(QStringLiteral("OFFLINE"), colour::OFFLINE);
}

QString DeckController::free_space_text(const ReplyFields& fields)
{
    if (auto it = fields.find("free recording time"); it != fields.end())
        return QString::fromStdString(it->second);
    if (auto it = fields.find("free"); it != fields.end())
        return QString::fromStdString(it->second);
    // Real decks report free space only as "recording time", in seconds.
    if (auto it = fields.find("recording time"); it != fields.end()) {
        const std::string& v = it->second;
        if (!v.empty() && v.size() < 12
            && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            long long secs = std::stoll(v);
            return QStringLiteral("%1h %2m").arg(secs / 3600).arg((secs / 60) % 60, 2, 10, QLatin1Char('0'));
        }
    }
    return {};
}

void DeckController::_fetch_slot_info()
{
    _strand->post([deck = _deck, mailbox = _mailbox, self = this] {
        QString free = free_space_text(deck->get_slot_info());
        if (!free.isEmpty())
            mailbox->post([self, free] { emit self->free_space_changed(free); });
    });
}

// ---- Clip browser ----

void DeckController::switch_to_slot(const QString& slot_id)
{
    _current_slot = slot_id;
    emit slot_changed(slot_id);
    _send(SelectSlot{slot_id.toStdString()});
    // The deck mounts the slot before it lists its clips.
    after(500, this, [this] { load_clips(); });
}

void DeckController::load_clips()
{
    _suppress_select = true;
    _filtered_clips.clear();
    _selected_clip_index.reset();
    emit clips_loading();
    _strand->post([deck = _deck, mailbox = _mailbox, self = this] {
        auto list = deck->get_clips();
        mailbox->post([self, list = std::move(list)]() mutable { self->show_loaded_clips(std::move(list)); });
    });
}

void DeckController::show_loaded_clips(std::vector<ClipEntry> list)
{
    _clips = std::move(list);
    _names_lower.clear();
    _names_lower.reserve(_clips.size());
    for (const auto& clip : _clips)
        _names_lower.push_back(QString::fromStdString(clip.name).toLower());
    emit clips_loaded();
    render_clips(_clips);
    _fetch_slot_info();
    after(300, this, [this] { _suppress_select = false; });
}

void DeckController::filter_clips(const QString& text)
{
    QString query = text.toLower().trimmed();
    if (query.isEmpty()) {
        render_clips(_clips);
        return;
    }
    std::vector<ClipEntry> shown;
    for (size_t i = 0; i < _clips.size(); ++i) {
        bool match = i < _names_lower.size() ? _names_lower[i].contains(query)
                                             : QString::fromStdString(_clips[i].name).toLower().contains(query);
        if (match)
            shown.push_back(_clips[i]);
    }
    render_clips(shown);
}

void DeckController::render_clips(const std::vector<ClipEntry>& list)
{
    _filtered_clips.clear();
    for (const auto& clip : list) {
        if (!trim(clip.name).empty())
            _filtered_clips.push_back(clip);
    }
    _selected_clip_index.reset();
    emit clips_shown();
    if (!_filtered_clips.empty())
        after(150, this, [this] { select_clip(0, false); });
}

std::optional<ClipEntry> DeckController::selected_clip() const
{
    if (!_selected_clip_index || *_selected_clip_index >= static_cast<int>(_filtered_clips.size()))
        return std::nullopt;
    return _filtered_clips[static_cast<size_t>(*_selected_clip_index)];
}

void DeckController::select_clip(int index, bool cue)
{
    if (index < 0 || index >= static_cast<int>(_filtered_clips.size()))
        return;
    _selected_clip_index = index;
    emit selection_changed(index);
    if (cue && !_suppress_select) {
        _cancel_pending_start();
        _send(GotoClip{_filtered_clips[static_cast<size_t>(index)].id});
        _play_start_time.reset();
        _current_playing_clip.reset();
        _is_paused = false;
    }
}

void DeckController::select_next()
{
    int target = _selected_clip_index.value_or(0) + 1;
    if (target < static_cast<int>(_filtered_clips.size()))
        select_clip(target, true);
}

void DeckController::select_prev()
{
    int target = _selected_clip_index.value_or(0) - 1;
    if (target >= 0)
        select_clip(target, true);
}

// ---- Transport ----

void DeckController::_set_transport(const QString& text, const QString& colour)
{
    _transport_text = text;
    emit transport_status_changed(text, colour);
}

void DeckController::_highlight_playing()
{
    emit highlight_changed();
}

void DeckController::_send_play_command()
{
    _send(Play{_play_mode, _play_speed});
}

void DeckController::_start_after_cue(std::function<void()> start)
{
    int ticket = ++_start_tickets;
    _pending_start = ticket;
    after(CUE_SETTLE_MS, this, [this, ticket, start = std::move(start)] {
        if (_pending_start != ticket)
            return;
        _pending_start.reset();
        start();
    });
}

void DeckController::_cancel_pending_start()
{
    _pending_start.reset();
}

void DeckController::_play_clip_now(std::optional<int> row, const ClipEntry& clip, PlayMode mode, int speed)
{
    _play_start_time = now();
    _current_playing_clip = row;
    _clip_duration_secs = parse_duration(clip.duration);
    _highlight_playing();
    _set_transport(QStringLiteral("▶ PLAYING"), colour::PLAYING);
    _send(Play{mode, speed});
    if (_host)
        _host->set_playing_deck(_deck_name);
}

void DeckController::do_play()
{
    if (_queue.mode() && !_queue.empty()) {
        queue_play_start();
        return;
    }
    if (_is_paused && _current_playing_clip) {
        _cancel_pending_start();
        _is_paused = false;
        _user_stopped = false;
        _play_start_time = now();
        _highlight_playing();
        _set_transport(QStringLiteral("▶ PLAYING"), colour::PLAYING);
        _send_play_command();
        if (_host)
            _host->set_playing_deck(_deck_name);
        return;
    }
    auto clip = selected_clip();
    if (!clip)
        return;
    int row = *_selected_clip_index;
    _user_stopped = false;
    _is_paused = false;
    _cancel_pending_start();
    _send(GotoClip{clip->id});
    // The deck needs the cue to settle before the play command: a timed step, so the
    // window stays live, and a Stop pressed meanwhile cancels the play.
    _start_after_cue([this, row, clip = *clip] { _play_clip_now(row, clip, _play_mode, _play_speed); });
}

void DeckController::stop()
{
    _cancel_pending_start();
    _user_stopped = true;
    if (_play_start_time) {
        _is_paused = true;
    } else {
        _is_paused = false;
        _current_playing_clip.reset();
    }
    _play_start_time.reset();
    _send(StopCommand{});
    _highlight_playing();
    if (_is_paused)
        _set_transport(QStringLiteral("⏸ PAUSED"), colour::PASSING);
    else
        _set_transport(QStringLiteral("STOPPED"), colour::QUIET);
    if (_host)
        _host->set_playing_deck(std::nullopt);
}

void DeckController::cycle_play_mode()
{
    switch (_play_mode) {
    case PlayMode::single:
        _play_mode = PlayMode::loop_clip;
        break;
    case PlayMode::loop_clip:
        _play_mode = PlayMode::loop_all;
        break;
    case PlayMode::loop_all:
        _play_mode = PlayMode::single;
        break;
    }
    emit play_mode_changed(_play_mode);
}

void DeckController::do_prev()
{
    _cancel_pending_start();
    _send(SkipClip{-1});
    select_prev();
}

void DeckController::do_next()
{
    _cancel_pending_start();
    _send(SkipClip{1});
    select_next();
}

void DeckController::do_rewind()
{
    _cancel_pending_start();
    _send(Shuttle{-200});
    _set_transport(QStringLiteral("◀◀ REW"), colour::PASSING);
}

void DeckController::do_fast_forward()
{
    _cancel_pending_start();
    _send(Shuttle{200});
    _set_transport(QStringLiteral("▶▶ F FWD"), colour::PASSING);
}

void DeckController::record()
{
    _cancel_pending_start();
    _send(RecordCommand{});
    _set_transport(QStringLiteral("⏺ RECORDING"), colour::ALERT);
}

TransportCallback DeckController::transport_callback()
{
    return [mailbox = _mailbox, self = this](const ReplyFields& info) {
        mailbox->post([self, info] { self->handle_transport_info(info); });
    };
}

void DeckController::handle_transport_info(const ReplyFields& info)
{
    auto it = info.find("status");
    const std::string status = it == info.end() ? std::string() : to_lower(it->second);
    if (status == "stopped") {
        if (_user_stopped) {
            _user_stopped = false;
            if (_is_paused)
                _set_transport(QStringLiteral("⏸ PAUSED"), colour::PASSING);
            else
                _set_transport(QStringLiteral("STOPPED"), colour::QUIET);
            return;
        }
        if (_play_start_time) {
            bool queue_was_playing = _queue.mode() && _queue.position() >= 0;
            _play_start_time.reset();
            _current_playing_clip.reset();
            _is_paused = false;
            _highlight_playing();
            if (_host)
                _host->set_playing_deck(std::nullopt);
            if (queue_was_playing) {
                after(100, this, [this] { queue_play_next(); });
                return;
            }
        }
        _set_transport(QStringLiteral("STOPPED"), colour::QUIET);
        return;
    }
    for (const auto& look : STATUS_LOOKS) {
        if (status == look.status) {
            _set_transport(QString::fromUtf8(look.text), look.colour);
            return;
        }
    }
}

// ---- Play queue ----

void DeckController::queue_add(int row)
{
    if (row < 0 || row >= static_cast<int>(_filtered_clips.size()))
        return;
    add_to_queue(_filtered_clips[static_cast<size_t>(row)]);
}

void DeckController::add_to_queue(ClipEntry entry)
{
    _queue.add(std::move(entry));
    emit queue_changed();
}

void DeckController::clear_queue()
{
    _queue.clear();
    emit queue_changed();
}

void DeckController::toggle_queue_mode()
{
    _queue.toggle_mode();
    emit queue_mode_changed(_queue.mode());
    emit queue_changed();
}

void DeckController::queue_select(int index)
{
    _queue.select(index);
    emit queue_changed();
}

void DeckController::queue_remove(int index)
{
    if (index < 0 || index >= _queue.size())
        return;
    _queue.remove(index);
    emit queue_changed();
}

void DeckController::queue_move_up()
{
    _queue.move_up();
    emit queue_changed();
}

void DeckController::queue_move_down()
{
    _queue.move_down();
    emit queue_changed();
}

void DeckController::queue_play_at(int index)
{
    if (index < 0 || index >= _queue.size())
        return;
    _queue.set_position(index);
    const ClipEntry entry = _queue.entries()[static_cast<size_t>(index)];
    // A clip hidden by the search or no longer listed plays by its id alone: no row is
    // marked and the selection stays where it is.
    std::optional<int> row;
    for (size_t r = 0; r < _filtered_clips.size(); ++r) {
        if (_filtered_clips[r].id == entry.id) {
            row = static_cast<int>(r);
            break;
        }
    }
    if (row) {
        _selected_clip_index = row;
        _highlight_playing();
    }
    _cancel_pending_start();
    _send(GotoClip{entry.id});
    emit queue_changed();
    // Queued entries always play once at normal speed, so that each end is reported.
    _start_after_cue([this, row, entry] {
        _play_clip_now(row, entry, PlayMode::single, 100);
        emit queue_changed();
    });
}

void DeckController::queue_play_next()
{
    if (_queue.empty() || !_queue.mode())
        return;
    if (auto next = _queue.advance()) {
        queue_play_at(*next);
        return;
    }
    _set_transport(QStringLiteral("QUEUE DONE"), colour::PASSING);
    emit queue_changed();
}

void DeckController::queue_play_start()
{
    if (_queue.empty())
        return;
    if (!_queue.mode())
        toggle_queue_mode();
    queue_play_at(*_queue.start_index());
}

// ---- In/out range, input and speed ----

void DeckController::mark_point(bool in_point)
{
    _strand->post([deck = _deck, mailbox = _mailbox, self = this, in_point] {
        auto reply = deck->query(TransportInfoQuery{});
        if (!reply)
            return;
        auto tc_text = display_timecode_of(*reply);
        if (!tc_text)
            return;
        QString tc = QString::fromStdString(*tc_text);
        mailbox->post([self, in_point, tc] { emit self->point_marked(in_point, tc); });
    });
}

void DeckController::cue_in_out(const QString& in_text, const QString& out_text)
{
    std::string in_tc = in_text.trimmed().toStdString();
    std::string out_tc = out_text.trimmed().toStdString();
    if (in_tc.empty() || out_tc.empty())
        return;
    _send(SetPlayrange{in_tc, out_tc});
    // The deck takes the range before the cue to its start.
    after(200, this, [this, in_tc] { _send(GotoTimecode{in_tc}); });
}

void DeckController::clear_in_out()
{
    emit in_out_cleared();
    _send(ClearPlayrange{});
}

void DeckController::change_input(const QString& value)
{
    _send(SetVideoInput{value == QLatin1String("HDMI") ? "HDMI" : "SDI"});
}

int DeckController::speed_for(const QString& value)
{
    if (value == QStringLiteral("¼×"))
        return 25;
    if (value == QStringLiteral("½×"))
        return 50;
    if (value == QStringLiteral("2×"))
        return 200;
    if (value == QStringLiteral("4×"))
        return 400;
    return 100;
}

void DeckController::change_speed(const QString& value)
{
    _play_speed = speed_for(value);
}

// ---- Delete ----

void DeckController::delete_clip(const ClipEntry& clip)
{
    _strand->post([deck = _deck, mailbox = _mailbox, self = this, id = clip.id,
                   name = QString::fromStdString(clip.name), slot_id = _current_slot.toStdString()] {
        if (deck->delete_clip(id, slot_id))
            mailbox->post([self] { self->load_clips(); });
        else
            mailbox->post([self, name] { emit self->delete_failed(name); });
    });
}
