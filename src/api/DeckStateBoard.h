#pragma once

#include "api/DeckState.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The decks' state as the window last published it, readable from any thread: the HTTP
// server answers /decks and feeds /events from here and never waits on the window.
//
// Each deck number has a change counter; publishing a state equal to the one held changes
// nothing, so listeners are woken only by real changes.
class DeckStateBoard {
public:
    struct Entry {
        int number = 0;
        std::uint64_t version = 0; // moved on by every change, the deck's removal included
        std::shared_ptr<const DeckState> state; // null once the deck is no longer configured
    };
    using Listener = std::function<void()>;

    // The configured decks are 1..count from now on; states beyond are dropped.
    void set_deck_count(int count);
    // Takes the state of deck state.number; a number outside 1..count is ignored.
    void publish(const DeckState& state);

    // Every deck number ever configured, in order, with its version and state.
    std::vector<Entry> entries() const;
    // The state of one configured deck, or null.
    std::shared_ptr<const DeckState> deck(int number) const;
    // Moved on by every change of any deck: a reader that saw this value has seen it all.
    std::uint64_t version() const;

    // Called after each change, on the publishing thread; keep it short (a wake-up).
    std::uint64_t subscribe(Listener listener);
    void unsubscribe(std::uint64_t id);

private:
    void _changed();

    mutable std::mutex _mutex;
    std::vector<Entry> _entries; // index number - 1
    int _count = 0;
    std::uint64_t _version = 0;

    std::mutex _listeners_mutex;
    std::map<std::uint64_t, Listener> _listeners;
    std::uint64_t _next_listener = 1;
};
