/*
 * Keeps the highest command number sent, under a mutex. Each rise wakes all waiters, and each
 * checks its own number; one already reached returns at once.
 */
#include "ui/deck/CommandOrder.h"

#include <algorithm>

void CommandOrder::sent(std::uint64_t n)
{
    {
        std::lock_guard lock(_mutex);
        _sent = std::max(_sent, n);
    }
    _changed.notify_all();
}

bool CommandOrder::wait_sent(std::uint64_t n, std::chrono::milliseconds limit)
{
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, limit, [&] { return _sent >= n; });
}

bool CommandOrder::all_sent()
{
    std::lock_guard lock(_mutex);
    return _sent >= _posted;
}
