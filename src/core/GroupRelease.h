#pragma once

#include "core/ReleaseLine.h"
#include "core/platform/BatchSend.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Writes one prepared line to each of several decks at the same moment. Each deck's command
// worker hands its line over with arrive(), at the line's place in that deck's order; once
// the set is sealed and every party has arrived, the worker that sees it first holds every
// line and hands all their bytes to the kernel at once (see BatchSend), and the other workers
// wait until it has, so nothing sent to a deck later overtakes its line. Waking one thread
// per deck instead would spread the lines by the scheduler's wake-up time; one send call per
// deck, by whatever runs between two calls on a busy machine.
class GroupRelease {
public:
    // A write that is not a socket's, done in the loop after the sockets' sends.
    using Write = std::function<void()>;

    // A party that never arrives holds the others at most limit; they then write what came.
    explicit GroupRelease(std::chrono::milliseconds limit = std::chrono::milliseconds(250),
                          BatchSend& sender = BatchSend::shared());

    // One more party will arrive. Only before seal().
    void expect();
    // No more parties: the writes go once every expected party has arrived.
    void seal();
    // Hands over this party's write and returns once it has gone out (written by whichever
    // worker released the set). After a release that timed out, writes at once.
    void arrive(std::unique_ptr<ReleaseLine> line);
    void arrive(Write write);

    // Every expected party arrived in time and all lines went out in one loop.
    bool released_together() const;
    // The parties that have handed their write over, in time or after the others went.
    int arrived() const;

private:
    void _write_all(std::unique_lock<std::mutex>& lock);

    const std::chrono::milliseconds _limit;
    BatchSend& _sender;
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<std::unique_ptr<ReleaseLine>> _lines;
    int _arrived = 0;
    int _expected = 0;
    bool _sealed = false;
    bool _taken = false; // a worker is writing the set, or has
    bool _done = false;
    bool _late = false; // the limit ran out before every party arrived
};
