// A deck that sends one reply without end, as fast as the client takes it: how long the
// client takes to gather the 16 MiB it keeps before cutting the reply, and how far its
// resident memory grows meanwhile. tests/device/DeckClientFaultTest checks the cut itself.
#include "ProcessStats.h"
#include "ScriptedDeck.h"
#include "core/ErrorLog.h"
#include "device/HyperDeck.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <unistd.h>

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Measures each run on a fresh scripted deck and client, so no run starts with an earlier one's
// connection. While query() gathers the reply on the main thread, a sampler thread tracks the
// process's resident memory; it is joined before its peak is printed.
int main(int argc, char** argv)
{
    int runs = 3;
    // Stops one short of the end so that a value always follows the flag; text that is no number
    // reads as 0 and becomes 1 run.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));

    const auto dir = std::filesystem::temp_directory_path() / ("spoolwise-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    set_log_file_path(dir / "errors.log");

    // No blank line anywhere in the chunk, since that would end the reply.
    std::string chunk = "205 clips info:\r\n";
    while (chunk.size() < 65536)
        chunk += "field " + std::to_string(chunk.size()) + ": a value that goes on\r\n";

    for (int run = 1; run <= runs; ++run) {
        ScriptedDeck deck;
        // 64 MiB, four times what the client keeps before it cuts.
        deck.flood_after_first_line(chunk, 64u << 20);
        DeckTimeouts timeouts;
        timeouts.command = 60s;
        timeouts.listen = 100ms;
        auto client = std::make_shared<HyperDeck>("127.0.0.1", deck.port(), timeouts);
        client->connect();
        const std::size_t before = resident_bytes();
        // Starting from the baseline keeps the unsigned peak - before from wrapping below zero.
        std::atomic<std::size_t> peak{before};
        std::atomic<bool> done{false};
        std::thread sampler([&] {
            while (!done) {
                // Load and store need not be one atomic step, as no other thread writes peak.
                peak = std::max(peak.load(), resident_bytes());
                std::this_thread::sleep_for(5ms);
            }
        });
        const auto asked = Clock::now();
        const auto reply = client->query("clips get");
        const auto took = Clock::now() - asked;
        // Must come before the join, or the sampler would loop forever.
        done = true;
        sampler.join();
        client->disconnect();
        std::printf("run %d: %zu bytes kept in %lld ms; peak RSS growth %.1f MiB\n", run, reply ? reply->size() : 0,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
                    static_cast<double>(peak - before) / (1 << 20));
    }
    std::filesystem::remove_all(dir);
    return 0;
}
