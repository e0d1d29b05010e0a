#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// How far a deck's command worker has got. Commands are numbered as they are posted (on the
// UI thread); a query that must see their effect, such as a clip lookup after a slot select,
// waits on its own worker until every command posted before it has gone out. Commands and
// queries run on different workers so that a Stop never waits behind a query; this keeps
// their order where it matters.
class CommandOrder {
public:
    // The number of the command being posted. UI thread only, as is posted().
    std::uint64_t next() { return ++_posted; }
    std::uint64_t posted() const { return _posted; }

    // Every command posted has been sent (or given up). UI thread only.
    bool all_sent();
    // The command worker sent command number n (or gave it up).
    void sent(std::uint64_t n);
    // Waits until command number n was sent, at most limit; false when the time ran out.
    bool wait_sent(std::uint64_t n, std::chrono::milliseconds limit);

private:
    std::uint64_t _posted = 0;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::uint64_t _sent = 0;
};
