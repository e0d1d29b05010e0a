#include "ui/deck/DeckController.h"

#include "core/ErrorLog.h"
#include "core/GroupRelease.h"
#include "core/LogQuote.h"
#include "core/Utf8Text.h"
#include "device/DeckSession.h"
#include "device/ReconnectSchedule.h"
#include "ui/deck/CatchUp.h"
#include "ui/deck/ClipTimeline.h"
#include "ui/deck/ClipUpload.h"
#include "ui/deck/CommandOrder.h"
#include "ui/deck/GroupStart.h"
#include "ui/deck/PanelLooks.h"
#include "ui/deck/TimelineRange.h"
#include "ui/deck/TransportPoller.h"
#include "ui/deck/RunningTime.h"
#include "ui/kit/Mailbox.h"
#include "ui/kit/ReportPump.h"
#include "ui/kit/UiThread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

DeckController::DeckController(QString deck_name, std::shared_ptr<HyperDeck> deck, QObject* parent)
    : QObject(parent), _deck_name(std::move(deck_name)), _deck(std::move(deck)), _mailbox(Mailbox::create(this)),
      _workers(_deck, [mailbox = _mailbox](std::function<void()> fn) { mailbox->post(std::move(fn)); }),
      _lookup(_deck, _mailbox, _workers.order()),
      _cues([this](std::function<void(CueSequencer::List)> answered) { _lookup.look_up(std::move(answered)); },
            [this](int ms, std::function<void()> fn) { after(ms, this, std::move(fn)); })
{
    ReportPump::shared()->add(this, [this] { _take_reports(); });
    _link = new LinkKeeper(_deck_name, _deck, _workers.jobs(), _mailbox, this);
    _link->set_notifications(transport_callback(), slot_callback(), timecode_callback());
    _poller = new TransportPoller(
        _deck,
        [this](const TransportInfo& info, DeckTimeline::Clock::time_point at) {
            handle_transport_info(info, at, true);
        },
        [this] { return _play.started_at().has_value(); }, this);
    _upload = new ClipUpload(_deck, this);
    // At once: a list missing the new clip would shift every id behind it.
    connect(_upload, &ClipUpload::finished, this, &DeckController::refresh_clips);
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
    // The workers' results are dropped from here on; a job still running (a connect to a
    // silent deck) must not hold the UI thread, and the workers leave it to finish.
    _mailbox->close();
}

void DeckController::_send_play(const Play& play, const std::shared_ptr<GroupRelease>& release)
{
    _play.play_sent(play.mode);
    if (!release) {
        _workers.send(play);
        return;
    }
    // Made now: at the release only the writes are left.
    _workers.send_with(release, HyperDeck::prepare(play));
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
    _show(TransportShown::reconnecting);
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
    _show(TransportShown::stopped);
    _update_polling();
    // A first connect is a reconnect too: the deck may be on air already (the program was
    // restarted), so its slot, list and transport are read and followed, never set.
    _follow_deck(first);
}

void DeckController::_check_cued()
{
    _cues.check_cued(_play.timeline(), _play.deck_timecode(), _play.deck_moving());
}

void DeckController::_went_offline()
{
    _cues.forget_cued();
    _list_attempts = 0; // the reconnect reads the list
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
    _apply(_play.lost());
    // Offline first: nothing is polled while the deck is away or its session reopens.
    set_connected(false);
    _update_polling();
    _show(TransportShown::offline);
}

void DeckController::_apply(const PlayState::Follow& follow)
{
    if (follow.clear_row)
        _rows.set_playing(std::nullopt);
    if (follow.highlight)
        emit highlight_changed();
    if (follow.shown)
        _show(*follow.shown);
    if (follow.on_air)
        emit on_air_changed(*follow.on_air);
    if (follow.queue_next)
        after(100, this, [this] { queue_play_next(); });
}

void DeckController::_follow_deck(bool first)
{
    _workers.job(
        [](HyperDeck& deck) {
            auto transport = deck.get_transport_info().value_or(TransportInfo{});
            return std::make_pair(std::move(transport), deck.current_clips());
        },
        [this, first](std::pair<TransportInfo, std::optional<std::vector<ClipEntry>>> read) {
            if (!_online)
                return;
            auto& [transport, list] = read;
            const CatchUp catch_up(transport, list.has_value(), first, _current_slot.toStdString());
            if (catch_up.slot()) {
                _current_slot = QString::fromStdString(*catch_up.slot());
                emit slot_changed(_current_slot);
            }
            switch (catch_up.list()) {
            case CatchUp::List::show_fresh:
                // Shown as a fresh list: what was prepared on this deck before the restart
                // comes back, and a click while the view settles only selects.
                _suppress_select = true;
                show_loaded_clips(std::move(*list));
                break;
            case CatchUp::List::keep_view:
                _adopt_list(std::move(*list));
                // A list that failed before the outage had nothing selected: now it has rows.
                if (!_rows.selected() && !_rows.shown().empty())
                    select_clip(0, false);
                break;
            case CatchUp::List::read_again:
                load_clips();
                break;
            }
            // The deck played on through the outage: the report shows the clip it plays,
            // timed from where it is, as for any play the panel did not start.
            handle_transport_info(catch_up.transport());
            emit caught_up();
        });
}

std::optional<double> DeckController::clip_elapsed(DeckTimeline::Clock::time_point at) const
{
    if (!_play.started_at())
        return std::nullopt;
    return _play.timeline().elapsed_at(at);
}

ClipClock DeckController::clip_clock() const
{
    return _play.started_at() ? _play.timeline().clock() : ClipClock{};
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
    if (const auto seconds = _play.timeline().seconds_of(timecode))
        return *seconds;
    return parse_duration(timecode);
}

void DeckController::_time_clip(const ClipEntry& clip, double into, int speed)
{
    const ClipTimeline places(_rows.all(), _play.timeline().frame_rate());
    double duration = _seconds_of(clip.duration);
    // A range play ends at its OUT mark: the countdown counts to it.
    if (const auto end = _range.ends_at(clip.name))
        duration = std::min(duration, places.seconds(*end));
    std::optional<double> length;
    if (!clip.duration.empty())
        length = _seconds_of(clip.duration);
    // Where the clip begins on the deck's timeline, read as the deck writes its timecodes.
    const auto start = clip.start.empty() ? places.start_seconds(clip) : _play.timeline().seconds_of(clip.start);
    _play.time_clip(clip.name, duration, start, length, into, speed, DeckTimeline::Clock::now());
    emit clock_changed();
}

void DeckController::_follow_deck_play()
{
    if (!_play.follows_deck() || !_online)
        return;
    std::optional<ClipEntry> on_air;
    if (const auto id = _play.timeline().clip_id()) {
        const auto& all = _rows.all();
        const auto it = std::find_if(all.begin(), all.end(), [&](const ClipEntry& clip) { return clip.id == *id; });
        if (it != all.end())
            on_air = *it;
    }
    if (_play.started_at() && (!on_air || on_air->name == _play.on_air_name()))
        return;
    const auto follow = _play.play_now(steady_seconds());
    _rows.set_playing(on_air ? _rows.row_of(on_air->name) : std::nullopt);
    // A clip the panel does not list is timed all the same, its length unknown.
    _time_clip(on_air.value_or(ClipEntry{}), 0, _play.timeline().speed().value_or(100));
    _apply(follow);
}

void DeckController::_fetch_slot_info()
{
    _workers.job([](HyperDeck& deck) { return deck.get_slot_info(); },
                 [this](const std::optional<SlotInfo>& info) {
                     if (!info)
                         return;
                     // Clip lengths and the deck's timecodes count at the rate of its video format.
                     if (!info->video_format.empty())
                         _play.video_format(info->video_format);
                     if (info->free.known())
                         emit free_space_changed(info->free);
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
    _workers.send(SelectSlot{slot_id.toStdString()});
    // The deck mounts the slot before it lists its clips.
    after(_waits.slot_mount_ms, this, [this] { load_clips(); });
}

void DeckController::load_clips()
{
    _cues.forget_cued();
    _suppress_select = true;
    _rows.clear_shown();
    emit clips_loading();
    _workers.job([](HyperDeck& deck) { return deck.read_clips(); },
                 [this](std::optional<std::vector<ClipEntry>> list) {
                     if (list)
                         show_loaded_clips(std::move(*list));
                     else
                         _clips_not_read();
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
    _cues.forget_cued();
    // One read at a time and at most one more after it, however often the deck says its
    // files changed: a long list read once per notification would hold the deck's worker
    // (and the operator's own slot press behind it) for minutes.
    if (_refreshing) {
        _refresh_again = true;
        return;
    }
    _refreshing = true;
    _workers.job([](HyperDeck& deck) { return deck.current_clips(); },
                 [this](std::optional<std::vector<ClipEntry>> list) {
                     _refreshing = false;
                     if (list)
                         _adopt_list(std::move(*list));
                     if (std::exchange(_refresh_again, false))
                         refresh_clips();
                 });
}

void DeckController::_adopt_list(std::vector<ClipEntry> list)
{
    if (!_rows.adopt(std::move(list)))
        return;
    // Ids may have moved with the files: the cued clip is looked up again before it plays.
    _cues.forget_cued();
    // Files came or went before the range's clip: the marks move with it.
    _show_range_where_it_lies();
    emit clips_shown();
    emit selection_changed(_rows.selected());
    emit highlight_changed();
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
    _select(index, cue && !_play.started_at());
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
    if (!_play.started_at()) {
        _rows.set_playing(std::nullopt);
        _play.browsed();
    }
    _cue(clip, [this](const ClipEntry& found) {
        if (!_play.started_at()) {
            _rows.set_playing(std::nullopt);
            _play.browsed();
            return;
        }
        // A deck that plays keeps playing after a cue, now the cued clip: show that one on
        // air and time it, never as idle.
        const bool deck_times_it = _play.deck_times(found.name);
        _play.play_now(steady_seconds());
        _rows.set_playing(_rows.row_of(found.name));
        if (!deck_times_it)
            _time_clip(found, 0, _play.timeline().speed().value_or(_play.speed()));
        emit highlight_changed();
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

QString DeckController::transport_text() const
{
    return QString::fromUtf8(transport_look(_play.shown()).text);
}

void DeckController::_show(TransportShown shown)
{
    _play.show(shown);
    const TransportLook& look = transport_look(shown);
    emit transport_status_changed(QString::fromUtf8(look.text), look.colour);
}

void DeckController::_cue(const ClipEntry& clip, std::function<void(const ClipEntry& found)> cued)
{
    _cues.look_up([this, clip, cued = std::move(cued)](std::optional<std::vector<ClipEntry>> list) {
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
        _start_dropped();
        log_error("cue " + _deck_name.toStdString(), "no clip list from the deck; " + clip.name + " not cued");
        emit notice(QStringLiteral("Deck did not answer: %1 not cued").arg(name));
        return;
    }
    const auto found = ClipLookup::find(*list, clip.name);
    _adopt_list(std::move(*list));
    if (!found) {
        _start_dropped();
        emit notice(QStringLiteral("Clip no longer on the deck: %1").arg(name));
        return;
    }
    _range_for(*found);
    _workers.send(GotoClip{found->id});
    _cues.expect_cued(found->name, found->id, found->start);
    if (cued)
        cued(*found);
}

void DeckController::_begin_start()
{
    _cues.begin();
    _play.start_pending();
}

void DeckController::_start_dropped()
{
    _cues.end();
    _play.start_dropped();
}

void DeckController::_cancel_pending_start()
{
    _cues.cancel();
    _play.start_dropped();
}

void DeckController::_play_clip_now(std::optional<int> row, const ClipEntry& clip, PlayMode mode, int speed,
                                    const std::shared_ptr<GroupRelease>& release)
{
    const bool deck_times_it = _play.deck_times(clip.name);
    PlayState::Follow follow = _play.play_now(steady_seconds());
    _rows.set_playing(row);
    if (!deck_times_it)
        _time_clip(clip, 0, speed);
    // On air once the play line is on its way.
    follow.on_air.reset();
    _apply(follow);
    _send_play(Play{mode, speed}, release);
    emit on_air_changed(true);
}

void DeckController::do_play()
{
    if (!_online) {
        // A main deck away: the decks following it play what it had chosen, by name.
        if (const auto clip = selected_clip(); clip && _group)
            _group->start(*this, *clip, _play.mode(), _play.speed(), {});
        return;
    }
    if (_queue.mode() && !_queue.empty()) {
        queue_play_start();
        return;
    }
    if (_play.paused() && _rows.playing()) {
        if (!_group || !_group->resume(*this))
            resume_play(_play.mode(), _play.speed(), nullptr);
        return;
    }
    auto clip = selected_clip();
    if (!clip)
        return;
    if (_group && _group->start(*this, *clip, _play.mode(), _play.speed(), {}))
        return;
    _cancel_pending_start();
    if (auto found = _cues.take_proven(clip->name, _rows.all())) {
        _play_clip_now(_rows.row_of(found->name), *found, _play.mode(), _play.speed());
        return;
    }
    _begin_start();
    _cue(*clip, [this](const ClipEntry& found) {
        // The deck needs the cue to settle before the play command: a timed step, so the
        // window stays live, and a Stop pressed meanwhile cancels the play.
        _cues.after_cue(CUE_SETTLE_MS, [this, found] {
            _play_clip_now(_rows.row_of(found.name), found, _play.mode(), _play.speed());
        });
    });
}

void DeckController::stop()
{
    emit stop_pressed();
    if (!_online)
        return;
    _cancel_pending_start();
    const PlayState::Follow follow = _play.stop(DeckTimeline::Clock::now());
    // A Stop sent ahead of the window is the deck's last word unless a command of ours went
    // (or waits to go) after it; then this one goes, behind them.
    const bool went_ahead = _stop_ahead && _workers.order()->all_sent() && _deck->still_last(*_stop_ahead);
    if (!went_ahead)
        _workers.send(StopCommand{});
    _apply(follow);
}

void DeckController::clip_missing(const std::string& name)
{
    emit notice(QStringLiteral("Clip missing: %1").arg(QString::fromStdString(shown_name(name))));
}

void DeckController::stop_sent_ahead(std::optional<HyperDeck::CommandMark> mark)
{
    _stop_ahead = mark;
}

void DeckController::cycle_play_mode()
{
    _play.cycle_mode();
    emit play_mode_changed(_play.mode());
}

// The absolute cue of the row the panel moves to, and nothing else: a relative skip beside
// it would leave the deck one clip past the panel.
void DeckController::set_play_mode(PlayMode mode)
{
    _play.set_mode(mode);
    emit play_mode_changed(mode);
}

void DeckController::do_prev()
{
    _cancel_pending_start();
    if (_play.started_at())
        _skip(-1);
    else
        select_prev();
}

void DeckController::do_next()
{
    _cancel_pending_start();
    if (_play.started_at())
        _skip(+1);
    else
        select_next();
}

void DeckController::_skip(int step)
{
    // A skip on air counts from the clip on air, wherever the operator has browsed to.
    const std::string& on_air_name = _play.on_air_name();
    const auto from = _rows.playing() ? _rows.playing() : _rows.row_of(on_air_name);
    if (from) {
        const int target = *from + step;
        if (target >= 0 && target < static_cast<int>(_rows.shown().size()))
            _select(target, true);
        return;
    }
    // The clip on air is hidden by the search: the deck's own order decides.
    const auto& all = _rows.all();
    const auto it = std::find_if(all.begin(), all.end(), [&](const ClipEntry& c) { return c.name == on_air_name; });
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
    _move(Shuttle{-200}, TransportShown::rewind);
}

void DeckController::do_fast_forward()
{
    _move(Shuttle{200}, TransportShown::forward);
}

void DeckController::record()
{
    _move(RecordCommand{}, TransportShown::recording);
}

void DeckController::_move(DeckCommand command, TransportShown shown)
{
    if (!_online)
        return;
    _cancel_pending_start();
    _play.moved();
    _workers.send(std::move(command));
    _show(shown);
}

// The deck's reports are merged on their way (see DeckReports) and the window's report pump
// is told once until this deck has taken them: a deck that reports every frame, or floods,
// costs the window one take a refresh, shared with every other deck's.
TransportCallback DeckController::transport_callback()
{
    return [wake = _wake_reports, reports = _reports](const TransportInfo& info) {
        if (reports->add_transport(info, DeckTimeline::Clock::now()))
            wake();
    };
}

TimecodeCallback DeckController::timecode_callback()
{
    return [wake = _wake_reports, reports = _reports](const std::string& timecode, DeckTimeline::Clock::time_point at) {
        if (reports->add_timecode(timecode, at))
            wake();
    };
}

void DeckController::_take_reports()
{
    const DeckReports::Batch batch = _reports->take();
    // A slot's media changed: whatever was cued is looked up again before it plays.
    if (!batch.slot_ids.empty())
        _cues.forget_cued();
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
    const auto was = _play.timeline().elapsed_at(at);
    const bool within = _play.timecode(timecode, at);
    _check_cued();
    if (!within)
        _beyond_clip(timecode);
    _clock_moved(was, _play.timeline().elapsed_at(at));
}

void DeckController::_beyond_clip(const std::string& timecode)
{
    // The clock keeps its own reckoning; one entry per deck says why it did not follow.
    if (_beyond_clip_logged)
        return;
    _beyond_clip_logged = true;
    log_error("deck " + _deck->ip, "ignored values no deck can mean: display timecode " + log_quote(timecode) +
                                       " past the end of " + log_quote(_play.on_air_name()) +
                                       "; further ones are ignored without a word");
}

void DeckController::handle_transport_info(const TransportInfo& info, std::optional<DeckTimeline::Clock::time_point> when,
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
    if (was && is && std::abs(*is - *was) > 1.0 / _play.timeline().frame_rate().fps)
        emit clock_changed();
}

void DeckController::_transport_info(const TransportInfo& info, DeckTimeline::Clock::time_point at, bool polled)
{
    const DeckTimeline::Change change = _play.report(info, at);
    const auto& tc = info.display_timecode;
    if (tc && change.beyond_clip)
        _beyond_clip(*tc);
    _check_cued();
    if (change.speed)
        emit clock_changed();
    if (change.mode)
        emit deck_mode_changed();
    if (_play.timeline().status() == TransportStatus::play && (change.status || change.clip || !_play.started_at())) {
        _follow_deck_play();
        // The clip may only now be timed: its time is in the same report.
        if (tc && !_play.timecode(*tc, at))
            _beyond_clip(*tc);
    }
    const bool queue_playing = _queue.mode() && _queue.position() >= 0;
    _apply(_play.status_report(info, change.status, polled, queue_playing));
}

SlotCallback DeckController::slot_callback()
{
    return [wake = _wake_reports, reports = _reports](const SlotInfo& info) {
        if (reports->add_slot(info))
            wake();
    };
}

void DeckController::handle_slot_info(const SlotInfo& info)
{
    // The same way as a notification: one rule for which slot reports read the list again.
    if (_reports->add_slot(info))
        _take_reports();
}

// ---- Playing with other decks ----

void DeckController::_start_named(const std::string& name,
                                  std::function<void(bool listed, std::optional<ClipEntry> clip)> found)
{
    _cancel_pending_start();
    _begin_start();
    _cues.look_up([this, name, found = std::move(found)](std::optional<std::vector<ClipEntry>> list) {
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
    if (auto found = _cues.take_proven(name, _rows.all())) {
        _cancel_pending_start();
        _begin_start();
        done(GroupCue::cued, *found);
        return;
    }
    _start_named(name, [this, done = std::move(done)](bool listed, std::optional<ClipEntry> found) {
        if (!found) {
            _start_dropped();
            done(listed ? GroupCue::missing : GroupCue::no_answer, ClipEntry{});
            return;
        }
        const int ticket = _cues.ticket();
        _range_for(*found);
        _workers.send_confirmed(GotoClip{found->id}, [this, ticket, done, found = *found](bool answered) {
            if (!_cues.still(ticket))
                return;
            if (!answered)
                _start_dropped();
            done(answered ? GroupCue::cued : GroupCue::no_answer, found);
        });
    });
}

bool DeckController::play_in_group(const ClipEntry& found, PlayMode mode, int speed,
                                   const std::shared_ptr<GroupRelease>& release)
{
    if (!_cues.pending())
        return false;
    _cues.end();
    _play_clip_now(_rows.row_of(found.name), found, mode, speed, release);
    return true;
}

bool DeckController::resume_play(PlayMode mode, int speed, const std::shared_ptr<GroupRelease>& release)
{
    if (!_online || !_play.paused() || !_rows.playing())
        return false;
    _cancel_pending_start();
    auto follow = _play.resume(steady_seconds(), DeckTimeline::Clock::now());
    // On air once the play line is on its way.
    follow->on_air.reset();
    _apply(*follow);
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
    if (!_play.started_at() || _play.on_air_name().empty())
        return std::nullopt;
    return _play.on_air_name();
}

std::optional<ClipEntry> DeckController::timed_clip() const
{
    if (!_play.started_at() || _play.on_air_name().empty())
        return std::nullopt;
    return ClipLookup::find(_rows.all(), _play.on_air_name());
}

void DeckController::join_play(const std::string& name, std::function<std::optional<double>()> into, PlayMode mode,
                               int speed)
{
    if (!_online)
        return;
    _start_named(name, [this, name, into = std::move(into), mode, speed](bool listed, std::optional<ClipEntry> found) {
        _start_dropped();
        if (!found) {
            if (listed)
                clip_missing(name);
            return;
        }
        // Taken now, with the list in: the seek is as close to the other deck's time as it gets.
        const auto seconds = into();
        if (!seconds)
            return;
        _range_for(*found);
        _workers.send(GotoClip{found->id});
        if (const auto tc = ClipTimeline(_rows.all(), _play.timeline().frame_rate()).timecode_into(name, *seconds))
            _workers.send(GotoTimecode{*tc});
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
    const auto tc = ClipTimeline(_rows.all(), _play.timeline().frame_rate()).timecode_into(*name, seconds);
    if (!clip || !tc)
        return false;
    _workers.send(GotoTimecode{*tc});
    _time_clip(*clip, seconds, _play.timeline().speed().value_or(_play.speed()));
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
        emit highlight_changed();
    }
    _cancel_pending_start();
    emit queue_changed();
    // Queued entries always play once at normal speed, so that each end is reported.
    if (_group && _group->start(*this, entry, PlayMode::single, 100, [this] { emit queue_changed(); }))
        return;
    _begin_start();
    _cue(entry, [this](const ClipEntry& found) {
        _cues.after_cue(CUE_SETTLE_MS, [this, found] {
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
    _show(TransportShown::queue_done);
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
    _workers.job([](HyperDeck& deck) -> std::optional<std::string> {
        const auto info = deck.get_transport_info();
        return info ? info->display_timecode : std::nullopt;
    }, [this, in_point](const std::optional<std::string>& timecode) {
        if (timecode)
            emit point_marked(in_point, QString::fromStdString(*timecode));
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
    _range.cue(TimelineRange{in_tc, out_tc}, _rows.all(), _play.timeline().frame_rate());
    _cues.forget_cued();
    _workers.send(SetPlayrange{in_tc, out_tc});
    // The deck takes the range before the cue to its start.
    after(200, this, [this, in_tc] { _workers.send(GotoTimecode{in_tc}); });
}

void DeckController::clear_in_out()
{
    _range.clear();
    emit in_out_cleared();
    _workers.send(ClearPlayrange{});
}

void DeckController::restore_range(const ClipRange& range, bool on_deck)
{
    _range.restore(range, on_deck, _rows.all(), _play.timeline().frame_rate());
    _show_range_where_it_lies();
}

std::optional<ClipRange> DeckController::range_of(const QString& in_text, const QString& out_text) const
{
    return clip_range_of(TimelineRange{in_text.trimmed().toStdString(), out_text.trimmed().toStdString()}, _rows.all(),
                         _play.timeline().frame_rate());
}

void DeckController::_range_for(const ClipEntry& clip)
{
    const auto change = _range.before_play(clip.name, _rows.all(), _play.timeline().frame_rate());
    if (change && *change)
        _workers.send(SetPlayrange{(*change)->in, (*change)->out});
    else if (change)
        _workers.send(ClearPlayrange{});
}

void DeckController::_show_range_where_it_lies()
{
    if (const auto placed = _range.placed(_rows.all(), _play.timeline().frame_rate())) {
        emit point_marked(true, QString::fromStdString(placed->in));
        emit point_marked(false, QString::fromStdString(placed->out));
    }
}

void DeckController::change_input(const QString& value)
{
    emit input_pressed(value);
    if (!_online)
        return;
    _workers.send(SetVideoInput{value == QLatin1String("HDMI") ? "HDMI" : "SDI"});
}

void DeckController::set_speed(int percent)
{
    _play.set_speed(percent);
    emit speed_changed(_play.speed());
}

// ---- Delete ----

void DeckController::delete_clip(const ClipEntry& clip)
{
    _cues.forget_cued();
    emit delete_pressed(clip.name);
    // Exactly the file the operator confirmed, by its name, in this panel's slot.
    _workers.job(
        [name = clip.name, slot_id = _current_slot.toStdString(), order = _workers.order(),
         after = _workers.order()->posted()](HyperDeck& deck) {
            // Its lookup reads the list of the slot a select before it chose.
            order->wait_sent(after, std::chrono::seconds(5));
            return deck.delete_clip(name, slot_id);
        },
        [this, shown = QString::fromStdString(shown_name(clip.name))](HyperDeck::DeleteOutcome outcome) {
            if (outcome == HyperDeck::DeleteOutcome::failed)
                emit delete_failed(shown);
            else if (outcome == HyperDeck::DeleteOutcome::not_listed)
                emit notice(QStringLiteral("Clip no longer on the deck: %1").arg(shown));
            load_clips();
        });
}

bool DeckController::upload(const QString& path)
{
    return _upload->start(path, _current_slot);
}
