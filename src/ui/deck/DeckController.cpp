#include "ui/deck/DeckController.h"

#include "core/ErrorLog.h"
#include "core/GroupRelease.h"
#include "core/LogQuote.h"
#include "core/RetiredStrands.h"
#include "core/Strand.h"
#include "core/Utf8Text.h"
#include "device/DeckReleaseLine.h"
#include "device/DeckSession.h"
#include "device/ReconnectSchedule.h"
#include "ui/deck/CommandOrder.h"
#include "ui/deck/GroupStart.h"
#include "ui/deck/TimelineRange.h"
#include "ui/deck/TransportPoller.h"
#include "ui/deck/RunningTime.h"
#include "ui/kit/Mailbox.h"
#include "ui/kit/Palette.h"
#include "ui/kit/UiThread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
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

DeckController::DeckController(QString deck_name, std::shared_ptr<HyperDeck> deck, QObject* parent)
    : QObject(parent), _deck_name(std::move(deck_name)), _deck(std::move(deck)), _mailbox(Mailbox::create(this)),
      _strand(std::make_unique<Strand>()), _commands(std::make_unique<Strand>()),
      _order(std::make_shared<CommandOrder>()), _lookup(_deck, _mailbox, _order)
{
    _link = new LinkKeeper(_deck_name, _deck, *_strand, _mailbox, this);
    _link->set_notifications(transport_callback(), slot_callback(), timecode_callback());
    _poller = new TransportPoller(
        _deck,
        [this](const ReplyFields& fields, DeckTimeline::Clock::time_point at) {
            handle_transport_info(fields, at, true);
        },
        [this] { return _play_start_time.has_value(); }, this);
    connect(_link, &LinkKeeper::came_online, this, &DeckController::_came_online);
    connect(_link, &LinkKeeper::went_offline, this, &DeckController::_went_offline);
    connect(_link, &LinkKeeper::retrying, this, [this](const QString& text) {
        // What the deck never answered stays in sight until it is back.
        emit link_retrying(_not_carried_out.isEmpty() ? text : _not_carried_out + QLatin1Char('\n') + text);
    });
    connect(_link, &LinkKeeper::manual_started, this, &DeckController::reconnect_started);
    connect(_link, &LinkKeeper::manual_failed, this, &DeckController::reconnect_failed);
    connect(_link, &LinkKeeper::manual_finished, this, &DeckController::reconnect_finished);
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
    const auto n = _order->next();
    _commands->post([deck = _deck, order = _order, n, command = std::move(command)] {
        deck->send(command);
        order->sent(n);
    });
}

void DeckController::_send_confirmed(DeckCommand command, std::function<void(bool done)> answered)
{
    const auto n = _order->next();
    _commands->post([deck = _deck, order = _order, mailbox = _mailbox, n, command = std::move(command),
                     answered = std::move(answered)] {
        const bool done = deck->confirm(command);
        order->sent(n);
        mailbox->post([answered, done] { answered(done); });
    });
}

void DeckController::_send_play(const Play& play, const std::shared_ptr<GroupRelease>& release)
{
    _motion_unreported = true;
    _timeline.played(play.mode);
    if (!release) {
        _send(play);
        return;
    }
    // Made now: at the release only the writes are left.
    auto line = HyperDeck::prepare(play);
    release->expect();
    const auto n = _order->next();
    _commands->post([deck = _deck, order = _order, n, release, line = std::move(line)] {
        release->arrive(std::make_unique<DeckReleaseLine>(deck, line));
        order->sent(n);
    });
}

double DeckController::now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// ---- The link ----

void DeckController::set_connected(bool ok)
{
    if (ok)
        _link->mark_online();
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
    _current_slot = slot;
    _link->open();
}

void DeckController::reconnect()
{
    _link->reconnect_now();
    _set_transport(QStringLiteral("RECONNECTING…"), colour::PASSING);
}

void DeckController::check_link()
{
    _link->check();
}

void DeckController::_came_online(const std::optional<DeviceInfo>& info, bool first)
{
    _not_carried_out.clear();
    // Its slots are known before it is shown online: a slot asked for then is checked against them.
    if (info)
        apply_device_info(*info);
    set_connected(true);
    _set_transport(QStringLiteral("STOPPED"), colour::QUIET);
    _update_polling();
    // A first connect is a reconnect too: the deck may be on air already (the program was
    // restarted), so its slot, list and transport are read and followed, never set.
    _follow_deck(first);
}

void DeckController::_expect_cued(const std::string& name, int id, const std::string& start)
{
    // Older decks list no start: the first frame cannot be told, so no Play skips the cue.
    if (start.empty())
        _cued.reset();
    else
        _cued = CuedClip{name, id, start, false};
}

std::optional<ClipEntry> DeckController::_take_proven_cue(const std::string& name)
{
    // The deck said itself, since we cued it on this connection, that it stands at this
    // clip's first frame and nothing changed the list: no lookup, cue or settle is left.
    if (!_cued || !_cued->confirmed || _cued->name != name)
        return std::nullopt;
    auto found = ClipLookup::find(_rows.all(), name);
    if (found)
        found->id = _cued->id;
    _cued.reset();
    return found;
}

void DeckController::_check_cued()
{
    if (!_cued)
        return;
    const auto at = _timeline.seconds_of(_deck_timecode);
    const auto start = _timeline.seconds_of(_cued->start);
    const bool there = _timeline.clip_id() == _cued->id && !_deck_moving() && at && start
        && std::abs(*at - *start) < 0.5 / _timeline.frame_rate().fps;
    if (there)
        _cued->confirmed = true;
    else if (_cued->confirmed)
        _cued.reset(); // the deck moved since (its front panel, another controller)
}

void DeckController::_went_offline()
{
    _cued.reset();
    _list_attempts = 0; // the reconnect reads the list
    _motion_unreported = false;
    QStringList not_done;
    for (const auto& action : _deck->not_carried_out())
        if (!not_done.contains(QString::fromStdString(action)))
            not_done << QString::fromStdString(action);
    const QString text = not_done.isEmpty()
        ? QString()
        : QStringLiteral("%1 did not answer: %2 not carried out").arg(_deck_name, not_done.join(QStringLiteral(", ")));
    // Once per outage: the attempts after it go offline again with the same answer.
    if (!text.isEmpty() && text != _not_carried_out)
        log_error("connect " + _deck_name.toStdString(), text.toStdString());
    _not_carried_out = text;
    // Nothing is known of the deck until it answers again: no play is timed, no cue waits.
    _cancel_pending_start();
    _forget_play();
    _timeline = DeckTimeline{};
    // Offline first: nothing is polled while the deck is away or its session reopens.
    set_connected(false);
    _update_polling();
    _set_transport(QStringLiteral("OFFLINE"), colour::OFFLINE);
}

void DeckController::_forget_play()
{
    const bool was_playing = _play_start_time.has_value();
    _play_start_time.reset();
    _timeline.forget();
    _is_paused = false;
    _user_stopped = false;
    _rows.set_playing(std::nullopt);
    _highlight_playing();
    if (was_playing)
        emit on_air_changed(false);
}

void DeckController::_follow_deck(bool first)
{
    _strand->post([deck = _deck, mailbox = _mailbox, self = this, first] {
        auto transport = deck->get_transport_info();
        auto list = deck->current_clips();
        mailbox->post([self, transport = std::move(transport), list = std::move(list), first]() mutable {
            self->_followed(transport, std::move(list), first);
        });
    });
}

void DeckController::_followed(const ReplyFields& transport, std::optional<std::vector<ClipEntry>> list, bool first)
{
    if (!_online)
        return;
    auto field = [&](const char* name) {
        auto it = transport.find(name);
        return it == transport.end() ? std::string() : it->second;
    };
    const QString slot = QString::fromStdString(field("slot id"));
    if (!slot.isEmpty() && slot != QLatin1String("none") && slot != _current_slot) {
        _current_slot = slot;
        emit slot_changed(slot);
    }
    if (list && first) {
        // Shown as a fresh list: what was prepared on this deck before the restart comes back,
        // and a click while the view settles only selects.
        _suppress_select = true;
        show_loaded_clips(std::move(*list));
    } else if (list) {
        _adopt_list(std::move(*list));
        // A list that failed before the outage had nothing selected: now it has rows.
        if (!_rows.selected() && !_rows.shown().empty())
            select_clip(0, false);
    } else {
        load_clips();
    }
    // The deck played on through the outage: the report shows the clip it plays, timed
    // from where it is, as for any play the panel did not start.
    handle_transport_info(transport);
    emit caught_up();
}

std::optional<double> DeckController::clip_elapsed(DeckTimeline::Clock::time_point at) const
{
    if (!_play_start_time)
        return std::nullopt;
    return _timeline.elapsed_at(at);
}

ClipClock DeckController::clip_clock() const
{
    return _play_start_time ? _timeline.clock() : ClipClock{};
}

bool DeckController::polling_transport() const
{
    return _poller->active();
}

void DeckController::_update_polling()
{
    // A deck that sends its display timecode is heard without asking.
    if (_online && !_deck->sends_display_timecode())
        _poller->start();
    else
        _poller->stop();
}

double DeckController::_seconds_of(const std::string& timecode) const
{
    if (const auto seconds = _timeline.seconds_of(timecode))
        return *seconds;
    return parse_duration(timecode);
}

void DeckController::_time_clip(const ClipEntry& clip, double into, int speed)
{
    _on_air_name = clip.name;
    _clip_duration_secs = _seconds_of(clip.duration);
    // A range play ends at its OUT mark: the countdown counts to it.
    if (_range && _deck_range && _range->clip == clip.name && _range->out > _range->in) {
        const FrameRate rate = _timeline.frame_rate();
        const double per_second = rate.drop_frame ? rate.fps * 1000.0 / 1001.0 : rate.fps;
        _clip_duration_secs = std::min(_clip_duration_secs, static_cast<double>(_range->out) / per_second);
    }
    // Where the clip begins on the deck's timeline; older decks do not say, and there the
    // clips before it, end to end, tell.
    std::optional<double> start;
    if (!clip.start.empty()) {
        start = _timeline.seconds_of(clip.start);
    } else if (!clip.name.empty()) {
        double before = 0;
        for (const auto& other : _rows.all()) {
            if (other.name == clip.name) {
                start = before;
                break;
            }
            before += _seconds_of(other.duration);
        }
    }
    std::optional<double> length;
    if (!clip.duration.empty())
        length = _seconds_of(clip.duration);
    _timeline.time_clip(start, length, into, speed, DeckTimeline::Clock::now());
    emit clock_changed();
}

bool DeckController::_deck_moving() const
{
    static const char* const moving[] = {"play", "record", "forward", "rewind", "jog", "shuttle"};
    return std::any_of(std::begin(moving), std::end(moving),
                       [&](const char* status) { return _timeline.status() == status; });
}

bool DeckController::_deck_times(const ClipEntry& clip) const
{
    // The deck went on to the cued clip before its play command (it was playing): its own
    // reports time it already, and a count from 0 now would be behind it.
    return _play_start_time && _on_air_name == clip.name && _timeline.deck_timed();
}

void DeckController::_follow_deck_play()
{
    // A Stop of the panel's not yet heard of by the deck: the play is over whatever an
    // earlier report says.
    if (_user_stopped || !_online)
        return;
    std::optional<ClipEntry> on_air;
    if (const auto id = _timeline.clip_id()) {
        for (const auto& clip : _rows.all()) {
            if (clip.id == *id) {
                on_air = clip;
                break;
            }
        }
    }
    if (_play_start_time && (!on_air || on_air->name == _on_air_name))
        return;
    _is_paused = false;
    _play_start_time = now();
    _rows.set_playing(on_air ? _rows.row_of(on_air->name) : std::nullopt);
    // A clip the panel does not list is timed all the same, its length unknown.
    _time_clip(on_air.value_or(ClipEntry{}), 0, _timeline.speed().value_or(100));
    _highlight_playing();
    _set_transport(QStringLiteral("▶ PLAYING"), colour::PLAYING);
    emit on_air_changed(true);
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
        const ReplyFields fields = deck->get_slot_info();
        QString free = free_space_text(fields);
        const auto format = fields.find("video format");
        std::string video_format = format == fields.end() ? std::string() : format->second;
        mailbox->post([self, free, video_format] {
            // Clip lengths and the deck's timecodes count at the rate of its video format.
            if (!video_format.empty())
                self->_timeline.video_format(video_format);
            if (!free.isEmpty())
                emit self->free_space_changed(free);
        });
    });
}

// ---- Clip browser ----

void DeckController::switch_to_slot(const QString& slot_id)
{
    // A slot the deck lacks would be shown selected while the deck stays where it is.
    const int slot = slot_id.toInt();
    if (slot < 1 || slot > _slot_count)
        return;
    emit slot_pressed(slot_id);
    _select_slot(slot_id);
}

void DeckController::_select_slot(const QString& slot_id)
{
    _current_slot = slot_id;
    emit slot_changed(slot_id);
    _send(SelectSlot{slot_id.toStdString()});
    // The deck mounts the slot before it lists its clips.
    after(_waits.slot_mount_ms, this, [this] { load_clips(); });
}

void DeckController::load_clips()
{
    _cued.reset();
    _suppress_select = true;
    _rows.clear_shown();
    emit clips_loading();
    _strand->post([deck = _deck, mailbox = _mailbox, self = this] {
        auto list = deck->read_clips();
        mailbox->post([self, list = std::move(list)]() mutable {
            if (list)
                self->show_loaded_clips(std::move(*list));
            else
                self->_clips_not_read();
        });
    });
}

void DeckController::_clips_not_read()
{
    // Not an empty deck: the list is said to be missing and asked for again, on the same
    // rhythm as a lost deck.
    // What the deck listed before is not known to hold any more: ids may have moved.
    _rows.load({});
    _suppress_select = false;
    emit clips_shown();
    const double seconds = static_cast<double>(_deck->timeouts().command.count()) / 1000.0;
    emit clips_not_read(QStringLiteral("Clip list not read: the deck did not finish it in %1 s").arg(seconds));
    const auto wait = ReconnectSchedule::delay(++_list_attempts, false);
    const QString slot = _current_slot;
    after(static_cast<int>(wait.count()), this, [this, slot] {
        // A slot pressed, or the deck gone, since: that load or the reconnect reads it.
        if (_online && slot == _current_slot && _list_attempts > 0)
            load_clips();
    });
}

void DeckController::refresh_clips()
{
    _cued.reset();
    // One read at a time and at most one more after it, however often the deck says its
    // files changed: a long list read once per notification would hold the deck's worker
    // (and the operator's own slot press behind it) for minutes.
    if (_refreshing) {
        _refresh_again = true;
        return;
    }
    _refreshing = true;
    _strand->post([deck = _deck, mailbox = _mailbox, self = this] {
        auto list = deck->current_clips();
        mailbox->post([self, list = std::move(list)]() mutable {
            self->_refreshing = false;
            if (list)
                self->_adopt_list(std::move(*list));
            if (std::exchange(self->_refresh_again, false))
                self->refresh_clips();
        });
    });
}

void DeckController::_adopt_list(std::vector<ClipEntry> list)
{
    if (!_rows.adopt(std::move(list)))
        return;
    // Ids may have moved with the files: the cued clip is looked up again before it plays.
    _cued.reset();
    // Files came or went before the range's clip: the marks move with it.
    _show_range_where_it_lies();
    emit clips_shown();
    emit selection_changed(_rows.selected());
    _highlight_playing();
}

void DeckController::show_loaded_clips(std::vector<ClipEntry> list)
{
    _list_attempts = 0;
    _rows.load(std::move(list));
    emit clips_loaded();
    render_clips(_rows.all());
    _fetch_slot_info();
    after(_waits.list_settle_ms, this, [this] { _suppress_select = false; });
}

void DeckController::filter_clips(const QString& text)
{
    _rows.filter(text);
    _shown_changed();
}

void DeckController::render_clips(const std::vector<ClipEntry>& list)
{
    _rows.show(list);
    _shown_changed();
}

void DeckController::_shown_changed()
{
    emit clips_shown();
    if (!_rows.shown().empty())
        after(_waits.first_row_ms, this, [this] { select_clip(0, false); });
}

void DeckController::select_clip(int index, bool cue)
{
    // While the deck plays, a row chosen is only what plays next: the audience never sees
    // the operator browse. Play (or a skip) puts it on air.
    _select(index, cue && !_play_start_time);
}

void DeckController::_select(int index, bool cue)
{
    const auto clip = _rows.at(index);
    if (!clip)
        return;
    _rows.set_selected(index);
    emit selection_changed(index);
    if (cue && !_suppress_select)
        emit cue_pressed(clip->name);
    if (!cue || _suppress_select || !_online)
        return;
    _cue_clip(*clip);
}

void DeckController::_cue_clip(const ClipEntry& clip)
{
    _cancel_pending_start();
    if (!_play_start_time) {
        _rows.set_playing(std::nullopt);
        _is_paused = false;
    }
    _cue(clip, [this](const ClipEntry& found) {
        if (!_play_start_time) {
            _rows.set_playing(std::nullopt);
            _is_paused = false;
            return;
        }
        // A deck that plays keeps playing after a cue, now the cued clip: show that one on
        // air and time it, never as idle.
        const bool deck_times_it = _deck_times(found);
        _play_start_time = now();
        _rows.set_playing(_rows.row_of(found.name));
        if (!deck_times_it)
            _time_clip(found, 0, _timeline.speed().value_or(_play_speed));
        _highlight_playing();
    });
}

void DeckController::select_next()
{
    int target = _rows.selected().value_or(0) + 1;
    if (target < static_cast<int>(_rows.shown().size()))
        select_clip(target, true);
}

void DeckController::select_prev()
{
    int target = _rows.selected().value_or(0) - 1;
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

void DeckController::_cue(const ClipEntry& clip, std::function<void(const ClipEntry& found)> cued)
{
    _lookup.look_up([this, clip, cued = std::move(cued)](std::optional<std::vector<ClipEntry>> list) {
        _cue_looked_up(clip, std::move(list), cued);
    });
}

void DeckController::_cue_looked_up(const ClipEntry& clip, std::optional<std::vector<ClipEntry>> list,
                                    const std::function<void(const ClipEntry& found)>& cued)
{
    const QString name = QString::fromStdString(shown_name(clip.name));
    if (!list) {
        // The deck may have moved its ids since the list was shown: an unconfirmed id
        // could put another clip on air.
        _start_waiting = false;
        log_error("cue " + _deck_name.toStdString(), "no clip list from the deck; " + clip.name + " not cued");
        emit notice(QStringLiteral("Deck did not answer: %1 not cued").arg(name));
        return;
    }
    const auto found = ClipLookup::find(*list, clip.name);
    _adopt_list(std::move(*list));
    if (!found) {
        _start_waiting = false;
        emit notice(QStringLiteral("Clip no longer on the deck: %1").arg(name));
        return;
    }
    _range_for(*found);
    _send(GotoClip{found->id});
    _expect_cued(found->name, found->id, found->start);
    if (cued)
        cued(*found);
}

void DeckController::_start_after_cue(std::function<void()> start)
{
    const int ticket = _lookup.ticket();
    _start_waiting = true;
    after(CUE_SETTLE_MS, this, [this, ticket, start = std::move(start)] {
        if (!_start_waiting || _lookup.ticket() != ticket)
            return;
        _start_waiting = false;
        start();
    });
}

void DeckController::_cancel_pending_start()
{
    _start_waiting = false;
    _lookup.overtake();
}

void DeckController::_play_clip_now(std::optional<int> row, const ClipEntry& clip, PlayMode mode, int speed,
                                    const std::shared_ptr<GroupRelease>& release)
{
    const bool deck_times_it = _deck_times(clip);
    _play_start_time = now();
    _rows.set_playing(row);
    if (!deck_times_it)
        _time_clip(clip, 0, speed);
    _highlight_playing();
    _set_transport(QStringLiteral("▶ PLAYING"), colour::PLAYING);
    _send_play(Play{mode, speed}, release);
    emit on_air_changed(true);
}

void DeckController::do_play()
{
    if (!_online) {
        // A main deck away: the decks following it play what it had chosen, by name.
        if (const auto clip = selected_clip(); clip && _group)
            _group->start(*this, *clip, _play_mode, _play_speed, {});
        return;
    }
    if (_queue.mode() && !_queue.empty()) {
        queue_play_start();
        return;
    }
    if (_is_paused && _rows.playing()) {
        if (!_group || !_group->resume(*this))
            resume_play(_play_mode, _play_speed, nullptr);
        return;
    }
    auto clip = selected_clip();
    if (!clip)
        return;
    if (_group && _group->start(*this, *clip, _play_mode, _play_speed, {}))
        return;
    _user_stopped = false;
    _is_paused = false;
    _cancel_pending_start();
    if (auto found = _take_proven_cue(clip->name)) {
        _play_clip_now(_rows.row_of(found->name), *found, _play_mode, _play_speed);
        return;
    }
    _start_waiting = true;
    _cue(*clip, [this](const ClipEntry& found) {
        // The deck needs the cue to settle before the play command: a timed step, so the
        // window stays live, and a Stop pressed meanwhile cancels the play.
        _start_after_cue([this, found] { _play_clip_now(_rows.row_of(found.name), found, _play_mode, _play_speed); });
    });
}

void DeckController::stop()
{
    emit stop_pressed();
    if (!_online)
        return;
    _cancel_pending_start();
    // The deck's "stopped" for this Stop is waited for only from a deck that moves, or one
    // that has a move of ours yet to report: a stopped deck sends none, and nothing may be
    // left waiting for it.
    _user_stopped = _deck_moving() || _motion_unreported;
    if (_play_start_time) {
        _is_paused = true;
    } else {
        _is_paused = false;
        _rows.set_playing(std::nullopt);
    }
    _play_start_time.reset();
    _timeline.set_running(false, DeckTimeline::Clock::now());
    _send(StopCommand{});
    _highlight_playing();
    if (_is_paused)
        _set_transport(QStringLiteral("⏸ PAUSED"), colour::PASSING);
    else
        _set_transport(QStringLiteral("STOPPED"), colour::QUIET);
    emit on_air_changed(false);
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

// The absolute cue of the row the panel moves to, and nothing else: a relative skip beside
// it would leave the deck one clip past the panel.
void DeckController::set_play_mode(PlayMode mode)
{
    _play_mode = mode;
    emit play_mode_changed(_play_mode);
}

void DeckController::do_prev()
{
    _cancel_pending_start();
    if (_play_start_time)
        _skip(-1);
    else
        select_prev();
}

void DeckController::do_next()
{
    _cancel_pending_start();
    if (_play_start_time)
        _skip(+1);
    else
        select_next();
}

void DeckController::_skip(int step)
{
    // A skip on air counts from the clip on air, wherever the operator has browsed to.
    const auto from = _rows.playing() ? _rows.playing() : _rows.row_of(_on_air_name);
    if (from) {
        const int target = *from + step;
        if (target >= 0 && target < static_cast<int>(_rows.shown().size()))
            _select(target, true);
        return;
    }
    // The clip on air is hidden by the search: the deck's own order decides.
    const auto& all = _rows.all();
    const auto it = std::find_if(all.begin(), all.end(), [&](const ClipEntry& c) { return c.name == _on_air_name; });
    if (it == all.end())
        return;
    const auto target = (it - all.begin()) + step;
    if (target < 0 || target >= static_cast<std::ptrdiff_t>(all.size()))
        return;
    const ClipEntry& clip = all[static_cast<size_t>(target)];
    emit cue_pressed(clip.name);
    if (_online)
        _cue_clip(clip);
}

void DeckController::do_rewind()
{
    if (!_online)
        return;
    _cancel_pending_start();
    _motion_unreported = true;
    _send(Shuttle{-200});
    _set_transport(QStringLiteral("◀◀ REW"), colour::PASSING);
}

void DeckController::do_fast_forward()
{
    if (!_online)
        return;
    _cancel_pending_start();
    _motion_unreported = true;
    _send(Shuttle{200});
    _set_transport(QStringLiteral("▶▶ F FWD"), colour::PASSING);
}

void DeckController::record()
{
    if (!_online)
        return;
    _cancel_pending_start();
    _motion_unreported = true;
    _send(RecordCommand{});
    _set_transport(QStringLiteral("⏺ RECORDING"), colour::ALERT);
}

// The deck's reports are merged on their way (see DeckReports) and the window is told once
// until it has taken them: a deck that reports every frame, or floods, costs one job a turn.
TransportCallback DeckController::transport_callback()
{
    return [mailbox = _mailbox, reports = _reports, self = this](const ReplyFields& info) {
        if (reports->add_transport(info, DeckTimeline::Clock::now()))
            mailbox->post([self] { self->_reports_waiting(); });
    };
}

TimecodeCallback DeckController::timecode_callback()
{
    return [mailbox = _mailbox, reports = _reports, self = this](const std::string& timecode,
                                                                 DeckTimeline::Clock::time_point at) {
        if (reports->add_timecode(timecode, at))
            mailbox->post([self] { self->_reports_waiting(); });
    };
}

void DeckController::_reports_waiting()
{
    // At most once a refresh (15 ms, a frame of a 60 Hz screen): a deck that floods its
    // reports costs the window a bounded amount of work, one reporting every frame is taken
    // at once, and nothing shown is older than a frame. Each report keeps the time it came,
    // so the clock loses nothing.
    const auto now = std::chrono::steady_clock::now();
    const auto due = _reports_taken_at + REPORT_REFRESH;
    if (now >= due) {
        _take_reports();
        return;
    }
    if (_reports_timer)
        return;
    _reports_timer = true;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now);
    after(static_cast<int>(wait.count()), this, [this] {
        _reports_timer = false;
        _take_reports();
    });
}

void DeckController::_take_reports()
{
    _reports_taken_at = std::chrono::steady_clock::now();
    const DeckReports::Batch batch = _reports->take();
    // A slot's media changed: whatever was cued is looked up again before it plays.
    if (!batch.slot_ids.empty())
        _cued.reset();
    if (batch.timecode && batch.timecode_first)
        handle_display_timecode(*batch.timecode, batch.timecode_at);
    if (batch.transport)
        handle_transport_info(*batch.transport, batch.transport_at);
    if (batch.timecode && !batch.timecode_first)
        handle_display_timecode(*batch.timecode, batch.timecode_at);
    // Files came or went (an upload or delete by anyone, a disk swapped) in the panel's slot,
    // or a report named no slot: ids behind them moved, so the list is read again.
    if (batch.slot_ids.count(_current_slot.toStdString()) || batch.slot_ids.count(std::string()))
        refresh_clips();
}

void DeckController::handle_display_timecode(const std::string& timecode, DeckTimeline::Clock::time_point at)
{
    _deck_timecode = timecode;
    _check_cued();
    const auto was = _timeline.elapsed_at(at);
    if (!_timeline.timecode(timecode, at))
        _beyond_clip(timecode);
    _clock_moved(was, _timeline.elapsed_at(at));
}

void DeckController::_beyond_clip(const std::string& timecode)
{
    // The clock keeps its own reckoning; one entry per deck says why it did not follow.
    if (_beyond_clip_logged)
        return;
    _beyond_clip_logged = true;
    log_error("deck " + _deck->ip, "ignored values no deck can mean: display timecode " + log_quote(timecode) +
                                       " past the end of " + log_quote(_on_air_name) + "; further ones are ignored without a word");
}

void DeckController::handle_transport_info(const ReplyFields& info, std::optional<DeckTimeline::Clock::time_point> when,
                                           bool polled)
{
    const auto at = when.value_or(DeckTimeline::Clock::now());
    const auto was = clip_elapsed(at);
    _transport_info(info, at, polled);
    // A polled deck reports its time here, not by notification.
    _clock_moved(was, clip_elapsed(at));
}

void DeckController::_clock_moved(std::optional<double> was, std::optional<double> is)
{
    // A jump of more than a frame is news for the feed; steady confirmations are not.
    if (was && is && std::abs(*is - *was) > 1.0 / _timeline.frame_rate().fps)
        emit clock_changed();
}

void DeckController::_transport_info(const ReplyFields& info, DeckTimeline::Clock::time_point at, bool polled)
{
    const DeckTimeline::Change change = _timeline.report(info, at);
    if (auto tc = info.find("display timecode"); tc != info.end()) {
        _deck_timecode = tc->second;
        if (change.beyond_clip)
            _beyond_clip(tc->second);
    }
    // The deck has spoken of its transport since our last move.
    if (info.count("status"))
        _motion_unreported = false;
    _check_cued();
    if (change.speed)
        emit clock_changed();
    if (change.mode)
        emit deck_mode_changed();
    if (_timeline.status() == "play" && (change.status || change.clip || !_play_start_time)) {
        _follow_deck_play();
        // The clip may only now be timed: its time is in the same report.
        if (auto tc = info.find("display timecode"); tc != info.end() && !_timeline.timecode(tc->second, at))
            _beyond_clip(tc->second);
    }
    auto it = info.find("status");
    // A polled answer names the status every time: only a change is news.
    const std::string status = it == info.end() || (polled && !change.status) ? std::string() : to_lower(it->second);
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
            _timeline.forget();
            _rows.set_playing(std::nullopt);
            _is_paused = false;
            _highlight_playing();
            emit on_air_changed(false);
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

SlotCallback DeckController::slot_callback()
{
    return [mailbox = _mailbox, reports = _reports, self = this](const ReplyFields& info) {
        if (reports->add_slot(info))
            mailbox->post([self] { self->_reports_waiting(); });
    };
}

void DeckController::handle_slot_info(const ReplyFields& info)
{
    // The same way as a notification: one rule for which slot reports read the list again.
    if (_reports->add_slot(info))
        _take_reports();
}

// ---- Playing with other decks ----

void DeckController::_start_named(const std::string& name,
                                  std::function<void(bool listed, std::optional<ClipEntry> clip)> found)
{
    _user_stopped = false;
    _is_paused = false;
    _cancel_pending_start();
    _start_waiting = true;
    _lookup.look_up([this, name, found = std::move(found)](std::optional<std::vector<ClipEntry>> list) {
        std::optional<ClipEntry> clip;
        if (list) {
            clip = ClipLookup::find(*list, name);
            _adopt_list(std::move(*list));
        }
        found(list.has_value(), std::move(clip));
    });
}

void DeckController::cue_for_group(const std::string& name, std::function<void(GroupCue, const ClipEntry& found)> done)
{
    // Proven to stand at the clip's first frame, as for a Play of its own: this deck is
    // ready for the group's release without a lookup or a cue.
    if (auto found = _take_proven_cue(name)) {
        _user_stopped = false;
        _is_paused = false;
        _cancel_pending_start();
        _start_waiting = true;
        done(GroupCue::cued, *found);
        return;
    }
    _start_named(name, [this, done = std::move(done)](bool listed, std::optional<ClipEntry> found) {
        if (!found) {
            _start_waiting = false;
            done(listed ? GroupCue::missing : GroupCue::no_answer, ClipEntry{});
            return;
        }
        const int ticket = _lookup.ticket();
        _range_for(*found);
        _send_confirmed(GotoClip{found->id}, [this, ticket, done, found = *found](bool answered) {
            if (!_start_waiting || _lookup.ticket() != ticket)
                return;
            if (!answered)
                _start_waiting = false;
            done(answered ? GroupCue::cued : GroupCue::no_answer, found);
        });
    });
}

bool DeckController::play_in_group(const ClipEntry& found, PlayMode mode, int speed,
                                   const std::shared_ptr<GroupRelease>& release)
{
    if (!_start_waiting)
        return false;
    _start_waiting = false;
    _play_clip_now(_rows.row_of(found.name), found, mode, speed, release);
    return true;
}

bool DeckController::resume_play(PlayMode mode, int speed, const std::shared_ptr<GroupRelease>& release)
{
    if (!_online || !_is_paused || !_rows.playing())
        return false;
    _cancel_pending_start();
    _is_paused = false;
    _user_stopped = false;
    _play_start_time = now();
    _timeline.set_running(true, DeckTimeline::Clock::now());
    _highlight_playing();
    _set_transport(QStringLiteral("▶ PLAYING"), colour::PLAYING);
    _send_play(Play{mode, speed}, release);
    emit on_air_changed(true);
    return true;
}

bool DeckController::cue_named(const std::string& name)
{
    if (const auto row = _rows.row_of(name)) {
        _select(*row, true);
        return true;
    }
    // Hidden by this panel's search, the clip is still the deck's: cued without a row.
    const auto clip = ClipLookup::find(_rows.all(), name);
    if (!clip)
        return false;
    if (_online)
        _cue_clip(*clip);
    return true;
}

std::optional<std::string> DeckController::on_air() const
{
    if (!_play_start_time || _is_paused || _on_air_name.empty())
        return std::nullopt;
    return _on_air_name;
}

std::optional<ClipEntry> DeckController::timed_clip() const
{
    if (!_play_start_time || _on_air_name.empty())
        return std::nullopt;
    return ClipLookup::find(_rows.all(), _on_air_name);
}

void DeckController::join_play(const std::string& name, std::function<std::optional<double>()> into, PlayMode mode,
                               int speed)
{
    if (!_online)
        return;
    _start_named(name, [this, name, into = std::move(into), mode, speed](bool listed, std::optional<ClipEntry> found) {
        _start_waiting = false;
        if (!found) {
            if (listed)
                emit notice(QStringLiteral("Clip missing: %1").arg(QString::fromStdString(shown_name(name))));
            return;
        }
        // Taken now, with the list in: the seek is as close to the other deck's time as it gets.
        const auto seconds = into();
        if (!seconds)
            return;
        _range_for(*found);
        _send(GotoClip{found->id});
        if (const auto tc = timecode_into(_rows.all(), name, *seconds, _timeline.frame_rate()))
            _send(GotoTimecode{*tc});
        _play_clip_now(_rows.row_of(name), *found, mode, speed);
        _time_clip(*found, *seconds, speed);
    });
}

bool DeckController::seek_into(double seconds)
{
    const auto name = on_air();
    if (!_online || !name)
        return false;
    const auto clip = ClipLookup::find(_rows.all(), *name);
    const auto tc = timecode_into(_rows.all(), *name, seconds, _timeline.frame_rate());
    if (!clip || !tc)
        return false;
    _send(GotoTimecode{*tc});
    _time_clip(*clip, seconds, _timeline.speed().value_or(_play_speed));
    return true;
}

// ---- Play queue ----

void DeckController::queue_add(int row)
{
    if (auto clip = _rows.at(row))
        add_to_queue(*clip);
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
    // An offline deck would not play it: the queue must not say it does.
    if (!_online || index < 0 || index >= _queue.size())
        return;
    _queue.set_position(index);
    const ClipEntry entry = _queue.entries()[static_cast<size_t>(index)];
    // A clip hidden by the search plays all the same: no row is marked and the selection
    // stays where it is.
    if (auto row = _rows.row_of(entry.name)) {
        _rows.set_selected(row);
        _highlight_playing();
    }
    _cancel_pending_start();
    emit queue_changed();
    // Queued entries always play once at normal speed, so that each end is reported.
    if (_group && _group->start(*this, entry, PlayMode::single, 100, [this] { emit queue_changed(); }))
        return;
    _start_waiting = true;
    _cue(entry, [this](const ClipEntry& found) {
        _start_after_cue([this, found] {
            _play_clip_now(_rows.row_of(found.name), found, PlayMode::single, 100);
            emit queue_changed();
        });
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
    if (!_online)
        return;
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
    emit in_out_pressed(in_text, out_text);
    std::string in_tc = in_text.trimmed().toStdString();
    std::string out_tc = out_text.trimmed().toStdString();
    if (in_tc.empty() || out_tc.empty() || !_online)
        return;
    // The range is its clip's from now on: a play of another clip clears it on the deck first.
    _range = clip_range_of(TimelineRange{in_tc, out_tc}, _rows.all(), _timeline.frame_rate());
    _deck_range = TimelineRange{in_tc, out_tc};
    _cued.reset();
    _send(SetPlayrange{in_tc, out_tc});
    // The deck takes the range before the cue to its start.
    after(200, this, [this, in_tc] { _send(GotoTimecode{in_tc}); });
}

void DeckController::clear_in_out()
{
    _range.reset();
    _deck_range.reset();
    emit in_out_cleared();
    _send(ClearPlayrange{});
}

void DeckController::restore_range(const ClipRange& range, bool on_deck)
{
    _range = range;
    const auto placed = timeline_range_of(range, _rows.all(), _timeline.frame_rate());
    // A range the deck still holds from before the restart is cleared before another clip plays.
    if (on_deck)
        _deck_range = placed;
    if (placed) {
        emit point_marked(true, QString::fromStdString(placed->in));
        emit point_marked(false, QString::fromStdString(placed->out));
    }
}

std::optional<ClipRange> DeckController::range_of(const QString& in_text, const QString& out_text) const
{
    return clip_range_of(TimelineRange{in_text.trimmed().toStdString(), out_text.trimmed().toStdString()}, _rows.all(),
                         _timeline.frame_rate());
}

void DeckController::_range_for(const ClipEntry& clip)
{
    // The deck plays a range wherever its clip lies: before any other clip goes on air the
    // deck's range is cleared, and the range's own clip gets it where the clip lies now.
    std::optional<TimelineRange> wanted;
    if (_range && _range->clip == clip.name)
        wanted = timeline_range_of(*_range, _rows.all(), _timeline.frame_rate());
    if (wanted == _deck_range)
        return;
    if (wanted)
        _send(SetPlayrange{wanted->in, wanted->out});
    else
        _send(ClearPlayrange{});
    _deck_range = wanted;
}

void DeckController::_show_range_where_it_lies()
{
    if (!_range)
        return;
    const auto placed = timeline_range_of(*_range, _rows.all(), _timeline.frame_rate());
    if (!placed)
        return;
    emit point_marked(true, QString::fromStdString(placed->in));
    emit point_marked(false, QString::fromStdString(placed->out));
}

void DeckController::change_input(const QString& value)
{
    emit input_pressed(value);
    if (!_online)
        return;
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

QString DeckController::speed_label(int speed)
{
    for (const char* label : {"¼×", "½×", "2×", "4×"}) {
        if (speed_for(QString::fromUtf8(label)) == speed)
            return QString::fromUtf8(label);
    }
    return QStringLiteral("1×");
}

void DeckController::change_speed(const QString& value)
{
    _play_speed = speed_for(value);
    emit speed_changed(_play_speed);
}

// ---- Delete ----

void DeckController::delete_clip(const ClipEntry& clip)
{
    _cued.reset();
    emit delete_pressed(clip.name);
    // Exactly the file the operator confirmed, by its name, in this panel's slot.
    _strand->post([deck = _deck, mailbox = _mailbox, self = this, name = clip.name,
                   slot_id = _current_slot.toStdString(), order = _order, after = _order->posted()] {
        // Its lookup reads the list of the slot a select before it chose.
        order->wait_sent(after, std::chrono::seconds(5));
        const auto outcome = deck->delete_clip(name, slot_id);
        const QString shown = QString::fromStdString(shown_name(name));
        mailbox->post([self, outcome, shown] {
            if (outcome == HyperDeck::DeleteOutcome::failed)
                emit self->delete_failed(shown);
            else if (outcome == HyperDeck::DeleteOutcome::not_listed)
                emit self->notice(QStringLiteral("Clip no longer on the deck: %1").arg(shown));
            self->load_clips();
        });
    });
}
