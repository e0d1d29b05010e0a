#pragma once

#include <cstddef>
#include <memory>

// Waits on many descriptors at once, for a thread that serves them all. Each round adds the
// descriptors it cares about, waits, and reads what each turned out ready for by the index
// add() gave it.
class Poller {
public:
    Poller();
    ~Poller();
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    // Starts a round with no descriptors.
    void clear();
    // Adds a descriptor to this round; the index reads its results. A negative descriptor
    // holds its place but is never waited on nor ready, so the indices after it stay put.
    std::size_t add(int fd, bool want_read, bool want_write);
    // Waits until a descriptor is ready or timeout_ms passes; a negative timeout waits as long
    // as it takes. False on a failure other than an interruption, which returns with nothing
    // ready.
    bool wait(int timeout_ms);

    // Data, the end of the stream or an error is waiting: each shows when it is read.
    bool readable(std::size_t index) const;
    bool writable(std::size_t index) const;

private:
    struct Descriptors;
    std::unique_ptr<Descriptors> _fds;
};
