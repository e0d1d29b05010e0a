#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Load on the HTTP control API over loopback, shared by the abuse test (which checks the
// answers) and its benchmark (which reports how fast they came).

inline constexpr int LOAD_CLIENT_THREADS = 4;
inline constexpr int LOAD_SLOW_CLIENTS = 50;

struct LoadTally {
    std::mutex mutex;
    long good_answered = 0;
    long good_failed = 0;
    long refused = 0; // malformed, answered with 4xx or 5xx
    long other_malformed = 0;
    std::chrono::steady_clock::duration slowest_good{};
    std::vector<std::string> failures;
};

// Requests [from, to), one connection each, every tenth malformed; a good request gets up
// to `answer_wait` for its answer.
void run_load_client(std::uint16_t port, int index, int from, int to, std::chrono::milliseconds answer_wait,
                     LoadTally& tally);

// `total` requests from LOAD_CLIENT_THREADS threads in two halves; `between_halves` runs
// after the first half.
void run_load(std::uint16_t port, int total, std::chrono::milliseconds answer_wait, LoadTally& tally,
              const std::function<void()>& between_halves);

// Fifty clients that open a request and never finish it: they add a header line now and
// then, and open a new one whenever the server cuts them off.
class SlowClients {
public:
    explicit SlowClients(std::uint16_t port);
    ~SlowClients() { finish(); }
    void finish();
    // Connections the server cut (after its head timeout), each replaced at once.
    long cut() const { return _cut; }
    long answered() const { return _answered; }
    // Clients whose connections are open right now.
    int open() const { return _open; }

private:
    void _run();

    const std::uint16_t _port;
    std::atomic<bool> _stop{false};
    std::atomic<long> _cut{0};
    std::atomic<long> _answered{0};
    std::atomic<int> _open{0};
    std::thread _thread;
};
