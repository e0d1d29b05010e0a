// How long the UI event loop is held up while Plays arrive: simulated decks, the real main
// window (offscreen), and a client thread pressing /play?deck=N on the HTTP control API over
// loopback, cycling through the decks so every Play finds its deck playing and cues a clip
// afresh. A 1 ms timer on the UI thread notes how late each of its ticks comes; that lateness
// is time the loop could not run anything, a button press or a repaint included.
//
//   ui_stall_bench [--plays N] [--decks D] [--interval-ms MS] [--json]
//
// Plays are sent at a fixed pace (one every MS, 250 by default), as a button panel would,
// not as fast as the API takes them: a flood would only measure the queue. Only the HTTP API
// and /status are used to drive and to watch the application, so the figure stays comparable
// whatever the deck panel looks like inside.
//
// Figures, over the time from the first Play sent to half a second after the UI thread has
// run the last one:
//   longest stall  the latest tick, less its 1 ms interval
//   p99 wait       the wait an event arriving at a random moment has before the loop runs,
//                  99th percentile; weighted by time, so it does not hinge on how many short
//                  ticks happen to surround the long ones
//   stalls > 50 ms how many ticks came that late
//   blocked        the share of the time spent in stalls of over 5 ms; shorter lateness is
//                  the timer's own slack, a fraction of a millisecond a tick, which would
//                  otherwise add up to a quarter of an idle run on a busy machine
//   UI thread CPU  what the UI thread ran meanwhile; held-up time beyond it was spent
//                  waiting (a sleep, a lock) or not being scheduled
// The load average at the start is printed too: on a busy machine the ticks come late
// for want of a core as well.
// Exits 1 if the decks never come online, 2 if the API does not start, 3 if Plays went
// unanswered or never reached a deck, 4 if the whole run overstays its time.
#include "DeckSimulator.h"
#include "LoopbackGet.h"
#include "StallProbe.h"
#include "ui/shell/SpoolwiseApp.h"
#include "api/SpoolwiseAPIServer.h"
#include "core/ErrorLog.h"

#include <QApplication>
#include <QMainWindow>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

// One GET on loopback with HTTP/1.0: the status code and the body, or status 0 if no answer
// came within five seconds.
struct Answer {
    int status = 0;
    std::string body;
};

Answer http_get(std::uint16_t port, const std::string& target)
{
    Answer out;
    const std::string raw = loopback_get(port, target);
    // "HTTP/1.x NNN ..." then headers, a blank line and the body.
    if (raw.size() >= 12 && raw.compare(0, 5, "HTTP/") == 0)
        out.status = std::atoi(raw.c_str() + raw.find(' ') + 1);
    const size_t body = raw.find("\r\n\r\n");
    if (body != std::string::npos)
        out.body = raw.substr(body + 4);
    return out;
}

// Every deck in a /status answer connected and with a clip selected.
bool all_ready(const std::string& status, int decks)
{
    for (int n = 1; n <= decks; ++n) {
        const std::string key = "\"Deck " + std::to_string(n) + "\": {";
        const size_t at = status.find(key);
        if (at == std::string::npos)
            return false;
        const std::string member = status.substr(at, status.find('}', at) - at);
        if (member.find("\"connected\": true") == std::string::npos
            || member.find("\"clip\": null") != std::string::npos || member.find("\"clip\":") == std::string::npos)
            return false;
    }
    return true;
}

// Runs fn on the UI thread and waits for it: queued behind whatever was posted before.
void on_ui_thread(QObject* context, const std::function<void()>& fn)
{
    QMetaObject::invokeMethod(context, fn, Qt::BlockingQueuedConnection);
}

long plays_received(const std::vector<std::unique_ptr<DeckSimulator>>& sims)
{
    long n = 0;
    for (const auto& sim : sims)
        for (const auto& line : sim->received())
            n += line.text.starts_with("play:") ? 1 : 0;
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    int plays = 100;
    int deck_count = 4;
    int interval_ms = 250;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        if (std::strcmp(argv[i], "--json") == 0)
            json = true;
        else if (has_value && std::strcmp(argv[i], "--plays") == 0)
            plays = std::clamp(std::atoi(argv[++i]), 1, 100000);
        else if (has_value && std::strcmp(argv[i], "--decks") == 0)
            deck_count = std::clamp(std::atoi(argv[++i]), 1, MAX_DECKS);
        else if (has_value && std::strcmp(argv[i], "--interval-ms") == 0)
            interval_ms = std::clamp(std::atoi(argv[++i]), 1, 60000);
        else {
            std::fprintf(stderr, "usage: %s [--plays N] [--decks D] [--interval-ms MS] [--json]\n", argv[0]);
            return 64;
        }
    }
    constexpr int READY_TIMEOUT_S = 30;
    constexpr int SETTLE_MS = 1000;
    constexpr int TAIL_MS = 500;

    // The application's error log and settings go to a scratch home, removed at the end.
    const auto dir = std::filesystem::temp_directory_path() / ("spoolwise-ui-stall-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("HOME", dir.c_str(), 1);
    set_log_file_path(dir / ".spoolwise_errors.log");

    // A UI thread that never comes back must not hang the run: the deadline ends it.
    const auto budget = std::chrono::seconds(READY_TIMEOUT_S + 60)
        + std::chrono::milliseconds(static_cast<long long>(plays) * interval_ms) * 2;
    std::thread([budget, dir] {
        std::this_thread::sleep_for(budget);
        std::fprintf(stderr, "ui_stall_bench: still running after %lld s, giving up\n",
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(budget).count()));
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        std::_Exit(4);
    }).detach();

    // The application announces itself on stdout; that goes to stderr, so that stdout holds
    // the figures alone (one JSON object with --json).
    std::FILE* report = ::fdopen(::dup(STDOUT_FILENO), "w");
    if (!report)
        return 2;
    std::fflush(stdout);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);

    // The application reaches every deck on one port, so each deck has its own loopback
    // address; the first takes a free port and the others share it.
    std::vector<std::unique_ptr<DeckSimulator>> sims;
    Config config;
    config.num_decks = deck_count;
    config.api_bind = "127.0.0.1";
    std::uint16_t deck_port = 0;
    try {
        for (int i = 1; i <= deck_count; ++i) {
            const std::string address = "127.0.4." + std::to_string(i);
            const auto media = dir / ("media-" + std::to_string(i));
            // Long clips: no deck stops by itself during the run.
            DeckSimulator::make_sample_media(media, 2,
                                             {{"Opening Titles.mov", "01:00:00:00"},
                                              {"Studio Wide.mov", "00:45:00:00"},
                                              {"Sponsor Spot.mp4", "00:30:00:00"}});
            DeckSimOptions options;
            options.address = address;
            options.port = deck_port;
            options.media_root = media;
            sims.push_back(std::make_unique<DeckSimulator>(options));
            sims.back()->start();
            deck_port = sims.front()->port();
            config.deck_ips.push_back(address);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ui_stall_bench: simulated deck did not start: %s\n", e.what());
        return 1;
    }

    auto window = std::make_unique<QMainWindow>();
    AppOptions options;
    options.splash = false;
    options.update_url.clear();
    options.config = config;
    options.api = true;
    options.api_port = 0;
    options.deck_link.port = deck_port;
    auto app = std::make_unique<SpoolwiseApp>(window.get(), options);
    if (!app->_api || !app->_api->bound()) {
        std::fprintf(stderr, "ui_stall_bench: API server did not start\n");
        return 2;
    }
    const std::uint16_t api_port = app->_api->port();

    StallProbe probe;
    std::atomic<int> outcome{0};
    long acknowledged = 0;
    long received = 0;
    double run_s = 0;
    double ready_s = 0;
    double load = 0;

    // The client: waits for the decks through /status, then presses Play at a fixed pace.
    std::thread client([&] {
        const auto t0 = Clock::now();
        bool ready = false;
        while (!ready && Clock::now() - t0 < std::chrono::seconds(READY_TIMEOUT_S)) {
            const Answer a = http_get(api_port, "/status");
            ready = a.status == 200 && all_ready(a.body, deck_count);
            if (!ready)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ready_s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!ready) {
            outcome = 1;
            QMetaObject::invokeMethod(
                &qapp, [] { QApplication::quit(); }, Qt::QueuedConnection);
            return;
        }
        // The clip lists' own timers (selection, start-up queries) play out before measuring.
        std::this_thread::sleep_for(std::chrono::milliseconds(SETTLE_MS));
        for (auto& sim : sims)
            sim->clear_received();
        if (::getloadavg(&load, 1) != 1)
            load = -1;

        const auto window_ticks = static_cast<std::size_t>(plays) * static_cast<std::size_t>(interval_ms) + 10000;
        on_ui_thread(&qapp, [&] { probe.start(window_ticks); });
        const auto start = Clock::now();
        for (int i = 0; i < plays; ++i) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(static_cast<long long>(i) * interval_ms));
            const std::string deck = std::to_string(i % deck_count + 1);
            const Answer a = http_get(api_port, "/play?deck=" + deck);
            acknowledged += a.status == 200 && a.body == "Playing deck " + deck ? 1 : 0;
        }
        // Answers come before the UI thread acts: this waits until it has run every Play.
        on_ui_thread(&qapp, [] {});
        run_s = std::chrono::duration<double>(Clock::now() - start).count();
        // Repaints and deck notifications that follow the last Play belong to it.
        std::this_thread::sleep_for(std::chrono::milliseconds(TAIL_MS));
        on_ui_thread(&qapp, [&] { probe.stop(); });

        const auto until = Clock::now() + std::chrono::seconds(5);
        while ((received = plays_received(sims)) < plays && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (acknowledged < plays || received < plays)
            outcome = 3;
        QMetaObject::invokeMethod(
            &qapp, [] { QApplication::quit(); }, Qt::QueuedConnection);
    });

    QApplication::exec();
    client.join();

    app.reset();
    window.reset();
    for (auto& sim : sims)
        sim->stop();
    sims.clear();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);

    if (outcome == 1) {
        std::fprintf(stderr, "ui_stall_bench: the %d decks were not all online with clips listed within %d s\n",
                     deck_count, READY_TIMEOUT_S);
        return 1;
    }
    const StallFigures f = stall_figures(probe.late_ns(), probe.window_ns());
    const double ui_cpu_s = static_cast<double>(probe.cpu_ns()) / 1e9;
    if (json) {
        std::fprintf(
            report,
            "{\"plays\": %d, \"decks\": %d, \"interval_ms\": %d, \"longest_stall_ms\": %.1f, "
            "\"p99_wait_ms\": %.1f, \"stalls_over_50ms\": %ld, \"blocked_share_over_5ms\": %.3f, \"run_s\": %.2f, "
            "\"plays_acknowledged\": %ld, \"plays_at_decks\": %ld, \"probe_ticks\": %ld, \"ui_cpu_s\": %.2f, "
            "\"load_average\": %.2f, \"ready_s\": %.2f}\n",
            plays, deck_count, interval_ms, f.longest_ms, f.p99_wait_ms, f.over_50ms, f.blocked_share, run_s,
            acknowledged, received, f.ticks, ui_cpu_s, load, ready_s);
    } else {
        std::fprintf(report,
                     "UI event loop during %d Plays on %d decks, one every %d ms (decks ready after %.1f s, load "
                     "average %.2f)\n",
                     plays, deck_count, interval_ms, ready_s, load);
        std::fprintf(report, "  %-26s %10.1f ms\n", "longest stall", f.longest_ms);
        std::fprintf(report, "  %-26s %10.1f ms\n", "p99 wait (time-weighted)", f.p99_wait_ms);
        std::fprintf(report, "  %-26s %10ld\n", "stalls > 50 ms", f.over_50ms);
        std::fprintf(report, "  %-26s %10.1f %%\n", "blocked (stalls > 5 ms)", f.blocked_share * 100);
        std::fprintf(report, "  %-26s %10.2f s\n", "UI thread CPU", ui_cpu_s);
        std::fprintf(report, "  %-26s %10.2f s\n", "run time", run_s);
        std::fprintf(report, "  %-26s %6ld / %d\n", "plays acknowledged", acknowledged, plays);
        std::fprintf(report, "  %-26s %6ld / %d\n", "plays reaching the decks", received, plays);
        std::fprintf(report, "  %-26s %10ld\n", "probe ticks (1 ms timer)", f.ticks);
    }
    std::fflush(report);
    if (outcome == 3)
        std::fprintf(stderr, "ui_stall_bench: not every Play was answered and reached its deck\n");
    return outcome.load();
}
