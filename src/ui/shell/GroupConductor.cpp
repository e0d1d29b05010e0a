/*
 * Carries presses on a leading deck over to its followers, and starts a group's decks together.
 * watch() wires the signals of the given controllers, and every lookup goes through _decks, where
 * a deck's number is its index plus one. A group play runs from start(), which sends a cue to each
 * member, through _answered(), which collects the replies, to _release(), which plays the cued
 * decks on one shared release. The Start record is shared by the map, the cue callbacks and the
 * timer, so its dropped and released flags tell late callers what has already happened. Apart from
 * that, a timer compares each follower's clip time with its leader's.
 */
#include "ui/shell/GroupConductor.h"

#include "core/Utf8Text.h"

#include "core/GroupDrift.h"
#include "core/GroupRelease.h"
#include "core/platform/BatchSend.h"
#include "ui/deck/ClipLookup.h"
#include "ui/deck/TimelineRange.h"

#include <algorithm>

// Only a reference to groups is kept, so that object must outlive this one. The default factory
// ignores the deck count it is given. The drift timer is set up here but runs only once watch()
// finds a grouped deck.
GroupConductor::GroupConductor(const DeckGroups& groups, QObject* parent)
    : QObject(parent), _groups(groups), _drift_timer(new QTimer(this)),
      _make_release([](size_t) { return std::make_shared<GroupRelease>(); })
{
    // The kernel's send ring is set up now, not on the first start.
    BatchSend::shared();
    _drift_timer->setInterval(DRIFT_EVERY_MS);
    connect(_drift_timer, &QTimer::timeout, this, &GroupConductor::_measure_drift);
}

GroupConductor::~GroupConductor()
{
    // The panels may outlive the grid's children by a moment.
    for (auto& deck : _decks)
        if (deck)
            deck->set_group_start(nullptr);
}

void GroupConductor::watch(const std::vector<DeckController*>& decks)
{
    // The same controllers may be passed again; without this, each press on them would be repeated
    // on the followers twice.
    for (auto& connection : _connections)
        disconnect(connection);
    _connections.clear();
    // Cue callbacks and the wait timer still hold these records after the map is cleared; the flag
    // makes them return without playing anything.
    for (auto& [leader, start] : _starts)
        start->dropped = true;
    _starts.clear();
    _decks.assign(decks.begin(), decks.end());
    // The keys are plain addresses, so an old value could otherwise show up for a new controller
    // made at the same address.
    _drift.clear();
    bool grouped = false;
    for (DeckController* deck : decks) {
        grouped = grouped || _leader_of(*deck);
        _connections.push_back(connect(deck, &DeckController::caught_up, this, [this, deck] {
            DeckController* leader = _leader_of(*deck);
            if (leader && leader->online() && leader->on_air())
                _join_leader(*deck, *leader);
        }));
        _connections.push_back(
            connect(deck, &DeckController::delete_pressed, this, [this, deck](const std::string& name) {
                for (DeckController* follower : _followers(*deck))
                    if (const auto clip = ClipLookup::find(follower->clips(), name))
                        follower->delete_clip(*clip);
            }));
        deck->set_group_start(this);
        _connections.push_back(connect(deck, &DeckController::cue_pressed, this, [this, deck](const std::string& name) {
            // Dropped before the followers are cued, so that a group play still waiting cannot
            // start them after the newer press.
            _drop_start(deck);
            _cue_followers(deck, name);
        }));
        _connections.push_back(connect(deck, &DeckController::stop_pressed, this, [this, deck] {
            _drop_start(deck);
            for (DeckController* follower : _followers(*deck))
                follower->stop();
        }));
        _connections.push_back(connect(deck, &DeckController::slot_pressed, this, [this, deck](const QString& slot) {
            _drop_start(deck);
            for (DeckController* follower : _followers(*deck))
                follower->switch_to_slot(slot);
        }));
        _connections.push_back(connect(
            deck, &DeckController::in_out_pressed, this,
            [this, deck](const QString& in_tc, const QString& out_tc) { _range_to_followers(deck, in_tc, out_tc); }));
        _connections.push_back(connect(deck, &DeckController::in_out_cleared, this, [this, deck] {
            for (DeckController* follower : _followers(*deck))
                follower->clear_in_out();
        }));
        _connections.push_back(connect(deck, &DeckController::input_pressed, this, [this, deck](const QString& input) {
            for (DeckController* follower : _followers(*deck))
                follower->change_input(input);
        }));
    }
    // Links taken out later leave the timer running idle: nothing is measured for them.
    if (grouped)
        _drift_timer->start();
    else
        _drift_timer->stop();
}

DeckController* GroupConductor::_leader_of(const DeckController& deck) const
{
    // Entries of destroyed decks have turned null and never match, so a found index belongs to a
    // live deck.
    const auto it = std::find(_decks.begin(), _decks.end(), &deck);
    if (it == _decks.end())
        return nullptr;
    const int number = static_cast<int>(it - _decks.begin()) + 1;
    const auto leader = _groups.leader_of(number);
    // The configured leader may lie outside the current grid: with four decks, a leader number of
    // 6 gives no leader instead of an index past the end.
    if (!leader || *leader < 1 || *leader > static_cast<int>(_decks.size()) || _groups.detached(number))
        return nullptr;
    return _decks[static_cast<size_t>(*leader - 1)];
}

void GroupConductor::_join_leader(DeckController& follower, DeckController& leader)
{
    const auto name = leader.on_air();
    if (!name)
        return;
    // The callback below may run after the leader is gone, so it holds a guarded pointer and not
    // the reference.
    QPointer<DeckController> from(&leader);
    // Only a positive speed is handed on: 50 stays 50, while 0 or a negative speed is replaced by
    // the leader's play speed.
    const int speed = leader.timeline().speed().value_or(leader.play_speed());
    follower.join_play(
        *name,
        [from, name = *name]() -> std::optional<double> {
            // The leader may have stopped or moved on while the follower read its list.
            if (!from || from->on_air() != name)
                return std::nullopt;
            // Read when the follower asks, not when the join begins, so the time the follower
            // needed in between is included.
            return from->clip_elapsed(DeckTimeline::Clock::now());
        },
        leader.play_mode(), speed > 0 ? speed : leader.play_speed());
}

std::optional<int> GroupConductor::drift_of(const DeckController& follower) const
{
    // An empty result stands both for a follower never measured and for one whose last measurement
    // had nothing to compare.
    const auto it = _drift.find(&follower);
    return it == _drift.end() ? std::nullopt : it->second;
}

void GroupConductor::_measure_drift()
{
    // One instant serves both decks of a pair; separate clock reads would add the time between
    // them to the drift.
    const auto now = DeckTimeline::Clock::now();
    for (const auto& deck : _decks) {
        if (!deck)
            continue;
        std::optional<int> frames;
        const DeckController* leader = _leader_of(*deck);
        if (leader && deck->online() && leader->online() && leader->on_air() && deck->on_air() == leader->on_air()) {
            const FrameRate rate = leader->timeline().frame_rate();
            // Drop-frame rates count a nominal rate but run slower: 30 becomes 30 * 1000 / 1001,
            // about 29.97 frames a second.
            const double per_second = rate.drop_frame ? rate.fps * 1000.0 / 1001.0 : rate.fps;
            frames = group_drift::frames(leader->clip_elapsed(now), deck->clip_elapsed(now), per_second);
        }
        // A first lookup creates an empty value, so a deck with nothing to compare emits no
        // signal. When a measured pair stops matching, the change to empty is emitted once.
        auto& shown = _drift[deck.data()];
        if (shown != frames) {
            shown = frames;
            emit drift_changed(deck.data(), frames);
        }
    }
}

void GroupConductor::resync(DeckController& follower)
{
    DeckController* leader = _leader_of(follower);
    if (!leader || !leader->online() || !follower.online())
        return;
    const auto name = leader->on_air();
    if (!name)
        return;
    // Seeking is tried first, and only when the follower has the same clip on air and the leader's
    // time is known. If any of that fails, or the seek is refused, the follower joins the play
    // afresh.
    const auto at = leader->clip_elapsed(DeckTimeline::Clock::now());
    if (follower.on_air() == name && at && follower.seek_into(*at))
        return;
    _join_leader(follower, *leader);
}

std::vector<DeckController*> GroupConductor::_followers(const DeckController& deck) const
{
    std::vector<DeckController*> out;
    const auto it = std::find(_decks.begin(), _decks.end(), &deck);
    if (it == _decks.end())
        return out;
    const int number = static_cast<int>(it - _decks.begin()) + 1;
    for (int follower : _groups.active_followers(number)) {
        if (follower < 1 || follower > static_cast<int>(_decks.size()))
            continue;
        DeckController* controller = _decks[static_cast<size_t>(follower - 1)];
        // A deck away is caught up with when it comes back, not cued blind now.
        if (controller && controller->online())
            out.push_back(controller);
    }
    return out;
}

void GroupConductor::_cue_followers(DeckController* leader, const std::string& name)
{
    for (DeckController* follower : _followers(*leader)) {
        if (!follower->cue_named(name))
            follower->clip_missing(name);
    }
}

void GroupConductor::_range_to_followers(DeckController* leader, const QString& in_tc, const QString& out_tc)
{
    // move_range has three outcomes: nothing when the range fits no clip of the leader's, a clip
    // name without a range when this follower cannot take it, or the range in the follower's own
    // timecodes.
    const TimelineRange range{in_tc.trimmed().toStdString(), out_tc.trimmed().toStdString()};
    for (DeckController* follower : _followers(*leader)) {
        // A range in no clip of the leader's cannot be placed on another deck: left alone.
        const auto moved = move_range(range, leader->clips(), follower->clips(), leader->timeline().frame_rate());
        if (!moved)
            continue;
        if (!moved->range) {
            follower->clip_missing(moved->clip);
            continue;
        }
        follower->cue_in_out(QString::fromStdString(moved->range->in), QString::fromStdString(moved->range->out));
    }
}

bool GroupConductor::start(DeckController& deck, const ClipEntry& clip, PlayMode mode, int speed,
                           std::function<void()> started)
{
    // False means that no group play was set up and started will not be called from here.
    const auto followers = _followers(deck);
    if (followers.empty())
        return false;
    // Keeps one waiting start per leader: overwriting the map entry alone would leave the older
    // record undropped, and its timer could still release it.
    _drop_start(&deck);
    auto start = std::make_shared<Start>();
    start->leader = &deck;
    start->name = clip.name;
    start->mode = mode;
    start->speed = speed;
    start->started = std::move(started);
    // A leader that is away plays nothing; its followers still play its clip.
    start->leader_failed = !deck.online();
    if (deck.online())
        start->members.emplace_back(&deck);
    start->members.insert(start->members.end(), followers.begin(), followers.end());
    // Set, like the map entry below, before the first cue goes out, so that an answer arriving
    // inside the call finds the full count. An online leader with two online followers gives 3;
    // with the leader away it is 2.
    start->waiting = static_cast<int>(start->members.size());
    _starts[&deck] = start;
    QPointer<GroupConductor> self(this);
    for (const auto& member : start->members) {
        DeckController* d = member;
        // Each deck looks the name up in its own list: the same clip has other ids elsewhere.
        d->cue_for_group(clip.name, [self, start, d](DeckController::GroupCue cue, const ClipEntry& found) {
            if (self)
                self->_answered(start, d, cue, found);
        });
    }
    // Runs even when all decks have answered by then; _release() sees the released flag and
    // returns.
    QTimer::singleShot(CUE_WAIT_MS, this, [this, start] { _release(start); });
    return true;
}

void GroupConductor::_answered(const std::shared_ptr<Start>& start, DeckController* deck, DeckController::GroupCue cue,
                               const ClipEntry& found)
{
    if (start->dropped)
        return;
    const QString name = QString::fromStdString(shown_name(start->name));
    if (cue == DeckController::GroupCue::missing)
        deck->clip_missing(start->name);
    else if (cue == DeckController::GroupCue::no_answer)
        deck->notify(QStringLiteral("Deck did not answer: %1 not cued").arg(name));
    // Lets _release() go on without a pending play on the leader, which it otherwise takes as a
    // sign that the play was withdrawn.
    if (deck == start->leader && cue != DeckController::GroupCue::cued)
        start->leader_failed = true;
    // The shared release has been sealed by now, so a late deck plays with none. The started
    // callback runs here only if the late deck is the leader.
    if (start->released) {
        // Cued after the others went: late rather than not at all.
        if (cue == DeckController::GroupCue::cued && deck->play_in_group(found, start->mode, start->speed, nullptr)
            && deck == start->leader && start->started)
            start->started();
        return;
    }
    if (cue == DeckController::GroupCue::cued)
        start->cued.push_back(Cued{deck, found});
    // A missing clip or no answer counts down too, so three members release on the third reply,
    // whatever it says, without waiting for the timer.
    if (--start->waiting == 0)
        _release(start);
}

void GroupConductor::_release(const std::shared_ptr<Start>& start)
{
    // Both the last answer and the timer come here; the first one wins.
    if (start->released || start->dropped)
        return;
    start->released = true;
    if (auto it = _starts.find(start->leader); it != _starts.end() && it->second == start)
        _starts.erase(it);
    DeckController* leader = start->leader;
    // A press on the leader since (a rewind, another Play) took its start away: the group's
    // goes with it. A leader without the clip still starts the others.
    if (!leader || (!leader->play_pending() && !start->leader_failed)) {
        // _answered() checks this flag before released, so a cue that comes in later is ignored
        // instead of being played late.
        start->dropped = true;
        for (const auto& member : start->members)
            if (member)
                member->drop_pending_start();
        return;
    }
    // The leader last: the grid shows the deck that started last as the one playing.
    std::stable_partition(start->cued.begin(), start->cued.end(),
                          [&](const Cued& cued) { return cued.deck != leader; });
    // Counts only the cued decks that still exist, the same ones the loop below hands the release
    // to.
    auto release = _make_release(static_cast<size_t>(
        std::count_if(start->cued.begin(), start->cued.end(), [](const Cued& cued) { return !cued.deck.isNull(); })));
    bool leader_played = false;
    for (const auto& cued : start->cued) {
        if (!cued.deck)
            continue;
        const bool played = cued.deck->play_in_group(cued.clip, start->mode, start->speed, release);
        if (cued.deck == leader)
            leader_played = played;
    }
    // Comes after the loop, when the last deck has been given the release.
    release->seal();
    // With the leader away or its play refused, the followers run but started is not called.
    if (leader_played && start->started)
        start->started();
}

void GroupConductor::_drop_start(const DeckController* leader)
{
    const auto it = _starts.find(leader);
    if (it == _starts.end())
        return;
    // The copy keeps the record alive once the map's reference is erased.
    const auto start = it->second;
    _starts.erase(it);
    start->dropped = true;
    // The leader is left out because start() also comes through here for a new play on it, and
    // _release() later reads that leader's pending state.
    for (const auto& member : start->members)
        if (member && member != leader)
            member->drop_pending_start();
}

bool GroupConductor::resume(DeckController& deck)
{
    const auto followers = _followers(deck);
    if (followers.empty())
        return false;
    _drop_start(&deck);
    // No cue round is needed, as no clip is looked up. The count is the followers plus the leader,
    // so two followers make 3, and the leader again goes last.
    auto release = _make_release(followers.size() + 1);
    for (DeckController* follower : followers)
        follower->resume_play(deck.play_mode(), deck.play_speed(), release);
    deck.resume_play(deck.play_mode(), deck.play_speed(), release);
    release->seal();
    return true;
}
