// The poller the HTTP server waits on: which descriptors it reports ready, that a timeout
// ends a wait with nothing ready, and that a wake pipe ends a wait from another thread.
#include "core/platform/Poller.h"
#include "core/platform/WakePipe.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>
#include <vector>

namespace {

// Descriptors a case opens, closed when it ends.
class Descriptors {
public:
    ~Descriptors()
    {
        for (int fd : _open)
            if (fd >= 0)
                ::close(fd);
    }
    // A connected pair of stream sockets: [0] is watched, [1] is the peer.
    std::vector<int> socket_pair()
    {
        int fds[2] = {-1, -1};
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        return keep(fds);
    }
    // [0] reads, [1] writes.
    std::vector<int> pipe()
    {
        int fds[2] = {-1, -1};
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        return keep(fds);
    }
    void close(int fd)
    {
        std::erase(_open, fd);
        ::close(fd);
    }

private:
    std::vector<int> keep(const int (&fds)[2])
    {
        _open.insert(_open.end(), {fds[0], fds[1]});
        return {fds[0], fds[1]};
    }
    std::vector<int> _open;
};

// A connected socket with a request waiting to be read.
int with_data_waiting(Descriptors& fds)
{
    const auto pair = fds.socket_pair();
    EXPECT_EQ(::write(pair[1], "GET", 3), 3);
    return pair[0];
}

struct ReadyCase {
    const char* name;
    // Opens what the case needs and returns the descriptor to watch.
    std::function<int(Descriptors&)> setup;
    bool want_read;
    bool want_write;
    bool readable;
    bool writable;
    friend void PrintTo(const ReadyCase& c, std::ostream* os) { *os << c.name; }
};

class PollerReady : public ::testing::TestWithParam<ReadyCase> { };

TEST_P(PollerReady, ReportsWhatEachDescriptorIsReadyFor)
{
    Descriptors fds;
    const int watched = GetParam().setup(fds);
    // A quiet pipe on either side, and a left-out descriptor: the results stay with their
    // own index.
    const std::vector<int> quiet = fds.pipe();
    Poller poller;
    const size_t left_out = poller.add(-1, true, true);
    const size_t before = poller.add(quiet[0], true, false);
    const size_t item = poller.add(watched, GetParam().want_read, GetParam().want_write);
    const size_t after = poller.add(quiet[0], true, false);
    // Anything the case expects is ready already, so no wait is needed.
    ASSERT_TRUE(poller.wait(0));
    EXPECT_EQ(poller.readable(item), GetParam().readable);
    EXPECT_EQ(poller.writable(item), GetParam().writable);
    for (size_t other : {left_out, before, after}) {
        EXPECT_FALSE(poller.readable(other)) << other;
        EXPECT_FALSE(poller.writable(other)) << other;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, PollerReady,
    ::testing::Values(ReadyCase{"DataWaiting", with_data_waiting, true, false, true, false},
                      ReadyCase{"NothingWaitingButRoomToSend", [](Descriptors& fds) { return fds.socket_pair()[0]; },
                                true, true, false, true},
                      ReadyCase{"DataWaitingButOnlySendingWanted", with_data_waiting, false, true, false, true},
                      // The end of the stream shows as readable: reading it is how the server learns.
                      ReadyCase{"PeerClosed",
                                [](Descriptors& fds) {
                                    const auto pair = fds.socket_pair();
                                    fds.close(pair[1]);
                                    return pair[0];
                                },
                                true, false, true, false},
                      // A hang-up alone, with no data and no end-of-file mark in the read events.
                      ReadyCase{"WriterOfAPipeGone",
                                [](Descriptors& fds) {
                                    const auto pipe = fds.pipe();
                                    fds.close(pipe[1]);
                                    return pipe[0];
                                },
                                true, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Poller, ATimeoutEndsTheWaitWithNothingReadyEvenAfterAReadyOne)
{
    Descriptors fds;
    const auto pair = fds.socket_pair();
    Poller poller;
    const size_t item = poller.add(pair[0], true, false);
    ASSERT_EQ(::write(pair[1], "x", 1), 1);
    ASSERT_TRUE(poller.wait(0));
    ASSERT_TRUE(poller.readable(item));

    char byte = 0;
    ASSERT_EQ(::read(pair[0], &byte, 1), 1);
    ASSERT_TRUE(poller.wait(20));
    EXPECT_FALSE(poller.readable(item));
    EXPECT_FALSE(poller.writable(item));
}

TEST(Poller, AWakeFromAnotherThreadEndsTheWaitAndCountsOnce)
{
    WakePipe wake;
    Descriptors fds;
    const auto pair = fds.socket_pair();
    Poller poller;
    const size_t quiet = poller.add(pair[0], true, false);
    const size_t woken = poller.add(wake.fd(), true, false);
    std::thread waker([&wake] {
        wake.wake();
        wake.wake();
    });
    // Long enough never to run out on a loaded machine: a wake that is lost fails below
    // rather than passing late.
    const bool waited = poller.wait(60'000);
    waker.join();
    ASSERT_TRUE(waited);
    EXPECT_TRUE(poller.readable(woken));
    EXPECT_FALSE(poller.readable(quiet));

    // Both wake-ups are gone with one drain, so the next wait is not woken again.
    wake.drain();
    ASSERT_TRUE(poller.wait(0));
    EXPECT_FALSE(poller.readable(woken));
}

} // namespace
