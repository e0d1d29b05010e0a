#include "core/GroupRelease.h"

#include <utility>

namespace {

// A plain write among the lines: nothing for the sockets' send, written when finished.
class CallLine final : public ReleaseLine {
public:
    explicit CallLine(GroupRelease::Write write) : _write(std::move(write)) { }
    bool hold(BatchItem&) override { return false; }
    void finish(const BatchItem&) override { _write(); }

private:
    GroupRelease::Write _write;
};

} // namespace

GroupRelease::GroupRelease(std::chrono::milliseconds limit, BatchSend& sender) : _limit(limit), _sender(sender) { }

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
    arrive(std::make_unique<CallLine>(std::move(write)));
}

void GroupRelease::arrive(std::unique_ptr<ReleaseLine> line)
{
    std::unique_lock lock(_mutex);
    if (_taken) {
        // The others went without this one; it still counts as having come, and goes out
        // the ordinary way.
        ++_arrived;
        lock.unlock();
        BatchItem item;
        line->hold(item);
        line->finish(item);
        return;
    }
    _lines.push_back(std::move(line));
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
    std::vector<std::unique_ptr<ReleaseLine>> lines = std::move(_lines);
    _lines.clear();
    lock.unlock();
    // Every line is held (each deck's writer taken) before any goes, so the sends follow
    // one another with nothing in between.
    std::vector<BatchItem> items(lines.size());
    std::vector<BatchItem> batch;
    std::vector<size_t> in_batch;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i]->hold(items[i])) {
            batch.push_back(items[i]);
            in_batch.push_back(i);
        }
    _sender.send(batch);
    for (size_t k = 0; k < batch.size(); ++k)
        items[in_batch[k]] = batch[k];
    for (size_t i = 0; i < lines.size(); ++i)
        lines[i]->finish(items[i]);
    lines.clear();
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
