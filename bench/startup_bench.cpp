// How soon the decks are online once the program starts: 16 simulated decks, the real
// window offscreen with its splash, timed from the start of main() (the first run) or the
// application's construction (every run) to the main window's content being shown, and to
// the moment every deck is online with its clip list read. A 1 ms timer on the window's
// thread watches, so a figure is at most that late.
//
//   startup_bench [--runs N] [--decks N] [--strict]
//
// --strict: decks that take each read from their socket for one command, as some emulators do.
#include "DeckSimulator.h"
#include "core/ErrorLog.h"
#include "ui/deck/DeckController.h"
#include "ui/deck/DeckPanel.h"
#include "ui/shell/DeckGrid.h"
#include "ui/shell/SpoolwiseApp.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

} // namespace

int main(int argc, char** argv)
{
    const auto main_started = Clock::now();
    int runs = 5;
    int decks = 16;
    bool strict = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--strict") == 0)
            strict = true;
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::clamp(std::atoi(argv[++i]), 1, 1000);
        else if (std::strcmp(argv[i], "--decks") == 0 && i + 1 < argc)
            decks = std::clamp(std::atoi(argv[++i]), 1, 16);
    }

    const auto dir = std::filesystem::temp_directory_path() / ("spoolwise-startup-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("HOME", dir.c_str(), 1);
    set_log_file_path(dir / ".spoolwise_errors.log");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);

    const auto media = dir / "media";
    DeckSimulator::make_sample_media(media, 2,
                                     {{"Opening Titles.mov", "01:00:00:00"}, {"Studio Wide.mov", "00:45:00:00"},
                                      {"Weather.mov", "00:02:00:00"}});
    // Every deck on the same port at its own loopback address, as a studio's decks are.
    std::vector<std::unique_ptr<DeckSimulator>> sims;
    Config config;
    config.num_decks = decks;
    config.api_bind = "127.0.0.1";
    for (int d = 0; d < decks; ++d) {
        DeckSimOptions deck_options;
        deck_options.address = "127.0.5." + std::to_string(d + 1);
        deck_options.port = sims.empty() ? 0 : sims.front()->port();
        deck_options.media_root = media;
        deck_options.one_command_per_packet = strict;
        sims.push_back(std::make_unique<DeckSimulator>(deck_options));
        sims.back()->start();
        config.deck_ips.push_back(deck_options.address);
    }

    std::vector<double> shown_ms;
    std::vector<double> online_ms;
    std::vector<double> online_before_shown_ms; // negative: online only after the window showed
    double first_shown_from_main = -1;
    double first_online_from_main = -1;
    for (int run = 0; run < runs; ++run) {
        auto window = std::make_unique<QMainWindow>();
        window->resize(1600, 900);
        window->show();
        AppOptions options;
        options.api = false;
        options.update_url.clear();
        options.config = config;
        options.deck_link.port = sims.front()->port();
        const auto constructed = Clock::now();
        auto app = std::make_unique<SpoolwiseApp>(window.get(), options);
        std::optional<Clock::time_point> shown;
        std::optional<Clock::time_point> online;
        QTimer watch;
        watch.setInterval(1);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            if (!shown && window->centralWidget() && window->centralWidget()->objectName() == "central")
                shown = now;
            if (!online && app->grid && static_cast<int>(app->grid->deck_panels.size()) == decks) {
                const bool all = std::all_of(app->grid->deck_panels.begin(), app->grid->deck_panels.end(),
                                             [](const auto& entry) {
                                                 const DeckController& c = entry.second->controller();
                                                 return c.online() && !c.clips().empty();
                                             });
                if (all)
                    online = now;
            }
            if ((shown && online) || now - constructed > std::chrono::seconds(30))
                QApplication::quit();
        });
        watch.start();
        QApplication::exec();
        watch.stop();
        if (!shown || !online) {
            std::fprintf(stderr, "run %d: %s\n", run + 1, shown ? "not every deck came online" : "window never shown");
            return 1;
        }
        shown_ms.push_back(ms_between(constructed, *shown));
        online_ms.push_back(ms_between(constructed, *online));
        online_before_shown_ms.push_back(ms_between(*online, *shown));
        if (run == 0) {
            first_shown_from_main = ms_between(main_started, *shown);
            first_online_from_main = ms_between(main_started, *online);
        }
        app.reset();
        window.reset();
    }
    for (auto& sim : sims)
        sim->stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);

    double load = 0;
    if (::getloadavg(&load, 1) != 1)
        load = -1;
    std::printf("%d %sdecks, %d runs (load average %.2f)\n", decks, strict ? "strict " : "", runs, load);
    std::printf("  first run from main(): window shown %.0f ms, every deck online %.0f ms\n", first_shown_from_main,
                first_online_from_main);
    auto print = [](const char* name, std::vector<double> ms) {
        std::sort(ms.begin(), ms.end());
        std::printf("  %-40s min %8.1f  median %8.1f  max %8.1f ms\n", name, ms.front(), ms[ms.size() / 2],
                    ms.back());
    };
    print("start -> window shown", shown_ms);
    print("start -> every deck online and listed", online_ms);
    print("every deck online before the window shown", online_before_shown_ms);
    return 0;
}
