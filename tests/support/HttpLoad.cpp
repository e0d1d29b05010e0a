/*
 * Puts two kinds of load on the HTTP server. run_load splits a number of requests over threads,
 * and each thread runs run_load_client, which opens one connection per request and adds the result
 * to a shared LoadTally under its mutex. SlowClients works apart from that on its own thread: it
 * holds connections whose request head is never finished, and publishes its counts as atomics that
 * the test may read at any time.
 */
#include "HttpLoad.h"

#include "RawClient.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// In "HTTP/1.1 200 OK" the code starts at index 9, so 12 characters are the least that hold it;
// atoi stops at the space. Text of another shape gives 0, which counts as no valid answer.
int status_of(const std::string& answer)
{
    if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12)
        return 0;
    return std::atoi(answer.c_str() + 9);
}

// The whole 127.x.x.x range is loopback on Linux, so clients can appear under several source
// addresses without any set-up.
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

// The kinds repeat after five. The generator is used only for the junk bytes.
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

} // namespace

void run_load_client(std::uint16_t port, int index, int from, int to, std::chrono::milliseconds answer_wait,
                     LoadTally& tally)
{
    // The seed depends on the index alone, so a client sends the same junk in every run.
    std::mt19937 rng(static_cast<unsigned>(index) * 7919u);
    for (int i = from; i < to; ++i) {
        // Requests 9, 19, 29 and so on are malformed, and i / 10 moves on one kind each time: 9
        // gives kind 0, 19 kind 1, and 59 starts again at 0.
        const bool bad = i % 10 == 9;
        // In every ten, i = 9 would have been the second use of the last GOOD entry, so that one
        // is sent half as often as the others.
        const std::string request = bad ? malformed(i / 10, rng) : GOOD[static_cast<size_t>(i) % GOOD.size()];
        const auto started = Clock::now();
        // A malformed request gets at least 5 s: a wait of 1 s becomes 5 s, one of 8 s stays.
        const std::chrono::milliseconds limit
            = bad ? std::max<std::chrono::milliseconds>(answer_wait, 5s) : answer_wait;
        std::optional<std::string> answer;
        try {
            RawClient c(port, {.source = loopback(2 + (i % 8)), .timeout = limit});
            c.send(request);
            // Connecting and sending use up part of the limit. With 1000 ms allowed and 200.4 ms
            // gone, 799.6 ms remain, rounded up to 800.
            answer = c.read_to_end(std::chrono::ceil<std::chrono::milliseconds>(started + limit - Clock::now()));
        } catch (const std::exception&) {
            // Not connected or not sent in time: no answer.
        }
        const auto took = Clock::now() - started;
        const int status = answer ? status_of(*answer) : 0;
        // Locked only once the exchange is over, so the clients do not wait for each other's
        // network time.
        std::lock_guard lock(tally.mutex);
        if (!bad) {
            if (status == 200) {
                ++tally.good_answered;
                tally.slowest_good = std::max(tally.slowest_good, took);
            } else {
                ++tally.good_failed;
                // The first five failures are enough to show what went wrong; the counter above
                // still takes them all.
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

void run_load(std::uint16_t port, int total, std::chrono::milliseconds answer_wait, LoadTally& tally,
              const std::function<void()>& between_halves)
{
    for (int half = 0; half < 2; ++half) {
        const int from = half * total / 2;
        const int to = (half + 1) * total / 2;
        std::vector<std::thread> clients;
        for (int t = 0; t < LOAD_CLIENT_THREADS; ++t) {
            // Multiplying before dividing leaves no gap or overlap. Five requests over four
            // threads give [0,1), [1,2), [2,3) and [3,5).
            const int a = from + (to - from) * t / LOAD_CLIENT_THREADS;
            const int b = from + (to - from) * (t + 1) / LOAD_CLIENT_THREADS;
            // The index runs from 0 to 3 in the first half and from 4 to 7 in the second, so seeds
            // are not reused. std::ref is needed because std::thread copies its arguments.
            clients.emplace_back(run_load_client, port, t + half * LOAD_CLIENT_THREADS, a, b, answer_wait,
                                 std::ref(tally));
        }
        // All clients have ended before between_halves runs, so it meets none of this load's
        // requests in flight.
        for (auto& c : clients)
            c.join();
        if (half == 0 && between_halves)
            between_halves();
    }
}

SlowClients::SlowClients(std::uint16_t port) : _port(port)
{
    _thread = std::thread([this] { _run(); });
}

void SlowClients::finish()
{
    _stop = true;
    // After the first join the thread is no longer joinable, which lets a test call finish()
    // itself and the destructor call it again.
    if (_thread.joinable())
        _thread.join();
}

void SlowClients::_run()
{
    // A client that could not connect or send is gone (null) and tried again next round.
    std::vector<std::unique_ptr<RawClient>> clients(LOAD_SLOW_CLIENTS);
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
        // poll skips a negative descriptor, so an empty place keeps its entry and fds[i] always
        // belongs to clients[i].
        for (auto& c : clients)
            fds.push_back({c ? c->fd() : -1, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 200);
        int open = 0;
        for (size_t i = 0; i < clients.size(); ++i) {
            if (!clients[i] || fds[i].revents != 0) {
                char buf[512];
                // Something was reported on this connection, so recv returns at once: with data if
                // the server answered, otherwise with its end or an error.
                const auto n = clients[i] ? ::recv(clients[i]->fd(), buf, sizeof buf, 0) : 0;
                if (n > 0)
                    ++_answered; // a head that was never finished must get no answer
                ++_cut;
                open_one(i);
            }
            open += clients[i] ? 1 : 0;
        }
        // Stored once a round, after the replacements, so readers do not see a count that is half
        // added up.
        _open = open;
        // A trickle: one more header line now and then, never the blank line.
        if (++round % 5 == 0)
            for (auto& c : clients)
                if (c)
                    ::send(c->fd(), "X-Wait: 1\r\n", 11, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
}
