// The HTTP control API under abuse on loopback: a flood of requests, one in ten of them
// malformed, from a few clients at once, while fifty more clients open requests they never
// finish. The server must go on answering every good request promptly, keep its memory
// flat, and still stop at once.
#include "api/DeckControl.h"
#include "ProcessStats.h"
#include "api/SpoolwiseAPIServer.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

// Counts what the server hands over instead of keeping it, so that the host itself adds
// nothing to the memory being watched.
class CountingHost : public DeckControl {
public:
    void post_action(const std::string&, ApiAction, const std::string&) override { ++actions; }
    std::vector<DeckStatus> status_snapshot() override
    {
        ++snapshots;
        return {DeckStatus{"Deck 1", true, true, "Intro Loop.mov", false, 0, -1},
                DeckStatus{"Deck 2", false, false, std::nullopt, true, 3, 1}};
    }
    std::atomic<long> actions{0};
    std::atomic<long> snapshots{0};
};

// One loopback connection with non-blocking I/O and a deadline for everything.
class Connection {
public:
    // Connects from the given loopback source address (spreading clients over several
    // addresses keeps them clear of one another's closed connections).
    Connection(std::uint16_t port, in_addr_t source, Clock::time_point deadline) : _deadline(deadline)
    {
        _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const int yes = 1;
        ::setsockopt(_fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof yes);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = source;
        ::bind(_fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 || errno == EINPROGRESS)
            _ok = _wait(POLLOUT) && _socket_error() == 0;
    }
    ~Connection()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const { return _ok; }
    int fd() const { return _fd; }

    bool send_all(std::string_view bytes)
    {
        while (_ok && !bytes.empty()) {
            const auto n = ::send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n > 0)
                bytes.remove_prefix(static_cast<size_t>(n));
            else if (n < 0 && (errno == EAGAIN || errno == EINTR))
                _ok = _wait(POLLOUT);
            else
                _ok = false;
        }
        return _ok;
    }

    // Everything up to the server's end of the stream; nothing if the deadline comes first.
    std::optional<std::string> read_to_end()
    {
        std::string text;
        char buf[16384];
        while (_wait(POLLIN)) {
            const auto n = ::recv(_fd, buf, sizeof buf, 0);
            if (n > 0)
                text.append(buf, static_cast<size_t>(n));
            else if (n == 0 || errno == ECONNRESET)
                return text;
            else if (errno != EAGAIN && errno != EINTR)
                return std::nullopt;
        }
        return std::nullopt;
    }

private:
    bool _wait(short events)
    {
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(_deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd p{_fd, events, 0};
            const int r = ::poll(&p, 1, static_cast<int>(left));
            if (r > 0)
                return true;
            if (r < 0 && errno != EINTR)
                return false;
        }
    }
    int _socket_error()
    {
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(_fd, SOL_SOCKET, SO_ERROR, &err, &len);
        return err;
    }

    int _fd = -1;
    bool _ok = false;
    Clock::time_point _deadline;
};

int status_of(const std::string& answer)
{
    if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12)
        return 0;
    return std::atoi(answer.c_str() + 9);
}

in_addr_t loopback(int host)
{
    return htonl((127u << 24) | static_cast<unsigned>(host));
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
        Connection c(port, loopback(2 + (i % 8)), started + (bad ? 5s : GOOD_ANSWER_LIMIT));
        const bool sent = c.ok() && c.send_all(request);
        const auto answer = sent ? c.read_to_end() : std::nullopt;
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
        std::vector<std::unique_ptr<Connection>> clients(SLOW_CLIENTS);
        auto open_one = [&](size_t i) {
            clients[i] = std::make_unique<Connection>(_port, loopback(20 + static_cast<int>(i % 4)), Clock::now() + 2s);
            clients[i]->send_all("GET /status HTTP/1.1\r\nHost: deck\r\n");
        };
        for (size_t i = 0; i < clients.size(); ++i)
            open_one(i);
        int round = 0;
        while (!_stop) {
            std::vector<pollfd> fds;
            for (auto& c : clients)
                fds.push_back({c->fd(), POLLIN, 0});
            ::poll(fds.data(), fds.size(), 200);
            int open = 0;
            for (size_t i = 0; i < clients.size(); ++i) {
                if (fds[i].revents != 0) {
                    char buf[512];
                    const auto n = ::recv(clients[i]->fd(), buf, sizeof buf, 0);
                    if (n > 0)
                        ++_answered; // a head that was never finished must get no answer
                    ++_cut;
                    open_one(i);
                }
                open += clients[i]->ok() ? 1 : 0;
            }
            _open = open;
            // A trickle: one more header line now and then, never the blank line.
            if (++round % 5 == 0)
                for (auto& c : clients)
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
    CountingHost host;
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
    EXPECT_EQ(host.actions + host.snapshots, good);
    if (!SANITIZED_BUILD)
        EXPECT_LT(mib(static_cast<double>(after_all) - static_cast<double>(after_half)), 8.0);
    EXPECT_LT(stop_took, STOP_LIMIT);
    EXPECT_FALSE(server->bound());
}

} // namespace
