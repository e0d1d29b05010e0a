/*
 * Measures how long a thread keeps its event loop from running. A repeating timer ticks on that
 * loop, and the gap between two ticks is the stall, kept both as wall time and with the wait for a
 * core taken off. Call start on the watched thread, since the core wait is read for the calling
 * thread.
 */
#include "UiWatchdog.h"

#include "ProcessStats.h"

#include <algorithm>

UiWatchdog::UiWatchdog()
{
    _timer.setInterval(INTERVAL);
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, &UiWatchdog::_tick);
}

void UiWatchdog::start()
{
    _last = Clock::now();
    _last_core_wait = _core_wait();
    _longest = {};
    _longest_wall = {};
    _ticks = 0;
    _timer.start();
}

void UiWatchdog::stop()
{
    if (!_timer.isActive())
        return;
    // Counts the gap still open since the last tick.
    _tick();
    _timer.stop();
}

std::chrono::milliseconds UiWatchdog::longest() const
{
    auto gap = _longest;
    if (_timer.isActive())
        gap = std::max(gap, Clock::now() - _last);
    return std::chrono::duration_cast<std::chrono::milliseconds>(gap);
}

std::chrono::milliseconds UiWatchdog::longest_wall() const
{
    auto gap = _longest_wall;
    if (_timer.isActive())
        gap = std::max(gap, Clock::now() - _last);
    return std::chrono::duration_cast<std::chrono::milliseconds>(gap);
}

void UiWatchdog::_tick()
{
    const auto now = Clock::now();
    const double core_wait = _core_wait();
    const auto wall = now - _last;
    const auto waited
        = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(core_wait - _last_core_wait));
    _longest_wall = std::max(_longest_wall, wall);
    // A 300 ms gap with 120 ms waiting for a core counts as 180 held; zero is the floor if the
    // wait exceeds the gap.
    _longest = std::max(_longest, std::max(wall - waited, Clock::duration::zero()));
    _last = now;
    _last_core_wait = core_wait;
    ++_ticks;
}

double UiWatchdog::_core_wait()
{
    const auto schedule = this_thread_schedule();
    // Without schedule figures nothing is taken off, so held equals wall time.
    return schedule ? schedule->waiting_seconds : 0;
}
