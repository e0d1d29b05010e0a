/*
 * Gathers lines from the session threads under one mutex, while other threads copy them, search
 * them or wait for one to show up.
 */
#include "ReceivedLog.h"

#include <algorithm>
#include <utility>

namespace decksim {

void ReceivedLog::record(int connection, std::string text, std::optional<DeckSimulator::Clock::time_point> arrived)
{
    // Read before locking, so that waiting for the mutex does not make the line look later.
    const auto now = DeckSimulator::Clock::now();
    {
        std::lock_guard lk(mutex_);
        lines_.push_back({now, arrived.value_or(now), connection, std::move(text)});
    }
    cv_.notify_all();
}

std::vector<ReceivedLog::Line> ReceivedLog::lines() const
{
    std::lock_guard lk(mutex_);
    return lines_;
}

bool ReceivedLog::contains(const std::string& text) const
{
    std::lock_guard lk(mutex_);
    return contains_locked(text);
}

bool ReceivedLog::wait_for(const std::string& text, std::chrono::milliseconds timeout) const
{
    std::unique_lock lk(mutex_);
    // The search runs before any waiting, so a line recorded earlier succeeds at once unless
    // clear() removed it.
    return cv_.wait_for(lk, timeout, [&] { return contains_locked(text); });
}

void ReceivedLog::clear()
{
    std::lock_guard lk(mutex_);
    lines_.clear();
}

// The caller holds mutex_, which cannot be locked twice.
bool ReceivedLog::contains_locked(const std::string& text) const
{
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const Line& l) { return l.text.find(text) != std::string::npos; });
}

} // namespace decksim
