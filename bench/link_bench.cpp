// How fast the program notices a deck that went away and takes it back: the real main window
// (offscreen) on simulated decks, with the product's deck timeouts.
//
//   link_bench [--runs N]
//
// Figures, each over N runs (5 by default), from the moment the deck changes to the moment
// the panel shows it:
//   hang -> offline      the deck stops answering but keeps its connection
//   close -> offline     the deck closes its connection
//   answer -> online     the deck takes connections again, to its clips listed: soon after
//                        the loss, and once the retries have backed off to their 5 s cap
//   start, 3 hung decks  window shown to the fourth, healthy deck online with its clips
// Exits 1 if a deck never comes online, 4 if the run overstays its time.
#include "DeckSimulator.h"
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
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Runs the event loop until pred holds; the seconds it took, or a negative number when
// the time ran out.
double wait_for(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    const auto start = Clock::now();
    while (!pred()) {
        if (Clock::now() - start > limit)
            return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void pause_for(std::chrono::milliseconds span)
{
    const auto until = Clock::now() + span;
    wait_for([&] { return Clock::now() >= until; }, span + std::chrono::seconds(1));
}

struct Figures {
    std::vector<double> seconds;
    void add(double s)
    {
        if (s < 0) {
            std::fprintf(stderr, "link_bench: a deck never came to the expected state\n");
            std::exit(1);
        }
        seconds.push_back(s);
    }
    void print(const char* what) const
    {
        auto sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        double sum = 0;
        for (double s : sorted)
            sum += s;
        std::printf("%-34s median %.2f s   max %.2f s   (%zu runs)\n", what, sorted[sorted.size() / 2], sorted.back(),
                    sorted.size());
    }
};

std::unique_ptr<DeckSimulator> make_sim(const std::filesystem::path& dir, const std::string& address,
                                        std::uint16_t port)
{
    const auto media = dir / ("media-" + address);
    DeckSimulator::make_sample_media(media, 1, {{"Opening Titles.mov", "01:00:00:00"}, {"Sponsor Spot.mp4"}});
    DeckSimOptions options;
    options.address = address;
    options.port = port;
    options.media_root = media;
    auto sim = std::make_unique<DeckSimulator>(options);
    sim->start();
    return sim;
}

std::unique_ptr<SpoolwiseApp> make_app(QMainWindow& window, const std::vector<std::string>& ips, std::uint16_t port)
{
    Config config;
    config.num_decks = static_cast<int>(ips.size());
    config.deck_ips = ips;
    AppOptions options;
    options.splash = false;
    options.api = false;
    options.update_url.clear();
    options.config = config;
    options.deck_link.port = port;
    return std::make_unique<SpoolwiseApp>(&window, options);
}

bool shown_ready(const DeckController& c)
{
    return c.online() && !c.filtered_clips().empty() && c.selected_clip_index().has_value();
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
    }
    const auto dir = std::filesystem::temp_directory_path() / ("spoolwise-link-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("HOME", dir.c_str(), 1);
    set_log_file_path(dir / ".spoolwise_errors.log");
    std::thread([dir, runs] {
        std::this_thread::sleep_for(std::chrono::seconds(120 + 30 * runs));
        std::fprintf(stderr, "link_bench: still running, giving up\n");
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        std::_Exit(4);
    }).detach();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);

    Figures hang, close, soon, capped, start;
    {
        auto sim = make_sim(dir, "127.0.5.1", 0);
        QMainWindow window;
        auto app = make_app(window, {"127.0.5.1"}, sim->port());
        window.show();
        DeckController& c = app->grid->deck_panels.at(QStringLiteral("Deck 1"))->controller();
        if (wait_for([&] { return shown_ready(c); }) < 0)
            return 1;
        for (int run = 0; run < runs; ++run) {
            sim->set_hung(true);
            hang.add(wait_for([&] { return !c.online(); }));
            sim->set_hung(false);
            wait_for([&] { return shown_ready(c); });

            sim->drop_all_connections();
            close.add(wait_for([&] { return !c.online(); }));
            wait_for([&] { return shown_ready(c); });

            // Back a moment after it went: within the first retries.
            sim->refuse_connections_for(std::chrono::hours(1));
            sim->drop_all_connections();
            wait_for([&] { return !c.online(); });
            pause_for(std::chrono::milliseconds(1200));
            sim->refuse_connections_for(std::chrono::milliseconds(0));
            soon.add(wait_for([&] { return shown_ready(c); }));

            // Back after a long outage, at a point of the 5 s cycle that moves from run to run.
            sim->refuse_connections_for(std::chrono::hours(1));
            sim->drop_all_connections();
            wait_for([&] { return !c.online() && c.link().attempt() >= 6; });
            pause_for(std::chrono::milliseconds(1000 * run % 5000 + 300));
            sim->refuse_connections_for(std::chrono::milliseconds(0));
            capped.add(wait_for([&] { return shown_ready(c); }));
        }
        app.reset();
    }
    {
        std::vector<std::unique_ptr<DeckSimulator>> sims;
        sims.push_back(make_sim(dir, "127.0.5.11", 0));
        const auto port = sims.front()->port();
        for (const char* address : {"127.0.5.12", "127.0.5.13", "127.0.5.14"})
            sims.push_back(make_sim(dir, address, port));
        for (int i = 0; i < 3; ++i)
            sims[static_cast<size_t>(i)]->set_hung(true);
        for (int run = 0; run < runs; ++run) {
            QMainWindow window;
            const auto begun = Clock::now();
            auto app = make_app(window, {"127.0.5.11", "127.0.5.12", "127.0.5.13", "127.0.5.14"}, port);
            window.show();
            DeckController& healthy = app->grid->deck_panels.at(QStringLiteral("Deck 4"))->controller();
            if (wait_for([&] { return shown_ready(healthy); }) < 0)
                return 1;
            start.add(std::chrono::duration<double>(Clock::now() - begun).count());
            app.reset();
        }
        for (auto& sim : sims)
            sim->set_hung(false);
    }
    hang.print("hang -> offline");
    close.print("close -> offline");
    soon.print("answer -> online, soon after");
    capped.print("answer -> online, at the 5 s cap");
    start.print("start, 3 hung decks -> 4th online");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
