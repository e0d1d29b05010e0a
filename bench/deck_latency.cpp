// How long a command takes from the call to the deck's receipt of its line, with the
// connection's reader delivering notifications. Prints p50, p99 and max over the commands sent.
#include "DeckSimulator.h"
#include "core/ErrorLog.h"
#include "device/DeckSession.h"
#include "device/HyperDeck.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

int main(int argc, char** argv)
{
    int commands = 2000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--commands") == 0)
            commands = std::max(1, std::atoi(argv[i + 1]));
    }

    auto dir = std::filesystem::temp_directory_path() / ("spoolwise-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    set_log_file_path(dir / "errors.log");
    DeckSimulator::make_sample_media(dir / "media", 2,
                                     {{"A.mov", "00:00:02:00"}, {"B.mov", "00:00:03:00"}, {"C.mov", "00:00:01:00"}});

    DeckSimOptions options;
    options.port = 0;
    options.media_root = dir / "media";
    options.time_scale = 10; // clips end often, so notifications keep coming
    DeckSimulator sim(options);
    sim.start();

    auto deck = std::make_shared<HyperDeck>("127.0.0.1", sim.port());
    deck->connect();
    std::atomic<int> notifications{0};
    deck->enable_notify([&](const TransportInfo&) { ++notifications; });
    sim.wait_for_received("notify: transport: true", std::chrono::seconds(2));
    sim.clear_received();

    const std::vector<std::string> lines = {"goto: clip id: 1",  "play: single clip: true", "goto: clip id: 2", "stop",
                                            "goto: clip id: +1", "play: loop: true"};
    std::vector<Clock::time_point> sent;
    std::vector<std::string> texts;
    sent.reserve(static_cast<size_t>(commands));
    std::thread worker([&] {
        std::mt19937 rng(12345);
        std::uniform_int_distribution<int> pause_us(0, 5000);
        for (int i = 0; i < commands; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(pause_us(rng)));
            const std::string& line = lines[static_cast<size_t>(i) % lines.size()];
            texts.push_back(line);
            sent.push_back(Clock::now());
            deck->send(line);
        }
    });
    worker.join();
    sim.wait_for_received("never", std::chrono::milliseconds(300));

    std::vector<double> ms;
    auto received = sim.received();
    size_t next = 0;
    for (const auto& line : received) {
        if (next < texts.size() && line.text == texts[next]) {
            ms.push_back(std::chrono::duration<double, std::milli>(line.at - sent[next]).count());
            ++next;
        }
    }

    // A Play first looks its clip up by name in the deck's list as it is now: one round
    // trip of "clips get" before the cue. Measured on the three-clip slot and on 200 clips.
    auto lookup_ms = [&](int rounds) {
        std::vector<double> times;
        for (int i = 0; i < rounds; ++i) {
            const auto start = Clock::now();
            if (!deck->current_clips())
                return std::vector<double>{};
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        std::sort(times.begin(), times.end());
        return times;
    };
    const auto small = lookup_ms(200);
    std::vector<DeckSimulator::SampleClip> many;
    for (int i = 0; i < 200; ++i)
        many.push_back({"Clip number " + std::to_string(1000 + i) + ".mov", "00:00:10:00"});
    DeckSimulator::make_sample_media(dir / "media", 2, many);
    const auto large = lookup_ms(200);

    // The way a deck is brought online, each time on a new connection: greeting, device
    // info and the three notification requests (the clip list is timed above). On a stopped
    // deck, so that no stream of notifications shares the connection.
    deck->confirm(StopCommand{});
    std::vector<double> opening;
    for (int i = 0; i < 200; ++i) {
        const auto start = Clock::now();
        DeckSession(deck, "bench").open([](const TransportInfo&) {}, [](const SlotInfo&) {},
                                        [](const std::string&, Clock::time_point) {});
        if (!deck->connected)
            break;
        opening.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(opening.begin(), opening.end());

    deck->disconnect();
    sim.stop();
    std::filesystem::remove_all(dir);

    if (ms.size() != static_cast<size_t>(commands)) {
        std::printf("only %zu of %d commands arrived\n", ms.size(), commands);
        return 1;
    }
    std::sort(ms.begin(), ms.end());
    auto pct = [&](double p) {
        return ms[std::min(ms.size() - 1, static_cast<size_t>(p * static_cast<double>(ms.size())))];
    };
    std::printf("deck command latency, %d commands, reader running, %d notifications delivered\n", commands,
                notifications.load());
    std::printf("p50 %.3f ms  p99 %.3f ms  max %.3f ms\n", pct(0.50), pct(0.99), ms.back());
    for (const auto* times : {&small, &large}) {
        if (times->empty()) {
            std::printf("the clip lookup got no answer\n");
            return 1;
        }
        std::printf("clip lookup before a cue (clips get, %s): p50 %.3f ms  p99 %.3f ms\n",
                    times == &small ? "3 clips" : "203 clips", (*times)[times->size() / 2],
                    (*times)[std::min(times->size() - 1, times->size() * 99 / 100)]);
    }
    if (opening.size() != 200) {
        std::printf("the deck went offline while opening\n");
        return 1;
    }
    std::printf("session opening (connect to notifications on): p50 %.3f ms  p99 %.3f ms\n", opening[100],
                opening[198]);
    return 0;
}
