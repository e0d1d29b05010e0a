#include "StallProbe.h"

#include <time.h>

#include <algorithm>
#include <functional>

namespace {

qint64 thread_cpu_ns()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

} // namespace

StallProbe::StallProbe()
{
    _timer.setTimerType(Qt::PreciseTimer);
    _timer.setInterval(1);
    QObject::connect(&_timer, &QTimer::timeout, [this] { _tick(); });
}

void StallProbe::start(std::size_t expected_ticks)
{
    _cpu_start = thread_cpu_ns();
    _late_ns.clear();
    _late_ns.reserve(expected_ticks);
    _window.start();
    _since.start();
    _timer.start();
}

void StallProbe::stop()
{
    _tick();
    _timer.stop();
    _window_ns = _window.nsecsElapsed();
    _cpu_ns = thread_cpu_ns() - _cpu_start;
}

void StallProbe::_tick()
{
    const qint64 gap = _since.nsecsElapsed();
    _since.restart();
    _late_ns.push_back(std::max<qint64>(0, gap - INTERVAL_NS));
}

// The p99 wait is the w at which the held-up time still to run, summed over all moments,
// is 1 % of the window: sum(max(0, late - w)) = 0.01 * window.
StallFigures stall_figures(std::vector<qint64> late, qint64 window_ns)
{
    StallFigures f;
    f.ticks = static_cast<long>(late.size());
    if (late.empty() || window_ns <= 0)
        return f;
    std::sort(late.begin(), late.end(), std::greater<>());
    double blocked = 0;
    for (qint64 l : late) {
        if (l > 5'000'000)
            blocked += static_cast<double>(l);
        if (l > 50'000'000)
            ++f.over_50ms;
    }
    f.longest_ms = static_cast<double>(late.front()) / 1e6;
    f.blocked_share = blocked / static_cast<double>(window_ns);
    const double target = 0.01 * static_cast<double>(window_ns);
    double above = 0; // sum of the k longest
    for (size_t k = 0; k < late.size(); ++k) {
        above += static_cast<double>(late[k]);
        const double next = k + 1 < late.size() ? static_cast<double>(late[k + 1]) : 0.0;
        // With the k+1 longest above w: sum - (k+1) w = target.
        const double w = (above - target) / static_cast<double>(k + 1);
        if (w >= next) {
            f.p99_wait_ms = std::max(0.0, w) / 1e6;
            break;
        }
    }
    return f;
}
