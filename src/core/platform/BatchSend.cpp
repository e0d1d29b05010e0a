/*
 * Sends a batch of small writes to several sockets, with one io_uring call where the kernel allows
 * it and otherwise with one send call per item. send clears the results, tries the ring under
 * _mutex, and passes whatever the ring left unsettled to send_one, dropping the ring for good.
 * Each item ends with the bytes sent and an error; a full socket is no error, only a short count
 * that the caller must complete.
 */
#include "core/platform/BatchSend.h"

#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace {

// A larger batch goes in rounds: with 32 entries, 70 items go as 32, 32 and 6.
constexpr unsigned RING_ENTRIES = 32;
// Never waits for a socket; nor raises SIGPIPE when its peer has gone.
constexpr int SEND_FLAGS = MSG_NOSIGNAL | MSG_DONTWAIT;

int ring_setup(unsigned entries, io_uring_params* params)
{
    return static_cast<int>(::syscall(__NR_io_uring_setup, entries, params));
}

// Submits and waits in one call; with to_submit 0 it only waits. Failure is -1 with errno set,
// which the callers' EINTR checks rely on.
int ring_enter(int fd, unsigned to_submit, unsigned min_complete)
{
    return static_cast<int>(
        ::syscall(__NR_io_uring_enter, fd, to_submit, min_complete, IORING_ENTER_GETEVENTS, nullptr, 0));
}

// Kernels before 5.6 have the ring but not its send.
bool ring_sends(int fd)
{
    constexpr unsigned OPS = 256;
    // 64-bit elements give the probe its alignment, the extra one makes up for the rounded-down
    // division, and the kernel wants the buffer zeroed.
    std::vector<std::uint64_t> buffer((sizeof(io_uring_probe) + OPS * sizeof(io_uring_probe_op)) / 8 + 1, 0);
    auto* probe = reinterpret_cast<io_uring_probe*>(buffer.data());
    if (::syscall(__NR_io_uring_register, fd, IORING_REGISTER_PROBE, probe, OPS) < 0)
        return false;
    // last_op is checked first, as entries past it were not filled in.
    return probe->last_op >= IORING_OP_SEND && (probe->ops[IORING_OP_SEND].flags & IO_URING_OP_SUPPORTED) != 0;
}

// Goes on after a partial send until all is out or the socket is full. If 60 of 100 bytes fit, the
// item ends with sent 60 and error 0.
void send_one(BatchItem& item)
{
    while (item.sent < item.size) {
        const ssize_t n = ::send(item.fd, item.data + item.sent, item.size - item.sent, SEND_FLAGS);
        if (n > 0) {
            item.sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            item.error = errno;
        return;
    }
}

// Shared, because the kernel reads and writes the same pages.
void* map_ring(int fd, std::size_t size, off_t offset)
{
    return ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, offset);
}

} // namespace

// The kernel's submission and completion queues, mapped into this process.
struct BatchSend::Ring {
    // The initial values mean "not open" and "not mapped", so the destructor can clean up a ring
    // whose opening stopped halfway.
    int fd = -1;
    void* sq_map = MAP_FAILED;
    std::size_t sq_map_size = 0;
    void* cq_map = MAP_FAILED;
    std::size_t cq_map_size = 0;
    io_uring_sqe* sqes = static_cast<io_uring_sqe*>(MAP_FAILED);
    std::size_t sqes_size = 0;

    unsigned sq_entries = 0;
    unsigned* sq_tail = nullptr;
    unsigned sq_mask = 0;
    unsigned* sq_array = nullptr;
    unsigned* cq_head = nullptr;
    unsigned* cq_tail = nullptr;
    unsigned cq_mask = 0;
    io_uring_cqe* cqes = nullptr;

    Ring() = default;
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;

    ~Ring()
    {
        if (sqes != MAP_FAILED)
            ::munmap(sqes, sqes_size);
        // With a single mapping both pointers are equal, and it must be unmapped only once.
        if (cq_map != MAP_FAILED && cq_map != sq_map)
            ::munmap(cq_map, cq_map_size);
        if (sq_map != MAP_FAILED)
            ::munmap(sq_map, sq_map_size);
        if (fd >= 0)
            ::close(fd);
    }

    // Nothing when the kernel has no usable ring (too old, refused by policy or a sandbox).
    static std::unique_ptr<Ring> open()
    {
        io_uring_params params{};
        auto ring = std::make_unique<Ring>();
        ring->fd = ring_setup(RING_ENTRIES, &params);
        if (ring->fd < 0 || !ring_sends(ring->fd))
            return nullptr;
        // Each queue's mapping ends with its array, so the array's offset plus its length is the
        // size to map.
        ring->sq_map_size = params.sq_off.array + params.sq_entries * sizeof(unsigned);
        ring->cq_map_size = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
        const bool single = (params.features & IORING_FEAT_SINGLE_MMAP) != 0;
        // One mapping then holds both queues and must reach the end of the longer one.
        if (single)
            ring->sq_map_size = ring->cq_map_size = std::max(ring->sq_map_size, ring->cq_map_size);
        ring->sq_map = map_ring(ring->fd, ring->sq_map_size, IORING_OFF_SQ_RING);
        if (ring->sq_map == MAP_FAILED)
            return nullptr;
        ring->cq_map = single ? ring->sq_map : map_ring(ring->fd, ring->cq_map_size, IORING_OFF_CQ_RING);
        if (ring->cq_map == MAP_FAILED)
            return nullptr;
        ring->sqes_size = params.sq_entries * sizeof(io_uring_sqe);
        ring->sqes = static_cast<io_uring_sqe*>(map_ring(ring->fd, ring->sqes_size, IORING_OFF_SQES));
        if (ring->sqes == MAP_FAILED)
            return nullptr;

        auto* sq = static_cast<char*>(ring->sq_map);
        auto* cq = static_cast<char*>(ring->cq_map);
        // The count the kernel granted, not the one asked for, limits each round.
        ring->sq_entries = params.sq_entries;
        ring->sq_tail = reinterpret_cast<unsigned*>(sq + params.sq_off.tail);
        // Masks stay fixed for the ring's life, so they are copied; heads and tails change and are
        // kept as pointers.
        ring->sq_mask = *reinterpret_cast<unsigned*>(sq + params.sq_off.ring_mask);
        ring->sq_array = reinterpret_cast<unsigned*>(sq + params.sq_off.array);
        ring->cq_head = reinterpret_cast<unsigned*>(cq + params.cq_off.head);
        ring->cq_tail = reinterpret_cast<unsigned*>(cq + params.cq_off.tail);
        ring->cq_mask = *reinterpret_cast<unsigned*>(cq + params.cq_off.ring_mask);
        ring->cqes = reinterpret_cast<io_uring_cqe*>(cq + params.cq_off.cqes);
        return ring;
    }
};

BatchSend::BatchSend(BatchMode mode)
{
    if (mode == BatchMode::ring_if_possible)
        _ring = Ring::open();
}

BatchSend::~BatchSend() = default;

BatchSend& BatchSend::shared()
{
    // The environment is read once, at the first call; later changes have no effect.
    static BatchSend instance([] {
        const char* mode = std::getenv("SPOOLWISE_BATCH_SEND");
        return mode && std::string_view(mode) == "one_by_one" ? BatchMode::one_by_one : BatchMode::ring_if_possible;
    }());
    return instance;
}

bool BatchSend::uses_ring() const
{
    // Locked because send may drop the ring at any time.
    std::lock_guard lock(_mutex);
    return _ring != nullptr;
}

void BatchSend::send(std::span<BatchItem> items)
{
    for (auto& item : items) {
        item.sent = 0;
        item.error = 0;
    }
    // Held for the whole batch: the ring has one tail and one set of entries, so batches from
    // several threads take turns.
    std::lock_guard lock(_mutex);
    std::size_t settled = 0;
    if (_ring) {
        settled = _send_on_ring(items);
        // What the kernel failed once it would likely fail again: one by one from now on.
        if (settled < items.size())
            _ring.reset();
    }
    // Items from settled on were never taken by the kernel, so sending them here doubles nothing.
    for (std::size_t i = settled; i < items.size(); ++i)
        send_one(items[i]);
}

// Returns how many items, counted from the front, have their outcome decided; fewer than all means
// the ring failed. The caller holds _mutex and has checked _ring.
std::size_t BatchSend::_send_on_ring(std::span<BatchItem> items)
{
    Ring& ring = *_ring;
    std::size_t start = 0;
    while (start < items.size()) {
        const auto count = static_cast<unsigned>(std::min<std::size_t>(items.size() - start, ring.sq_entries));
        // Only this thread (under the mutex) moves the tail; the kernel moves the head.
        unsigned tail = *ring.sq_tail;
        for (unsigned k = 0; k < count; ++k) {
            const BatchItem& item = items[start + k];
            // The tail counts on without being reset and the mask picks the slot: with 32 entries,
            // tail 33 uses slot 1.
            const unsigned index = tail & ring.sq_mask;
            io_uring_sqe& sqe = ring.sqes[index];
            // Slots are reused, so fields of an earlier round must not linger.
            std::memset(&sqe, 0, sizeof sqe);
            sqe.opcode = IORING_OP_SEND;
            sqe.fd = item.fd;
            sqe.addr = reinterpret_cast<std::uintptr_t>(item.data);
            // The length field has 32 bits; bytes beyond it stay unsent and show as a short count.
            sqe.len = static_cast<unsigned>(std::min<std::size_t>(item.size, std::numeric_limits<unsigned>::max()));
            sqe.msg_flags = SEND_FLAGS;
            // Completions may come in any order; this index leads each back to its item.
            sqe.user_data = start + k;
            ring.sq_array[index] = index;
            ++tail;
        }
        // Release order makes the filled entries visible to the kernel before the new tail.
        __atomic_store_n(ring.sq_tail, tail, __ATOMIC_RELEASE);

        // One call hands every send over and, the sends never waiting, returns with them done.
        unsigned submitted = 0;
        while (submitted < count) {
            // The kernel may take fewer than offered: if it takes 3 of 5, the next call offers 2.
            const int n = ring_enter(ring.fd, count - submitted, count - submitted);
            if (n < 0 && errno == EINTR)
                continue;
            // Zero counts as failure too, or the loop could spin without progress.
            if (n <= 0) {
                // Those handed over went out or failed, and their outcome is lost with the
                // ring: failed, so that the connection is checked rather than a line doubled.
                for (unsigned k = 0; k < submitted; ++k)
                    items[start + k].error = EIO;
                // With start 32 and 4 submitted this is 36: those four are not sent again, and the
                // rest go one by one.
                return start + submitted;
            }
            submitted += static_cast<unsigned>(n);
        }

        std::vector<bool> settled(count, false);
        unsigned reaped = 0;
        while (reaped < count) {
            unsigned head = *ring.cq_head;
            // Acquire order pairs with the kernel's update of the tail, so entries before it are
            // complete when read.
            const unsigned ready = __atomic_load_n(ring.cq_tail, __ATOMIC_ACQUIRE);
            for (; head != ready; ++head, ++reaped) {
                const io_uring_cqe& cqe = ring.cqes[head & ring.cq_mask];
                const auto index = static_cast<std::size_t>(cqe.user_data);
                settled[index - start] = true;
                BatchItem& item = items[index];
                // res is the byte count or a negated errno. "Full" and "interrupted" leave sent
                // and error at 0, so the caller can still send the bytes.
                if (cqe.res >= 0)
                    item.sent = static_cast<std::size_t>(cqe.res);
                else if (cqe.res != -EAGAIN && cqe.res != -EINTR)
                    item.error = -cqe.res;
            }
            // Hands the slots back only after they were read; the kernel may then overwrite them.
            __atomic_store_n(ring.cq_head, head, __ATOMIC_RELEASE);
            // Waits only for what is outstanding; an interrupted wait just looks at the queue
            // again.
            if (reaped < count && ring_enter(ring.fd, 0, count - reaped) < 0 && errno != EINTR) {
                // As above: sends whose outcome the ring still held count as failed.
                for (unsigned k = 0; k < count; ++k)
                    if (!settled[k])
                        items[start + k].error = EIO;
                return start + count;
            }
        }
        start += count;
    }
    return items.size();
}
