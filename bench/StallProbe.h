#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <cstddef>
#include <vector>

// A 1 ms timer on the UI thread that keeps how late each tick came. That lateness is time
// the event loop could not run anything, a button press or a repaint included.
class StallProbe {
public:
    static constexpr qint64 INTERVAL_NS = 1'000'000;

    StallProbe();

    // On the UI thread, as stop().
    void start(std::size_t expected_ticks);
    void stop();

    const std::vector<qint64>& late_ns() const { return _late_ns; }
    qint64 window_ns() const { return _window_ns; }
    // CPU time the UI thread used between start() and stop().
    qint64 cpu_ns() const { return _cpu_ns; }

private:
    void _tick();

    QTimer _timer;
    QElapsedTimer _since;
    QElapsedTimer _window;
    qint64 _window_ns = 0;
    qint64 _cpu_start = 0;
    qint64 _cpu_ns = 0;
    std::vector<qint64> _late_ns;
};

// What a probe's ticks say about the window it watched.
struct StallFigures {
    double longest_ms = 0; // the latest tick, less its interval
    // The wait an event arriving at a random moment has before the loop runs, 99th
    // percentile; weighted by time, so it does not hinge on how many short ticks happen to
    // surround the long ones.
    double p99_wait_ms = 0;
    long over_50ms = 0;
    // Share of the window spent in stalls of over 5 ms; shorter lateness is the timer's own
    // slack, which would otherwise add up to a quarter of an idle run on a busy machine.
    double blocked_share = 0;
    long ticks = 0;
};

StallFigures stall_figures(std::vector<qint64> late_ns, qint64 window_ns);
