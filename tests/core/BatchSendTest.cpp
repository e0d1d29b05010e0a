#include "core/platform/BatchSend.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// One end is sent on, the other read from; either may be closed by a case.
struct Pair {
    int ours = -1;
    int theirs = -1;
    Pair()
    {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        ours = fds[0];
        theirs = fds[1];
    }
    ~Pair()
    {
        if (ours >= 0)
            ::close(ours);
        if (theirs >= 0)
            ::close(theirs);
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;

    // What has arrived, without waiting.
    std::string drain() const
    {
        std::string got;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(theirs, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0)
                return got;
            got.append(buffer, static_cast<size_t>(n));
        }
    }
};

struct BatchCase {
    const char* name;
    BatchMode mode;
    int sockets;
    int closed = -1; // this socket's reader has gone
    int full = -1; // this socket is sent more than its buffers hold
};

class BatchSendTest : public ::testing::TestWithParam<BatchCase> { };

// Every socket gets its own bytes whole, in one go, unless its peer has gone (an error for
// that one only) or it cannot take them all now (a count of what went, no wait, no error).
TEST_P(BatchSendTest, EverySocketGetsItsOwnBytesAndOnlyAFailingOneReportsIt)
{
    const BatchCase& c = GetParam();
    BatchSend sender(c.mode);
    if (c.mode == BatchMode::ring_if_possible && !sender.uses_ring())
        GTEST_SKIP() << "this kernel refuses io_uring";
    EXPECT_EQ(sender.uses_ring(), c.mode == BatchMode::ring_if_possible);

    std::vector<Pair> pairs(static_cast<size_t>(c.sockets));
    std::vector<std::string> payloads;
    for (int i = 0; i < c.sockets; ++i) {
        payloads.push_back("play: single clip: true deck " + std::to_string(i) + "\n");
        if (i == c.full) {
            const int small = 4096;
            ::setsockopt(pairs[static_cast<size_t>(i)].ours, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
            payloads.back() = std::string(4 << 20, 'x');
        }
    }
    if (c.closed >= 0) {
        ::close(pairs[static_cast<size_t>(c.closed)].theirs);
        pairs[static_cast<size_t>(c.closed)].theirs = -1;
    }
    std::vector<BatchItem> items;
    for (int i = 0; i < c.sockets; ++i)
        items.push_back({pairs[static_cast<size_t>(i)].ours, payloads[static_cast<size_t>(i)].data(),
                         payloads[static_cast<size_t>(i)].size(), 99, 99});

    sender.send(items);

    for (int i = 0; i < c.sockets; ++i) {
        const auto& item = items[static_cast<size_t>(i)];
        const auto& payload = payloads[static_cast<size_t>(i)];
        if (i == c.closed) {
            EXPECT_EQ(item.error, EPIPE) << i;
            EXPECT_EQ(item.sent, 0u) << i;
            continue;
        }
        EXPECT_EQ(item.error, 0) << i;
        const std::string got = pairs[static_cast<size_t>(i)].drain();
        if (i == c.full) {
            EXPECT_GT(item.sent, 0u);
            EXPECT_LT(item.sent, payload.size());
            EXPECT_EQ(got, payload.substr(0, item.sent));
            continue;
        }
        EXPECT_EQ(item.sent, payload.size()) << i;
        EXPECT_EQ(got, payload) << i;
    }
    // The ring is still in use after a socket failed: one deck's trouble is not the kernel's.
    EXPECT_EQ(sender.uses_ring(), c.mode == BatchMode::ring_if_possible);
}

INSTANTIATE_TEST_SUITE_P(Sends, BatchSendTest,
                         ::testing::Values(BatchCase{"ring_three", BatchMode::ring_if_possible, 3},
                                           BatchCase{"ring_more_than_one_submission_holds", BatchMode::ring_if_possible,
                                                     70},
                                           BatchCase{"ring_closed_peer", BatchMode::ring_if_possible, 4, 1},
                                           BatchCase{"ring_full_socket", BatchMode::ring_if_possible, 3, -1, 0},
                                           BatchCase{"one_by_one_three", BatchMode::one_by_one, 3},
                                           BatchCase{"one_by_one_closed_peer", BatchMode::one_by_one, 4, 1},
                                           BatchCase{"one_by_one_full_socket", BatchMode::one_by_one, 3, -1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
