#include "UiWatchdog.h"

UiWatchdog::UiWatchdog()
{
    _timer.setInterval(INTERVAL);
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, &UiWatchdog::_tick);
}

void UiWatchdog::start()
{
    _last = Clock::now();
    _longest = {};
    _ticks = 0;
    _timer.start();
}

void UiWatchdog::stop()
{
    if (!_timer.isActive())
        return;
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

void UiWatchdog::_tick()
{
    const auto now = Clock::now();
    _longest = std::max(_longest, now - _last);
    _last = now;
    ++_ticks;
}
