#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

// Read-only requests (/status, /decks, /events) counted instead of logged one by one: a
// dashboard polling all day would bury the button presses in the log and pay a file write
// per poll. What was counted comes out as one summary line at most once an interval.
class ReadTally {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds DEFAULT_INTERVAL{std::chrono::minutes(1)};

    explicit ReadTally(std::chrono::milliseconds interval = DEFAULT_INTERVAL) : _interval(interval) {}

    // One read from this client address. The first read after a summary starts the next
    // interval, so summaries are at least an interval apart.
    void count(std::string_view client_ip, Clock::time_point now);

    // When the pending summary is due; Clock::time_point::max() when nothing is counted.
    Clock::time_point due() const { return _reads == 0 ? Clock::time_point::max() : _due; }

    // The summary of what was counted, once it is due, and the count starts over; none
    // before then or when nothing was counted.
    std::optional<std::string> take_due(Clock::time_point now);
    // The same whether due or not: the pending count at shutdown.
    std::optional<std::string> take_all();

private:
    std::chrono::milliseconds _interval;
    std::uint64_t _reads = 0;
    std::unordered_set<std::string> _clients;
    Clock::time_point _due{};
};

// "HTTP: 3,000 reads from 2 clients in the last minute", in the singular for one.
std::string read_summary_text(std::uint64_t reads, std::size_t clients);
