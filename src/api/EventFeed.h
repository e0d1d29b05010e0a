#pragma once

#include "api/DeckStateBoard.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The pace of /events. Tests shorten the keep-alive; the rest are the product's.
struct FeedOptions {
    // A playing deck's time goes out at most this often.
    std::chrono::milliseconds time_interval{100};
    // A comment line this often keeps proxies from closing a quiet stream.
    std::chrono::milliseconds keepalive{15000};
    // Unsent bytes a client may fall behind by before it is dropped rather than waited for.
    std::size_t max_backlog = 256 * 1024;
};

// Turns the board's changes into Server-Sent Events, rendered once for every client:
// "event: deck" with the deck's object when it changes, its time again while it plays (at
// most once per time_interval), "event: removed" when it leaves the grid, and a comment
// line every keepalive. Used by the server's thread only.
class EventFeed {
public:
    using Clock = std::chrono::steady_clock;

    struct Message {
        int deck = 0; // the deck it is about; 0 for every client
        std::string bytes;
    };

    EventFeed(std::shared_ptr<DeckStateBoard> board, FeedOptions options, Clock::time_point now);

    // The events due by now: changes published since the last call, times due, the keep-alive.
    std::vector<Message> collect(Clock::time_point now);
    // How a new client's stream starts: every deck (or only `deck`, when not 0) as it is now.
    std::string opening(Clock::time_point now, int deck) const;
    // When collect next has something to send without a change being published.
    Clock::time_point next_due() const;

    static std::string deck_event(const DeckState& state, Clock::time_point now);

private:
    struct Sent {
        std::uint64_t version = 0;
        std::shared_ptr<const DeckState> state;
        std::string json; // as last sent
        Clock::time_point at;
    };

    const std::shared_ptr<DeckStateBoard> _board;
    const FeedOptions _options;
    std::uint64_t _board_version = 0;
    std::map<int, Sent> _sent;
    Clock::time_point _keepalive_due;
};
