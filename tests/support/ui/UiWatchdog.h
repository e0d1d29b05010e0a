#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

// Measures how long the UI thread goes without running its event loop: a 5 ms timer on
// that thread notes the longest gap between two of its ticks while it runs.
class UiWatchdog : public QObject {
public:
    static constexpr std::chrono::milliseconds INTERVAL{5};

    UiWatchdog();
    // Starts afresh: the longest gap so far is forgotten.
    void start();
    void stop();
    // The longest gap between ticks since start(), counting the one still open.
    std::chrono::milliseconds longest() const;
    int ticks() const { return _ticks; }

private:
    using Clock = std::chrono::steady_clock;
    void _tick();

    QTimer _timer;
    Clock::time_point _last{};
    Clock::duration _longest{};
    int _ticks = 0;
};
