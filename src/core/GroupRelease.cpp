#include "core/GroupRelease.h"

#include <utility>

GroupRelease::GroupRelease(std::chrono::milliseconds limit) : _limit(limit) { }

void GroupRelease::expect()
{
    std::lock_guard lock(_mutex);
    ++_expected;
}

void GroupRelease::seal()
{
    {
        std::lock_guard lock(_mutex);
        _sealed = true;
    }
    _changed.notify_all();
}

void GroupRelease::arrive(Write write)
{
    std::unique_lock lock(_mutex);
    if (_taken) {
        // The others went without this one; it still counts as having come.
        ++_arrived;
        lock.unlock();
        write();
        return;
    }
    _writes.push_back(std::move(write));
    ++_arrived;
    _changed.notify_all();
    const auto complete = [&] { return _taken || (_sealed && _arrived >= _expected); };
    if (!_changed.wait_for(lock, _limit, complete))
        _late = true;
    if (!_taken) {
        _write_all(lock);
        return;
    }
    _changed.wait(lock, [&] { return _done; });
}

void GroupRelease::_write_all(std::unique_lock<std::mutex>& lock)
{
    // Taken first, so that a late arrival writes its own line instead of joining these.
    _taken = true;
    std::vector<Write> writes = std::move(_writes);
    _writes.clear();
    lock.unlock();
    for (auto& write : writes)
        write();
    lock.lock();
    _done = true;
    _changed.notify_all();
}

int GroupRelease::arrived() const
{
    std::lock_guard lock(_mutex);
    return _arrived;
}

bool GroupRelease::released_together() const
{
    std::lock_guard lock(_mutex);
    return _done && !_late;
}
