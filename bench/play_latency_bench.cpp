// How soon a press over the HTTP API reaches the deck: /stop, /play of a clip cued in
// advance (picked while the deck stood, and confirmed there by the deck), and /play of a
// clip only selected, side by side in one run, with the deck answering its clip list at once
// or 20 or 100 ms late. Timed from just before the request to the moment the simulated deck
// took the line in (the kernel's arrival stamp); the real window runs offscreen.
//
//   play_latency_bench [--rounds N]
//
// Prints p50/p99/max in milliseconds for each series.
#include "DeckSimulator.h"
#include "LoopbackGet.h"
#include "api/SpoolwiseAPIServer.h"
#include "core/ErrorLog.h"
#include "ui/deck/DeckController.h"
#include "ui/deck/DeckPanel.h"
#include "ui/shell/DeckGrid.h"
#include "ui/shell/SpoolwiseApp.h"

#include <QApplication>
#include <QMainWindow>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void on_ui_thread(QApplication* qapp, const std::function<void()>& fn)
{
    QMetaObject::invokeMethod(qapp, fn, Qt::BlockingQueuedConnection);
}

// The moment the deck took in the first line starting with `prefix` at or after `since`.
std::optional<Clock::time_point> arrival(const DeckSimulator& sim, const std::string& prefix, Clock::time_point since)
{
    for (const auto& line : sim.received())
        if (line.text.rfind(prefix, 0) == 0 && line.at >= since)
            return line.at;
    return std::nullopt;
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds within = std::chrono::seconds(5))
{
    const auto until = Clock::now() + within;
    while (!done()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void print_series(const char* name, std::vector<double> ms)
{
    if (ms.empty()) {
        std::printf("  %-44s no samples\n", name);
        return;
    }
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) {
        return ms[std::min(ms.size() - 1, static_cast<size_t>(q * static_cast<double>(ms.size())))];
    };
    std::printf("  %-44s %5zu  p50 %8.2f  p99 %8.2f  max %8.2f ms\n", name, ms.size(), at(0.5), at(0.99), ms.back());
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 100;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::clamp(std::atoi(argv[i + 1]), 1, 100000);

    const auto dir = std::filesystem::temp_directory_path() / ("spoolwise-play-latency-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("HOME", dir.c_str(), 1);
    set_log_file_path(dir / ".spoolwise_errors.log");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);

    const auto media = dir / "media";
    DeckSimulator::make_sample_media(media, 2,
                                     {{"Opening Titles.mov", "01:00:00:00"}, {"Studio Wide.mov", "00:45:00:00"}});
    DeckSimOptions deck_options;
    deck_options.address = "127.0.4.9";
    deck_options.port = 0;
    deck_options.media_root = media;
    DeckSimulator sim(deck_options);
    sim.start();

    Config config;
    config.num_decks = 1;
    config.deck_ips = {"127.0.4.9"};
    config.api_bind = "127.0.0.1";
    auto window = std::make_unique<QMainWindow>();
    AppOptions options;
    options.splash = false;
    options.update_url.clear();
    options.config = config;
    options.api_port = 0;
    options.deck_link.port = sim.port();
    auto app = std::make_unique<SpoolwiseApp>(window.get(), options);
    if (!app->_api || !app->_api->bound())
        return 2;
    const std::uint16_t api_port = app->_api->port();
    DeckController& controller = app->grid->deck_panels.begin()->second->controller();

    std::map<std::string, std::vector<double>> series;
    int outcome = 0;
    std::thread client([&] {
        auto ui = [&](const std::function<void()>& fn) { on_ui_thread(&qapp, fn); };
        auto ask = [&](auto fn) {
            decltype(fn()) value{};
            ui([&] { value = fn(); });
            return value;
        };
        if (!wait_for(
                [&] {
                    return ask([&] { return controller.online() && controller.selected_clip_index().has_value(); });
                },
                std::chrono::seconds(20))) {
            outcome = 1;
            ui([] { QApplication::quit(); });
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // A press and the line it must bring to the deck, timed.
        auto timed = [&](const std::string& target, const std::string& line, const std::string& series_name) {
            sim.clear_received();
            const auto t0 = Clock::now();
            loopback_get(api_port, target);
            std::optional<Clock::time_point> at;
            wait_for([&] { return (at = arrival(sim, line, t0)).has_value(); });
            if (at)
                series[series_name].push_back(std::chrono::duration<double, std::milli>(*at - t0).count());
        };
        // The simulated deck answers every command late, not just its clip list, and reads the
        // next line only once it has answered: Stops are timed with a deck that answers at once.
        int slow_now = 0;
        auto stop_fully = [&] {
            timed("/stop?deck=1", "stop", slow_now ? "(stop, not timed)" : "/stop -> stop");
            timed("/stop?deck=1", "stop", slow_now ? "(stop, not timed)" : "/stop -> stop");
            wait_for([&] { return sim.transport_state().status == "stopped"; });
        };
        for (const int slow : {0, 20, 100}) {
            sim.set_slow_reply_ms(slow);
            slow_now = slow;
            const std::string late = " (deck answers " + std::to_string(slow) + " ms late)";
            for (int r = 0; r < rounds; ++r) {
                stop_fully();
                sim.clear_received();
                // Picked while the deck stands: cued at once, and the deck says it is there.
                ui([&] { controller.select_clip(1, true); });
                wait_for([&] { return ask([&] { return controller.cued_at_start("Studio Wide.mov"); }); });
                timed("/play?deck=1", "play", "/play cued -> play" + late);
                stop_fully();
                sim.clear_received();
                // Selected without a cue: looked up, cued and settled first.
                ui([&] { controller.select_clip(0, false); });
                timed("/play?deck=1", "play", "/play not cued -> play" + late);
            }
        }
        ui([] { QApplication::quit(); });
    });
    QApplication::exec();
    client.join();
    app.reset();
    window.reset();
    sim.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (outcome)
        return outcome;
    double load = 0;
    if (::getloadavg(&load, 1) != 1)
        load = -1;
    std::printf("HTTP request -> line taken in by the deck, %d rounds (load average %.2f)\n", rounds, load);
    for (const auto& [name, ms] : series)
        if (name[0] != '(')
            print_series(name.c_str(), ms);
    return 0;
}
