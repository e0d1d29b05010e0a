#pragma once

#include "DeckSimulator.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace decksim {

// Every line the deck received, from every session, stamped as it arrived.
class ReceivedLog {
public:
    using Line = DeckSimulator::ReceivedLine;

    // arrived: when the network stack took the line in; now when unknown.
    void record(int connection, std::string text, std::optional<DeckSimulator::Clock::time_point> arrived = {});

    std::vector<Line> lines() const;
    bool contains(const std::string& text) const;
    bool wait_for(const std::string& text, std::chrono::milliseconds timeout) const;
    void clear();

private:
    bool contains_locked(const std::string& text) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<Line> lines_;
};

} // namespace decksim
