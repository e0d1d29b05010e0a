#include "ui/shell/ApiBridge.h"

#include "api/RequestRouting.h"
#include "core/ErrorLog.h"

#include "ui/shell/DeckGrid.h"
#include "ui/deck/DeckController.h"
#include "ui/kit/Mailbox.h"

#include <chrono>
#include <stdexcept>
#include <string>

ApiBridge::ApiBridge(std::shared_ptr<Mailbox> mailbox, std::function<DeckGrid*()> grid,
                     std::shared_ptr<const DeckRoster> roster, StatusTiming timing,
                     std::shared_ptr<const StopsAhead> stops_ahead)
    : _mailbox(std::move(mailbox)), _grid(std::move(grid)), _roster(std::move(roster)), _timing(timing),
      _stops_ahead(std::move(stops_ahead))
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

void stop_after(DeckGrid& grid, DeckController& leader, const StopsAhead::Marks& ahead)
{
    // The leader's Stop stops its group on this thread: each deck that was sent one ahead
    // knows it for that turn only.
    auto each = [&](auto&& fn) {
        for (const auto& [deck, mark] : ahead)
            if (DeckController* sent = grid.controller(QString::fromStdString(deck)))
                fn(*sent, mark);
    };
    each([](DeckController& controller, const HyperDeck::CommandMark& mark) { controller.stop_sent_ahead(mark); });
    leader.stop();
    each([](DeckController& controller, const HyperDeck::CommandMark&) { controller.stop_sent_ahead(std::nullopt); });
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

void ApiBridge::set_after_action(std::function<void()> publish)
{
    _ledger->publish = std::move(publish);
}

void ApiBridge::post_action(const std::string& deck_name, ApiAction action, const std::string& slot)
{
    auto grid_of = _grid;
    std::lock_guard lock(_ledger->mutex);
    if (_ledger->waiting.load() >= MAX_WAITING_ACTIONS)
        throw std::runtime_error("the window is busy; " + std::to_string(MAX_WAITING_ACTIONS)
                                 + " actions are still waiting to run");
    ++_ledger->waiting;
    const std::uint64_t serial = ++_ledger->posted;
    // A Stop is not kept waiting behind whatever the window is doing: it goes to the deck and
    // its group now, and the window follows it in its turn (the pending start it cancels, the
    // panel it shows), sending another only to a deck that got a command of ours since.
    StopsAhead::Marks ahead;
    if (action == ApiAction::stop && _stops_ahead) {
        std::vector<std::string> decks{deck_name};
        for (auto& follower : online_followers(deck_name))
            decks.push_back(std::move(follower));
        ahead = _stops_ahead->send(decks);
    }
    bool posted = _mailbox->post([grid_of, ledger = _ledger, serial, name = QString::fromStdString(deck_name), action,
                                  slot = QString::fromStdString(slot), ahead = std::move(ahead),
                                  pressed = std::chrono::steady_clock::now()] {
        --ledger->waiting;
        // However the action ends, what it changed goes on the board and it counts as done,
        // so a status request waiting for it goes on.
        struct Done {
            Ledger& ledger;
            std::uint64_t serial;
            ~Done()
            {
                if (ledger.publish)
                    ledger.publish();
                std::lock_guard lock(ledger.mutex);
                ledger.done = std::max(ledger.done, serial);
                ledger.changed.notify_all();
            }
        } done{*ledger, serial};
        DeckGrid* grid = grid_of();
        if (!grid || grid->deck_names.empty())
            return;
        // The server checked the deck; a grid rebuilt since may no longer have it, and
        // then nothing is done rather than another deck acting in its place.
        DeckController* controller = grid->controller(name);
        if (!controller)
            return;
        // A press the window could not take up in time is dropped and said, never run late:
        // a Play seconds after the button was pressed is worse than none.
        const auto waited = std::chrono::steady_clock::now() - pressed;
        if (!ahead.empty()) {
            // Its line went at once; what the window does for it is never late.
            stop_after(*grid, *controller, ahead);
            return;
        }
        if (waited > LATE_ACTION) {
            const QString text = QStringLiteral("%1 not carried out: it waited %2 s for the window")
                                     .arg(QString::fromLatin1(action_name(action)))
                                     .arg(std::chrono::duration<double>(waited).count(), 0, 'f', 1);
            log_error("HTTP " + name.toStdString(), text.toStdString());
            controller->notify(text);
            return;
        }
        switch (action) {
        case ApiAction::play:
            controller->do_play();
            break;
        case ApiAction::stop:
            controller->stop();
            break;
        case ApiAction::next:
            controller->do_next();
            break;
        case ApiAction::prev:
            controller->do_prev();
            break;
        case ApiAction::slot:
            controller->switch_to_slot(slot);
            break;
        case ApiAction::queue_play:
            controller->queue_play_start();
            break;
        case ApiAction::queue_toggle:
            controller->toggle_queue_mode();
            break;
        case ApiAction::queue_clear:
            controller->clear_queue();
            break;
        }
    });
    if (!posted) {
        --_ledger->waiting;
        --_ledger->posted;
        throw std::runtime_error("the application is closing");
    }
}

void ApiBridge::_wait_for_posted_actions()
{
    std::unique_lock lock(_ledger->mutex);
    if (_ledger->closing)
        throw std::runtime_error("the application is closing");
    const std::uint64_t wanted = _ledger->posted;
    if (!_ledger->changed.wait_for(lock, _timing.wait, [&] { return _ledger->done >= wanted || _ledger->closing; })
        || _ledger->closing)
        throw std::runtime_error(_ledger->closing ? "the application is closing"
                                                  : "the window is busy; status not available");
}

std::vector<DeckStatus> ApiBridge::_statuses_on_board() const
{
    std::vector<DeckStatus> decks;
    for (const auto& entry : board->entries()) {
        if (!entry.state)
            continue;
        const DeckState& state = *entry.state;
        decks.push_back(DeckStatus{state.name, state.connected, state.playing, state.status_clip, state.queue.mode,
                                   state.queue.length, state.queue.position});
    }
    return decks;
}

std::vector<DeckStatus> ApiBridge::status_snapshot()
{
    _wait_for_posted_actions();
    return _statuses_on_board();
}

std::string ApiBridge::status_body()
{
    _wait_for_posted_actions();
    // Read before the states: a change landing in between is written now and again next time.
    const std::uint64_t version = board->version();
    std::lock_guard lock(_status_mutex);
    if (_status_version != version) {
        _status_text = status_json(_statuses_on_board());
        _status_version = version;
    }
    return _status_text;
}

void ApiBridge::shutdown()
{
    std::lock_guard lock(_ledger->mutex);
    _ledger->closing = true;
    _ledger->changed.notify_all();
}
