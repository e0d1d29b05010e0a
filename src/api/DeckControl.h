#pragma once

#include "api/DeckRoster.h"

#include <memory>

#include <optional>
#include <string>
#include <vector>

class DeckStateBoard;

// What a button panel can ask a deck to do.
enum class ApiAction { play, stop, next, prev, slot, queue_play, queue_toggle, queue_clear };

// One deck as the status endpoint reports it.
struct DeckStatus {
    std::string name;
    bool connected = false;
    bool playing = false;
    std::optional<std::string> clip;
    bool queue_mode = false;
    int queue_length = 0;
    int queue_position = -1;
};

// The application side of the HTTP API. The server calls it from its own thread, so the
// application hands the work to its UI thread rather than touching widgets here.
class DeckControl {
public:
    virtual ~DeckControl() = default;
    // Queues the action for the UI thread and returns at once; throws on failure.
    virtual void post_action(const std::string& deck_name, ApiAction action, const std::string& slot) = 0;
    // Whether the deck is configured and connected, answered at once from any thread.
    virtual DeckPresence presence(const std::string& deck_name) = 0;
    // The deck's slot count, answered at once from any thread; none when not known.
    virtual std::optional<int> slot_count(const std::string& /*deck_name*/) { return std::nullopt; }
    // The online decks that act with this one (its group's active followers), in deck order.
    virtual std::vector<std::string> online_followers(const std::string& /*deck_name*/) { return {}; }
    // Every deck's state in deck order, taken consistently with the UI thread (may block
    // briefly); throws on failure.
    virtual std::vector<DeckStatus> status_snapshot() = 0;
    // The /status body: status_json of the snapshot. A host that knows when the decks last
    // changed may keep the text and hand it out again until they do.
    virtual std::string status_body();
    // The decks' published state for /decks and /events, read without the UI thread; null
    // when the host publishes none (those endpoints are then unknown).
    virtual std::shared_ptr<DeckStateBoard> state_board() { return nullptr; }
};
