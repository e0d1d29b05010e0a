// The HTTP control API under the abuse test's load: a flood of requests, one in ten
// malformed, from four clients while fifty more hold requests they never finish. Prints the
// flood's time, the slowest good answer, memory after each half and how long stop() took.
// tests/api/HttpAbuseTest checks the answers themselves.
#include "FakeHost.h"
#include "HttpLoad.h"
#include "ProcessStats.h"
#include "api/SpoolwiseAPIServer.h"
#include "core/ErrorLog.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

long long ms(Clock::duration d)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

double mib(std::size_t bytes)
{
    return static_cast<double>(bytes) / (1 << 20);
}

} // namespace

int main(int argc, char** argv)
{
    int requests = 100000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--requests") == 0)
            requests = std::max(10, std::atoi(argv[i + 1]));

    const auto dir = std::filesystem::temp_directory_path() / ("spoolwise-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    set_log_file_path(dir / "errors.log");

    FakeHost host;
    host.set_snapshot({DeckStatus{"Deck 1", true, true, "Intro Loop.mov", false, 0, -1},
                       DeckStatus{"Deck 2", false, false, std::nullopt, true, 3, 1}});
    host.count_only();
    SpoolwiseAPIServer server(host, 0, "127.0.0.1");
    server.start();
    if (!server.bound()) {
        std::fprintf(stderr, "the server did not bind\n");
        return 1;
    }

    const auto started = Clock::now();
    SlowClients slow(server.port());
    LoadTally tally;
    std::size_t after_half = 0;
    run_load(server.port(), requests, 10s, tally, [&] { after_half = resident_bytes(); });
    const std::size_t after_all = resident_bytes();
    const auto flood_took = Clock::now() - started;

    const auto stop_asked = Clock::now();
    server.stop();
    const auto stop_took = Clock::now() - stop_asked;
    slow.finish();

    std::printf("requests            %d in %lld ms\n", requests, ms(flood_took));
    std::printf("good answered       %ld, failed %ld\n", tally.good_answered, tally.good_failed);
    std::printf("slowest good answer %lld ms\n", ms(tally.slowest_good));
    std::printf("malformed refused   %ld, otherwise %ld\n", tally.refused, tally.other_malformed);
    std::printf("slow clients cut    %ld, answered %ld\n", slow.cut(), slow.answered());
    std::printf("RSS                 %.1f MiB after half, %.1f MiB after all\n", mib(after_half), mib(after_all));
    std::printf("stop() took         %lld ms with the slow clients connected\n", ms(stop_took));
    std::filesystem::remove_all(dir);
    return 0;
}
