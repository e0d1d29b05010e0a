/*
 * Both entry points hand a closure to the mailbox and throw when it is refused. An action returns
 * once its closure is posted, so its outcome never reaches the caller; a status request blocks
 * until its closure has filled a shared result. One mutex and one condition variable serve the
 * waiting requests and shutdown(), so each wake-up has to recheck its own state.
 */
#include "ApiBridge.h"

#include "DeckGrid.h"
#include "DeckPanel.h"
#include "Mailbox.h"

#include <stdexcept>

ApiBridge::ApiBridge(std::shared_ptr<Mailbox> mailbox, std::function<DeckGrid*()> grid)
    : _mailbox(std::move(mailbox)), _grid(std::move(grid))
{
}

void ApiBridge::post_action(const std::string& deck_name, ApiAction action, const std::string& slot)
{
    // Copying the function keeps this out of the closure, so a queued action does not depend on
    // the bridge.
    auto grid_of = _grid;
    bool posted = _mailbox->post([grid_of, name = QString::fromStdString(deck_name), action, slot = QString::fromStdString(slot)] {
        DeckGrid* grid = grid_of();
        // The empty check also guards front() below; without a grid or decks the action is dropped
        // silently.
        if (!grid || grid->deck_names.empty())
            return;
        // A deck number without a panel acts on the first deck.
        DeckPanel* panel = grid->panel(name);
        if (!panel)
            panel = grid->panel(grid->deck_names.front());
        switch (action) {
        case ApiAction::play: panel->do_play(); break;
        case ApiAction::stop: panel->stop(); break;
        case ApiAction::next: panel->select_next(); break;
        case ApiAction::prev: panel->select_prev(); break;
        case ApiAction::slot: panel->switch_to_slot(slot); break;
        case ApiAction::queue_play: panel->queue_play_start(); break;
        case ApiAction::queue_toggle: panel->_toggle_queue_mode(); break;
        case ApiAction::queue_clear: panel->_clear_queue(); break;
        }
    });
    if (!posted)
        throw std::runtime_error("the application is closing");
}

std::vector<DeckStatus> ApiBridge::status_snapshot()
{
    struct Pending {
        bool done = false;
        std::vector<DeckStatus> decks;
    };
    // Shared ownership, because a caller that times out leaves while the closure may still run and
    // write its result.
    auto pending = std::make_shared<Pending>();
    auto grid_of = _grid;
    bool posted = _mailbox->post([this, pending, grid_of] {
        std::vector<DeckStatus> decks;
        if (DeckGrid* grid = grid_of()) {
            for (const auto& name : grid->deck_names) {
                DeckPanel* p = grid->panel(name);
                DeckStatus s;
                s.name = name.toStdString();
                s.connected = p->deck->connected;
                s.playing = p->play_start_time.has_value();
                // An index past the filtered list, such as 3 with three clips, leaves clip at its
                // default.
                if (p->selected_clip_index && *p->selected_clip_index < static_cast<int>(p->filtered_clips.size()))
                    s.clip = p->filtered_clips[static_cast<size_t>(*p->selected_clip_index)].name;
                s.queue_mode = p->queue_mode;
                s.queue_length = static_cast<int>(p->queue.size());
                s.queue_position = p->queue_position;
                decks.push_back(std::move(s));
            }
        }
        // The list is built before locking, so the mutex covers only the hand-over.
        std::lock_guard lock(_mutex);
        pending->decks = std::move(decks);
        pending->done = true;
        _changed.notify_all();
    });
    if (!posted)
        throw std::runtime_error("the application is closing");
    std::unique_lock lock(_mutex);
    // A finished result is returned even when closing has begun; otherwise _closing, still read
    // under the lock, picks the message.
    if (!_changed.wait_for(lock, STATUS_WAIT, [&] { return pending->done || _closing; }) || !pending->done)
        throw std::runtime_error(_closing ? "the application is closing" : "the window is busy; status not available");
    return std::move(pending->decks);
}

void ApiBridge::shutdown()
{
    std::lock_guard lock(_mutex);
    _closing = true;
    _changed.notify_all();
}
