#include "ui/shell/ApiBridge.h"

#include "core/ErrorLog.h"

#include "ui/shell/DeckGrid.h"
#include "ui/deck/DeckController.h"
#include "ui/deck/DeckPanel.h"
#include "ui/kit/Mailbox.h"

#include <chrono>
#include <stdexcept>
#include <string>

ApiBridge::ApiBridge(std::shared_ptr<Mailbox> mailbox, std::function<DeckGrid*()> grid,
                     std::shared_ptr<const DeckRoster> roster, StatusTiming timing)
    : _mailbox(std::move(mailbox)), _grid(std::move(grid)), _roster(std::move(roster)), _timing(timing)
{
}

DeckPresence ApiBridge::presence(const std::string& deck_name)
{
    return _roster ? _roster->presence(deck_name) : DeckPresence::unknown;
}

namespace {

const char* action_name(ApiAction action)
{
    switch (action) {
    case ApiAction::play:
        return "Play";
    case ApiAction::stop:
        return "Stop";
    case ApiAction::next:
        return "Next";
    case ApiAction::prev:
        return "Prev";
    case ApiAction::slot:
        return "Slot";
    case ApiAction::queue_play:
        return "Queue play";
    case ApiAction::queue_toggle:
        return "Queue toggle";
    case ApiAction::queue_clear:
        return "Queue clear";
    }
    return "Action";
}

} // namespace

std::optional<int> ApiBridge::slot_count(const std::string& deck_name)
{
    return _roster ? _roster->slot_count(deck_name) : std::nullopt;
}

std::vector<std::string> ApiBridge::online_followers(const std::string& deck_name)
{
    return _roster ? _roster->online_followers(deck_name) : std::vector<std::string>{};
}

void ApiBridge::post_action(const std::string& deck_name, ApiAction action, const std::string& slot)
{
    auto grid_of = _grid;
    std::lock_guard lock(_mutex);
    if (_actions_waiting->load() >= MAX_WAITING_ACTIONS)
        throw std::runtime_error("the window is busy; " + std::to_string(MAX_WAITING_ACTIONS)
                                 + " actions are still waiting to run");
    ++*_actions_waiting;
    bool posted = _mailbox->post([grid_of, waiting = _actions_waiting, name = QString::fromStdString(deck_name), action,
                                  slot = QString::fromStdString(slot), pressed = std::chrono::steady_clock::now()] {
        --*waiting;
        DeckGrid* grid = grid_of();
        if (!grid || grid->deck_names.empty())
            return;
        // The server checked the deck; a grid rebuilt since may no longer have it, and
        // then nothing is done rather than another deck acting in its place.
        DeckPanel* panel = grid->panel(name);
        if (!panel)
            return;
        // A press the window could not take up in time is dropped and said, never run late:
        // a Play seconds after the button was pressed is worse than none.
        const auto waited = std::chrono::steady_clock::now() - pressed;
        if (waited > LATE_ACTION) {
            const QString text = QStringLiteral("%1 not carried out: it waited %2 s for the window")
                                     .arg(QString::fromLatin1(action_name(action)))
                                     .arg(std::chrono::duration<double>(waited).count(), 0, 'f', 1);
            log_error("HTTP " + name.toStdString(), text.toStdString());
            panel->controller().notify(text);
            return;
        }
        switch (action) {
        case ApiAction::play:
            panel->controller().do_play();
            break;
        case ApiAction::stop:
            panel->controller().stop();
            break;
        case ApiAction::next:
            panel->controller().do_next();
            break;
        case ApiAction::prev:
            panel->controller().do_prev();
            break;
        case ApiAction::slot:
            panel->controller().switch_to_slot(slot);
            break;
        case ApiAction::queue_play:
            panel->controller().queue_play_start();
            break;
        case ApiAction::queue_toggle:
            panel->controller().toggle_queue_mode();
            break;
        case ApiAction::queue_clear:
            panel->controller().clear_queue();
            break;
        }
    });
    if (!posted) {
        --*_actions_waiting;
        throw std::runtime_error("the application is closing");
    }
    ++_actions_posted;
}

std::vector<DeckStatus> ApiBridge::_gather() const
{
    std::vector<DeckStatus> decks;
    DeckGrid* grid = _grid();
    if (!grid)
        return decks;
    decks.reserve(grid->deck_names.size());
    for (const auto& name : grid->deck_names) {
        const DeckController& c = grid->panel(name)->controller();
        DeckStatus s;
        s.name = name.toStdString();
        s.connected = c.online();
        s.playing = c.play_start_time().has_value();
        // While it plays, the clip on air, whatever the list's search shows.
        if (auto timed = c.timed_clip())
            s.clip = timed->name;
        else if (auto clip = c.selected_clip())
            s.clip = clip->name;
        s.queue_mode = c.queue().mode();
        s.queue_length = c.queue().size();
        s.queue_position = c.queue().position();
        decks.push_back(std::move(s));
    }
    return decks;
}

void ApiBridge::_post_gather()
{
    const std::uint64_t serial = ++_gathers_posted;
    const std::uint64_t actions_seen = _actions_posted;
    _last_gather_actions = actions_seen;
    bool posted = _mailbox->post([this, serial, actions_seen] {
        auto decks = _gather();
        const auto taken = Clock::now();
        std::lock_guard lock(_mutex);
        // Gathers run in the order they were posted, so a later serial is always newer.
        if (serial > _snapshot.serial)
            _snapshot = Snapshot{serial, actions_seen, taken, std::move(decks)};
        _changed.notify_all();
    });
    if (!posted) {
        --_gathers_posted;
        throw std::runtime_error("the application is closing");
    }
}

std::vector<DeckStatus> ApiBridge::status_snapshot()
{
    std::unique_lock lock(_mutex);
    if (_closing)
        throw std::runtime_error("the application is closing");
    const auto now = Clock::now();
    const bool gather_pending = _snapshot.serial < _gathers_posted;
    const bool has_snapshot = _snapshot.serial != 0;
    if (has_snapshot && _snapshot.actions_seen == _actions_posted && now - _snapshot.taken < _timing.fresh) {
        if (now - _snapshot.taken >= _timing.refresh && !gather_pending)
            _post_gather();
        return _snapshot.decks;
    }
    // A gather still waiting to run is taken after this request arrived; it will do if no
    // action was posted after it.
    if (!gather_pending || _last_gather_actions != _actions_posted)
        _post_gather();
    const std::uint64_t wanted = _gathers_posted;
    if (!_changed.wait_for(lock, _timing.wait, [&] { return _snapshot.serial >= wanted || _closing; })
        || _snapshot.serial < wanted)
        throw std::runtime_error(_closing ? "the application is closing" : "the window is busy; status not available");
    return _snapshot.decks;
}

std::uint64_t ApiBridge::gathers() const
{
    std::lock_guard lock(_mutex);
    return _snapshot.serial;
}

void ApiBridge::shutdown()
{
    std::lock_guard lock(_mutex);
    _closing = true;
    _changed.notify_all();
}
