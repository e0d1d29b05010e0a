// The HTTP control API under abuse on loopback: a flood of requests, one in ten of them
// malformed, from a few clients at once, while fifty more clients open requests they never
// finish. The server must go on answering every good request promptly, keep its memory
// flat, and still stop at once.
#include "FakeHost.h"
#include "ProcessStats.h"
#include "RawClient.h"
#include "api/SpoolwiseAPIServer.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The full run sends 100,000 requests; sanitizer builds set a smaller count (see CMakeLists).
int request_count()
{
    const char* text = std::getenv("SPOOLWISE_ABUSE_REQUESTS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 100000;
}

constexpr int CLIENT_THREADS = 4;
constexpr int SLOW_CLIENTS = 50;
constexpr auto GOOD_ANSWER_LIMIT = 2s;
constexpr auto STOP_LIMIT = 1s;

int status_of(const std::string& answer)
{
    if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12)
        return 0;
    return std::atoi(answer.c_str() + 9);
}

std::string loopback(int host)
{
    return "127.0.0." + std::to_string(host);
}

const std::vector<std::string> GOOD = {
    "GET /status HTTP/1.1\r\nHost: 192.168.1.20:8089\r\n\r\n",
    "GET /play?deck=2 HTTP/1.0\r\n\r\n",
    "GET /stop?deck=1 HTTP/1.1\r\nHost: localhost:8089\r\nUser-Agent: panel\r\n\r\n",
    "GET /slot?deck=1&slot=2 HTTP/1.1\r\n\r\n",
    "GET /api?Function=Next&Input=3 HTTP/1.1\r\n\r\n",
};

std::string malformed(int kind, std::mt19937& rng)
{
    switch (kind % 5) {
    case 0:
        return "PLAY DECK ONE PLEASE\r\n\r\n";
    case 1:
        return "GET /" + std::string(70000, 'a') + " HTTP/1.1\r\n\r\n";
    case 2: {
        std::string junk(512, '\0');
        for (auto& c : junk)
            c = static_cast<char>(rng());
        return junk + "\r\n\r\n";
    }
    case 3:
        return "POST /play?deck=1 HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello";
    default:
        return "GET /play?deck=1 HTTP/9.9\r\n\r\n";
    }
}

struct Tally {
    std::mutex mutex;
    long good_answered = 0;
    long good_failed = 0;
    long refused = 0; // malformed, answered with 4xx
    long other_malformed = 0;
    Clock::duration slowest_good{};
    std::vector<std::string> failures;
};

// One client thread: its share of the requests, one connection each, every tenth malformed.
void run_client(std::uint16_t port, int index, int from, int to, Tally& tally)
{
    std::mt19937 rng(static_cast<unsigned>(index) * 7919u);
    for (int i = from; i < to; ++i) {
        const bool bad = i % 10 == 9;
        const std::string request = bad ? malformed(i / 10, rng) : GOOD[static_cast<size_t>(i) % GOOD.size()];
        const auto started = Clock::now();
        const std::chrono::milliseconds limit = bad ? 5s : GOOD_ANSWER_LIMIT;
        std::optional<std::string> answer;
        try {
            RawClient c(port, {.source = loopback(2 + (i % 8)), .timeout = limit});
            c.send(request);
            answer = c.read_to_end(std::chrono::ceil<std::chrono::milliseconds>(started + limit - Clock::now()));
        } catch (const std::exception&) {
            // Not connected or not sent in time: no answer.
        }
        const auto took = Clock::now() - started;
        const int status = answer ? status_of(*answer) : 0;
        std::lock_guard lock(tally.mutex);
        if (!bad) {
            if (status == 200) {
                ++tally.good_answered;
                tally.slowest_good = std::max(tally.slowest_good, took);
            } else {
                ++tally.good_failed;
                if (tally.failures.size() < 5)
                    tally.failures.push_back(request.substr(0, 40) + " -> "
                                             + (answer ? answer->substr(0, 40) : "no answer in time"));
            }
        } else if (status >= 400 && status < 600) {
            ++tally.refused;
        } else {
            ++tally.other_malformed;
        }
    }
}

// Fifty clients that open a request and never finish it: they add a header line now and
// then, and open a new one whenever the server cuts them off.
class SlowClients {
public:
    explicit SlowClients(std::uint16_t port) : _port(port)
    {
        _thread = std::thread([this] { _run(); });
    }
    ~SlowClients() { finish(); }
    void finish()
    {
        _stop = true;
        if (_thread.joinable())
            _thread.join();
    }
    // Connections the server cut (after its head timeout), each replaced at once.
    long cut() const { return _cut; }
    long answered() const { return _answered; }
    // Clients whose connections are open right now.
    int open() const { return _open; }

private:
    void _run()
    {
        // A client that could not connect or send is gone (null) and tried again next round.
        std::vector<std::unique_ptr<RawClient>> clients(SLOW_CLIENTS);
        auto open_one = [&](size_t i) {
            try {
                clients[i] = std::make_unique<RawClient>(
                    _port, RawClient::Options{.source = loopback(20 + static_cast<int>(i % 4)), .timeout = 2s});
                clients[i]->send("GET /status HTTP/1.1\r\nHost: deck\r\n");
            } catch (const std::exception&) {
                clients[i].reset();
            }
        };
        for (size_t i = 0; i < clients.size(); ++i)
            open_one(i);
        int round = 0;
        while (!_stop) {
            std::vector<pollfd> fds;
            for (auto& c : clients)
                fds.push_back({c ? c->fd() : -1, POLLIN, 0});
            ::poll(fds.data(), fds.size(), 200);
            int open = 0;
            for (size_t i = 0; i < clients.size(); ++i) {
                if (!clients[i] || fds[i].revents != 0) {
                    char buf[512];
                    const auto n = clients[i] ? ::recv(clients[i]->fd(), buf, sizeof buf, 0) : 0;
                    if (n > 0)
                        ++_answered; // a head that was never finished must get no answer
                    ++_cut;
                    open_one(i);
                }
                open += clients[i] ? 1 : 0;
            }
            _open = open;
            // A trickle: one more header line now and then, never the blank line.
            if (++round % 5 == 0)
                for (auto& c : clients)
                    if (c)
                        ::send(c->fd(), "X-Wait: 1\r\n", 11, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    }

    const std::uint16_t _port;
    std::atomic<bool> _stop{false};
    std::atomic<long> _cut{0};
    std::atomic<long> _answered{0};
    std::atomic<int> _open{0};
    std::thread _thread;
};

double mib(double bytes)
{
    return bytes / (1 << 20);
}

TEST(HttpAbuse, GoodRequestsAreAnsweredPromptlyMemoryStaysFlatAndStopIsPrompt)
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
    const auto started = Clock::now();

    SlowClients slow(port);
    ASSERT_TRUE(std::chrono::steady_clock::now() < started + 5s);

    // Two halves: memory after the first is the baseline, so allocator warm-up and the
    // slow clients' buffers are not counted as growth; a leak per request shows as growth
    // over the second.
    Tally tally;
    size_t after_half = 0;
    for (int half = 0; half < 2; ++half) {
        const int from = half * total / 2;
        const int to = (half + 1) * total / 2;
        std::vector<std::thread> clients;
        for (int t = 0; t < CLIENT_THREADS; ++t) {
            const int a = from + (to - from) * t / CLIENT_THREADS;
            const int b = from + (to - from) * (t + 1) / CLIENT_THREADS;
            clients.emplace_back(run_client, port, t + half * CLIENT_THREADS, a, b, std::ref(tally));
        }
        for (auto& c : clients)
            c.join();
        if (half == 0)
            after_half = resident_bytes();
    }
    const size_t after_all = resident_bytes();
    const auto flood_took = Clock::now() - started;

    EXPECT_EQ(slow.answered(), 0);
    EXPECT_GE(slow.open(), SLOW_CLIENTS * 9 / 10);
    // Stopping with the slow clients still holding their connections.
    const auto stop_asked = Clock::now();
    server->stop();
    const auto stop_took = Clock::now() - stop_asked;
    slow.finish();

    const long good = total - total / 10;
    std::cout << "[ figures  ] " << total << " requests in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(flood_took).count()
              << " ms; slowest good answer "
              << std::chrono::duration_cast<std::chrono::milliseconds>(tally.slowest_good).count() << " ms; refused "
              << tally.refused << "; slow clients cut and replaced " << slow.cut() << "; RSS after half "
              << mib(static_cast<double>(after_half)) << " MiB, after all " << mib(static_cast<double>(after_all))
              << " MiB; stop took " << std::chrono::duration_cast<std::chrono::milliseconds>(stop_took).count()
              << " ms\n";
    EXPECT_EQ(tally.good_answered, good) << ::testing::PrintToString(tally.failures);
    EXPECT_EQ(tally.good_failed, 0);
    EXPECT_LT(tally.slowest_good, GOOD_ANSWER_LIMIT);
    EXPECT_EQ(tally.refused, total / 10);
    EXPECT_EQ(host.actions() + host.snapshots(), good);
    if (!SANITIZED_BUILD) {
        EXPECT_LT(mib(static_cast<double>(after_all) - static_cast<double>(after_half)), 8.0);
    }
    EXPECT_LT(stop_took, STOP_LIMIT);
    EXPECT_FALSE(server->bound());
}

} // namespace
