/*
 * Turns what each deck's controller shows into a DeckState and hands it to the board. watch() ties
 * the controllers' signals to _changed, which notes the controller as pending and posts a single
 * publish for the next pass of the event loop. _publish_pending then builds each pending state
 * afresh from the getters and the facts kept in _seen. Signals thus mostly say that something
 * changed, not what. watch() has to run again after the grid is rebuilt, as deck numbers, groups
 * and controllers may differ.
 */
#include "ui/shell/DeckStatePublisher.h"

#include "ui/deck/DeckController.h"
#include "ui/deck/RunningTime.h"
#include "ui/shell/DeckGrid.h"
#include "ui/shell/DeckShares.h"
#include "ui/shell/GroupConductor.h"

#include <QTimer>

#include <utility>

namespace {

// What the status line shows, in the feed's words: a pause and the panel's own states
// (offline, reconnecting, the queue's end) are a stopped transport.
TransportStatus status_of(const DeckController& c)
{
    // A pause is folded into stopped here; state_of reports it separately through its paused flag.
    switch (c.transport_shown()) {
    case TransportShown::playing:
        return TransportStatus::play;
    case TransportShown::recording:
        return TransportStatus::record;
    case TransportShown::forward:
        return TransportStatus::forward;
    case TransportShown::rewind:
        return TransportStatus::rewind;
    case TransportShown::jog:
        return TransportStatus::jog;
    case TransportShown::shuttle:
        return TransportStatus::shuttle;
    case TransportShown::preview:
        return TransportStatus::preview;
    case TransportShown::stopped:
    case TransportShown::paused:
    case TransportShown::reconnecting:
    case TransportShown::offline:
    case TransportShown::queue_done:
        break;
    }
    return TransportStatus::stopped;
}

LoopMode loop_of(PlayMode mode)
{
    switch (mode) {
    case PlayMode::single:
        break;
    case PlayMode::loop_clip:
        return LoopMode::loop_clip;
    case PlayMode::loop_all:
        return LoopMode::loop_all;
    }
    return LoopMode::single;
}

// The clip the deck is timing, whatever the search shows; a queue's entry no longer
// listed; otherwise the selected clip.
std::optional<ClipEntry> clip_of(const DeckController& c)
{
    if (c.play_start_time()) {
        if (auto timed = c.timed_clip())
            return timed;
        const auto& shown = c.filtered_clips();
        // The row counts within the filtered list, which a search can shorten, so it is checked
        // against that list before use.
        if (auto row = c.current_playing_clip(); row && *row >= 0 && *row < static_cast<int>(shown.size()))
            return shown[static_cast<size_t>(*row)];
        const PlayQueue& queue = c.queue();
        if (queue.mode() && queue.position() >= 0 && queue.position() < queue.size())
            return queue.entries()[static_cast<size_t>(queue.position())];
    }
    return c.selected_clip();
}

// The running time as the panel reckons it (time since Play). When the deck's own time is
// followed, this is where it comes in: the feed only needs where the clip was and when.

DeckQueueState queue_of(const DeckController& c)
{
    const PlayQueue& queue = c.queue();
    // Without an entry to come, the next name stays empty.
    DeckQueueState state{queue.mode(), queue.position(), queue.size(), std::nullopt};
    // After the current entry while the queue plays; otherwise the one a start would play.
    std::optional<int> next = queue.start_index();
    // With three entries and position 1 playing, next is 2, the third entry. At position 2 it
    // becomes 3, which fails the range check below, so no next name is given.
    if (c.play_start_time() && queue.mode() && queue.position() >= 0)
        next = queue.position() + 1;
    if (next && *next >= 0 && *next < queue.size())
        state.next = queue.entries()[static_cast<size_t>(*next)].name;
    return state;
}

} // namespace

DeckStatePublisher::DeckStatePublisher(DeckGrid* grid, std::shared_ptr<DeckStateBoard> board, QObject* parent)
    : QObject(parent), _grid(grid), _board(std::move(board))
{
}

// Needs nothing but its arguments, so the same controller and facts give the same state. Optional
// fields stay unset where the deck has nothing to tell.
DeckState DeckStatePublisher::state_of(const DeckController& c, const Seen& seen)
{
    DeckState s;
    s.number = seen.number;
    s.name = c.deck_name().toStdString();
    s.address = c.deck()->ip;
    s.connected = c.online();
    s.group = seen.group;
    s.drift_frames = seen.drift_frames;
    s.model = seen.model;
    bool numeric = false;
    // Slot text that is not a number leaves the slot unset rather than reporting 0.
    const int slot = c.current_slot().toInt(&numeric);
    if (numeric)
        s.slot = slot;
    const auto clip = clip_of(c);
    if (clip)
        s.clip = DeckClip{clip->name, clip->id};
    s.status = status_of(c);
    // Compares the exact display text, symbol included, so a change to that wording in the
    // controller has to be made here too.
    s.paused = c.transport_text() == QStringLiteral("⏸ PAUSED");
    // Queue entries play once at normal speed, whatever the panel's selectors say.
    const PlayQueue& queue = c.queue();
    // A queue can be set up without playing; it overrides speed and loop only once the clip is
    // being timed and an entry is current.
    const bool queue_playing = c.play_start_time() && queue.mode() && queue.position() >= 0;
    s.speed = queue_playing ? 100 : c.play_speed();
    // While the deck plays, its own word on its speed.
    if (c.play_start_time() && c.timeline().status() == TransportStatus::play && c.timeline().speed())
        s.speed = *c.timeline().speed();
    s.loop = queue_playing ? LoopMode::single : loop_of(c.play_mode());
    // While it plays, the deck's own way: a front panel's loop, a leader's mode.
    if (c.play_start_time())
        if (const auto mode = c.timeline().mode())
            s.loop = loop_of(*mode);
    s.clock = c.clip_clock();
    const FrameRate rate = c.timeline().frame_rate();
    s.fps = rate.fps;
    s.drop_frame = rate.drop_frame;
    // The controller's own duration comes first while playing. Otherwise the clip's listed
    // duration is converted, by plain parsing if the timeline can't do it, and a length of zero is
    // left unset.
    if (c.play_start_time() && c.clip_duration_secs() > 0) {
        s.duration = c.clip_duration_secs();
    } else if (clip) {
        // At the deck's rate, as the panel counts it.
        const double length = c.timeline().seconds_of(clip->duration).value_or(parse_duration(clip->duration));
        if (length > 0)
            s.duration = length;
    }
    s.queue = queue_of(c);
    s.free_recording_time = seen.free_seconds;
    s.shared_clients = seen.shared_clients;
    s.playing = c.play_start_time().has_value();
    // While it plays, the clip on air, whatever the list's search shows.
    if (auto timed = c.timed_clip())
        s.status_clip = timed->name;
    else if (auto selected = c.selected_clip())
        s.status_clip = selected->name;
    return s;
}

// Can be called repeatedly: controllers already known keep their connections and their signalled
// facts, while number, group and client count are read anew.
void DeckStatePublisher::watch()
{
    if (!_grid)
        return;
    const int count = static_cast<int>(_grid->deck_names.size());
    _board->set_deck_count(count);
    // These two slots are member functions, so Qt can refuse a duplicate connection. It can't do
    // so for the lambdas below, which is why they are connected only for a fresh controller.
    connect(_grid->conductor, &GroupConductor::drift_changed, this, &DeckStatePublisher::_drift_changed,
            Qt::UniqueConnection);
    connect(_grid->shares, &DeckShares::controllers_changed, this, &DeckStatePublisher::_shares_changed,
            Qt::UniqueConnection);
    for (int i = 0; i < count; ++i) {
        DeckController* c = _grid->controller(_grid->deck_names[static_cast<size_t>(i)]);
        if (!c)
            continue;
        // An existing entry is left as it is, so the model, free space and drift learned from
        // earlier signals survive a rebuild of the grid.
        auto [seen, fresh] = _seen.try_emplace(c);
        seen->second.number = i + 1;
        seen->second.group = _grid->groups.leader_of(i + 1);
        // A leader reports its own number, so if deck 1 leads deck 2, both carry group 1.
        if (_grid->groups.is_leader(i + 1))
            seen->second.group = i + 1;
        // Read directly, since controllers may have joined the share before this object was
        // listening for them.
        seen->second.shared_clients = static_cast<int>(_grid->shares->controllers(c->deck_name()).size());
        if (fresh) {
            // Removes the pointer from both containers, so a later publish can't reach a destroyed
            // controller. By now the object is only a QObject, and the pointer serves merely as a
            // key.
            connect(c, &QObject::destroyed, this, [this, c] {
                _seen.erase(c);
                _pending.erase(c);
            });
            auto changed = [this, c] { _changed(c); };
            connect(c, &DeckController::device_info_changed, this, [this, c](const QString& model) {
                _seen[c].model = model.toStdString();
                _changed(c);
            });
            connect(c, &DeckController::free_space_changed, this, [this, c](const FreeSpace& free) {
                _seen[c].free_seconds = free.seconds;
                _changed(c);
            });
            connect(c, &DeckController::connection_changed, this, changed);
            connect(c, &DeckController::slot_changed, this, changed);
            connect(c, &DeckController::clips_shown, this, changed);
            connect(c, &DeckController::selection_changed, this, changed);
            connect(c, &DeckController::highlight_changed, this, changed);
            connect(c, &DeckController::on_air_changed, this, changed);
            connect(c, &DeckController::transport_status_changed, this, changed);
            connect(c, &DeckController::clock_changed, this, changed);
            connect(c, &DeckController::play_mode_changed, this, changed);
            connect(c, &DeckController::deck_mode_changed, this, changed);
            connect(c, &DeckController::speed_changed, this, changed);
            connect(c, &DeckController::queue_changed, this, changed);
        }
        // Known controllers are queued as well, because their number or group may have changed
        // without a signal of their own.
        _pending.insert(c);
    }
    _publish_pending();
}

void DeckStatePublisher::_drift_changed(DeckController* follower, std::optional<int> frames)
{
    // Drift for a controller not yet watched is dropped, rather than creating an entry without a
    // deck number.
    const auto seen = _seen.find(follower);
    if (seen == _seen.end())
        return;
    seen->second.drift_frames = frames;
    _changed(follower);
}

void DeckStatePublisher::_shares_changed(const QString& deck, const QStringList& controllers)
{
    // The signal names the deck, while _seen is keyed by controller, so the grid translates. A
    // grid already destroyed or a name it no longer holds ends it here.
    DeckController* c = _grid ? _grid->controller(deck) : nullptr;
    if (!c)
        return;
    const auto seen = _seen.find(c);
    if (seen == _seen.end())
        return;
    seen->second.shared_clients = static_cast<int>(controllers.size());
    _changed(c);
}

void DeckStatePublisher::_changed(DeckController* controller)
{
    // Added before the check, so a change arriving while a publish is posted still goes out with
    // it. Five signals from one deck in a turn leave one entry and one timer.
    _pending.insert(controller);
    if (_publish_posted)
        return;
    _publish_posted = true;
    QTimer::singleShot(0, this, [this] { _publish_pending(); });
}

void DeckStatePublisher::publish_now()
{
    _publish_pending();
}

void DeckStatePublisher::_publish_pending()
{
    // Cleared before publishing, so a change signalled meanwhile posts a new publish. A timer left
    // over after publish_now finds the set empty, or sends newer changes a little sooner.
    _publish_posted = false;
    // The set is taken out whole, so additions made during the loop land in a new set and don't
    // disturb this one. It is ordered by pointer, so decks may go out in another order than the
    // grid's.
    for (DeckController* c : std::exchange(_pending, {})) {
        auto seen = _seen.find(c);
        if (seen != _seen.end())
            _board->publish(state_of(*c, seen->second));
    }
}
