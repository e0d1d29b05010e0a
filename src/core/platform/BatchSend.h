#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <span>

// Bytes for one socket, and what became of them.
struct BatchItem {
    int fd = -1;
    const char* data = nullptr;
    std::size_t size = 0;
    std::size_t sent = 0; // what the socket took; the rest is the caller's to send
    int error = 0; // the errno of a socket that failed; 0 when it only could not take it all now
};

enum class BatchMode {
    ring_if_possible, // one io_uring submission for the lot, where the kernel allows it
    one_by_one, // a send call per socket
};

// Sends several sockets their bytes as close together as possible: with io_uring, every send
// goes to the kernel in one system call, so no other thread can be scheduled between two of
// them; otherwise (no io_uring, or it is refused) one send after another. Never waits for a
// socket: what it does not take now is left for the caller. The ring is set up once, with
// the object; safe to call from any thread.
class BatchSend {
public:
    explicit BatchSend(BatchMode mode = BatchMode::ring_if_possible);
    ~BatchSend();
    BatchSend(const BatchSend&) = delete;
    BatchSend& operator=(const BatchSend&) = delete;

    // The process's own, set up on first use. SPOOLWISE_BATCH_SEND=one_by_one in the
    // environment turns the ring off, so tests and benches can take the other way.
    static BatchSend& shared();

    void send(std::span<BatchItem> items);
    // The ring is in use (it may be given up later if the kernel fails it).
    bool uses_ring() const;

private:
    struct Ring;

    // Sends on the ring; returns how many items, from the front, it settled. Fewer than all
    // when the kernel failed the ring: the rest were not handed to it.
    std::size_t _send_on_ring(std::span<BatchItem> items);

    mutable std::mutex _mutex; // one submission at a time on the ring
    std::unique_ptr<Ring> _ring; // none: one by one
};
