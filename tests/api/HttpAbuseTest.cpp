// The HTTP control API under abuse on loopback: a flood of requests, one in ten of them
// malformed, from a few clients at once, while fifty more clients open requests they never
// finish. The server must go on answering every good request, refuse every malformed one,
// keep its memory flat, and still stop. How fast it answers and stops is bench/api_abuse_bench's.
#include "FakeHost.h"
#include "HttpLoad.h"
#include "ProcessStats.h"
#include "api/SpoolwiseAPIServer.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace std::chrono_literals;

namespace {

// The full run sends 100,000 requests; sanitizer builds set a smaller count (see CMakeLists).
int request_count()
{
    const char* text = std::getenv("SPOOLWISE_ABUSE_REQUESTS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 100000;
}

// Long enough that only a request the server never answers runs out of it.
constexpr auto ANSWER_WAIT = 30s;

double mib(double bytes)
{
    return bytes / (1 << 20);
}

TEST(HttpAbuse, GoodRequestsAreAnsweredBadOnesRefusedMemoryStaysFlatAndStopEndsIt)
{
    TempHome home;
    FakeHost host;
    host.set_snapshot({DeckStatus{"Deck 1", true, true, "Intro Loop.mov", false, 0, -1},
                       DeckStatus{"Deck 2", false, false, std::nullopt, true, 3, 1}});
    host.count_only();
    auto server = std::make_unique<SpoolwiseAPIServer>(host, 0, "127.0.0.1");
    server->start();
    ASSERT_TRUE(server->bound());
    const std::uint16_t port = server->port();
    const int total = request_count();

    SlowClients slow(port);
    // Two halves: memory after the first is the baseline, so allocator warm-up and the
    // slow clients' buffers are not counted as growth; a leak per request shows as growth
    // over the second.
    LoadTally tally;
    size_t after_half = 0;
    run_load(port, total, ANSWER_WAIT, tally, [&] { after_half = resident_bytes(); });
    const size_t after_all = resident_bytes();

    EXPECT_EQ(slow.answered(), 0);
    EXPECT_GE(slow.open(), LOAD_SLOW_CLIENTS * 9 / 10);
    // Stopping with the slow clients still holding their connections.
    server->stop();
    slow.finish();

    const long good = total - total / 10;
    EXPECT_EQ(tally.good_answered, good) << ::testing::PrintToString(tally.failures);
    EXPECT_EQ(tally.good_failed, 0);
    EXPECT_EQ(tally.refused, total / 10);
    EXPECT_EQ(host.actions() + host.snapshots(), good);
    if (!SANITIZED_BUILD) {
        EXPECT_LT(mib(static_cast<double>(after_all) - static_cast<double>(after_half)), 8.0);
    }
    EXPECT_FALSE(server->bound());
}

} // namespace
