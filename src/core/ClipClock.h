#pragma once

#include <chrono>

// How far into a clip the play is, as a line through time: where it was at one instant and
// how fast it runs from there. Readings between two reports of the deck lie on the line,
// so a shown time moves smoothly however seldom the deck reports.
// Seconds on the steady clock: for spans of time, never for the time of day.
double steady_seconds();

struct ClipClock {
    using Clock = std::chrono::steady_clock;

    double elapsed = 0; // seconds into the clip at `at`
    Clock::time_point at{};
    double rate = 0; // clip seconds per second from `at`; 0 while it stands

    bool running() const { return rate != 0; }
    // Seconds into the clip at `now`, never below 0.
    double elapsed_at(Clock::time_point now) const;
    bool operator==(const ClipClock&) const = default;
};
