#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

// Measures how long the UI thread goes without running its event loop: a 5 ms timer on
// that thread notes the longest gap between two of its ticks while it runs. The time the
// thread was ready to run but waited for a core is taken out of each gap (where the kernel
// counts it): that is the machine's load, not the program's. What is left is what the
// program held the loop for: its own work, and any wait on a lock, a socket or a file.
class UiWatchdog : public QObject {
public:
    static constexpr std::chrono::milliseconds INTERVAL{5};

    UiWatchdog();
    // Starts afresh: the longest gap so far is forgotten.
    void start();
    void stop();
    // The longest gap the program held the loop for since start(), counting the one still
    // open (without taking the wait for a core out of that one).
    std::chrono::milliseconds longest() const;
    // The longest gap as the clock on the wall saw it, waits for a core included.
    std::chrono::milliseconds longest_wall() const;
    int ticks() const { return _ticks; }

private:
    using Clock = std::chrono::steady_clock;
    void _tick();
    // Seconds this thread has waited for a core so far; 0 where the kernel does not say.
    static double _core_wait();

    QTimer _timer;
    Clock::time_point _last{};
    double _last_core_wait = 0;
    Clock::duration _longest{};
    Clock::duration _longest_wall{};
    int _ticks = 0;
};
