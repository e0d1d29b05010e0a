// The application under the load of the HTTP control API: sixteen simulated decks
// connected and playing, their panels ticking, the API on a free port. It prints the port
// and serves until the time is up or a piped stdin closes; scripts/bench-api.sh drives the
// load. At the end it prints how long the UI event loop was held up at worst meanwhile.
//
//   api_bench [--seconds N] [--decks N] [--save-answer FILE] [--log-file PATH] [--stopped]
// --stopped leaves the decks connected but standing: the program then idles at a fraction
// of the CPU, so the cost of a request stands out from it (scripts/bench-api.sh's CPU figures).
// --log-file sends the error log (an entry per request) elsewhere, e.g. /dev/null to see
// what writing it costs.
// --save-answer writes the raw bytes of one /status answer, for the reference servers.
// Each line read from a piped stdin ends a phase: the program answers on stdout with
// "phase LINE: ..." and the longest event-loop gap since the previous line. Being read by
// the event loop, the line is only seen once the UI thread has worked off what was queued
// before it, so the time to that answer tells how far behind the UI thread was.
#include "ui/shell/DeckGrid.h"
#include "ui/deck/DeckPanel.h"
#include "DeckSimulator.h"
#include "LoopbackGet.h"
#include "core/ErrorLog.h"
#include "api/SpoolwiseAPIServer.h"
#include "ui/shell/SpoolwiseApp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <csignal>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Counts and times the calls the API posts to the application's UI thread: the status
// snapshots and the actions.
class CountingApp : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (receiver != watched || event->type() != QEvent::MetaCall)
            return QApplication::notify(receiver, event);
        const auto t = Clock::now();
        const bool r = QApplication::notify(receiver, event);
        ui_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t).count();
        ++calls;
        return r;
    }
    QObject* watched = nullptr;
    std::atomic<long> calls{0};
    std::atomic<long long> ui_ns{0};
};

bool stdin_is_pipe()
{
    struct stat st { };
    return ::fstat(0, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

// Runs the event loop until pred holds or the time is up.
template <typename Pred>
bool pump_until(Pred pred, int timeout_ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeout_ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = 300;
    int deck_count = 16;
    std::string save_answer;
    std::string log_file;
    bool stopped = false;
    for (int i = 1; i < argc; ++i)
        stopped = stopped || std::strcmp(argv[i], "--stopped") == 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::clamp(std::atoi(argv[i + 1]), 1, 3600);
        else if (std::strcmp(argv[i], "--decks") == 0)
            deck_count = std::clamp(std::atoi(argv[i + 1]), 1, MAX_DECKS);
        else if (std::strcmp(argv[i], "--save-answer") == 0)
            save_answer = argv[i + 1];
        else if (std::strcmp(argv[i], "--log-file") == 0)
            log_file = argv[i + 1];
    }

    // Everything the application writes (error log with one entry per request, settings)
    // goes to a scratch home, removed at the end.
    auto dir = std::filesystem::temp_directory_path() / ("spoolwise-api-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("HOME", dir.c_str(), 1);
    set_log_file_path(log_file.empty() ? dir / ".spoolwise_errors.log" : std::filesystem::path(log_file));

    // SIGTERM goes to one thread that reports and ends the program: the UI thread may be
    // too far behind to see a closed stdin in any useful time.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);

    qputenv("QT_QPA_PLATFORM", "offscreen");
    CountingApp qapp(argc, argv);

    // The application reaches every deck on one port, so each deck gets its own loopback
    // address; the first takes a free port and the others share it.
    std::vector<std::unique_ptr<DeckSimulator>> sims;
    Config config;
    config.num_decks = deck_count;
    std::uint16_t deck_port = 0;
    for (int i = 1; i <= deck_count; ++i) {
        const std::string address = "127.0.1." + std::to_string(i);
        const auto media = dir / ("media-" + std::to_string(i));
        // Long clips: playback keeps running for the whole measurement.
        DeckSimulator::make_sample_media(media, 2,
                                         {{"Opening Titles.mov", "01:00:00:00"},
                                          {"Studio Wide.mov", "00:45:00:00"},
                                          {"Sponsor Spot.mp4", "00:00:30:00"}});
        DeckSimOptions options;
        options.address = address;
        options.port = deck_port;
        options.media_root = media;
        sims.push_back(std::make_unique<DeckSimulator>(options));
        sims.back()->start();
        deck_port = sims.front()->port();
        config.deck_ips.push_back(address);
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
        std::printf("API server did not start\n");
        return 1;
    }

    // Connected, clips listed, and playing: the panels then redraw their running time.
    const bool ready = pump_until(
        [&] {
            for (const auto& [name, panel] : app->grid->deck_panels)
                if (!panel->controller().deck()->connected || !panel->controller().selected_clip_index()
                    || panel->controller().suppress_select())
                    return false;
            return true;
        },
        20000);
    for (const auto& [name, panel] : app->grid->deck_panels)
        if (!stopped && panel->controller().deck()->connected && panel->controller().selected_clip_index())
            panel->controller().do_play();
    pump_until([&] { return false; }, 500);
    int playing = 0;
    for (const auto& [name, panel] : app->grid->deck_panels)
        playing += panel->controller().play_start_time().has_value() ? 1 : 0;
    std::printf("decks %d, all connected %s, playing %d\n", deck_count, ready ? "yes" : "NO", playing);
    std::fflush(stdout);

    // The UI thread's share of one /stop, called directly: the panel's stop and its views.
    {
        DeckPanel* first = app->grid->panel(app->grid->deck_names.front());
        constexpr int N = 10;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < N; ++i)
            first->controller().stop();
        const double stop_ms = static_cast<double>(t.nsecsElapsed()) / 1e6 / N;
        first->controller().do_play();
        pump_until([&] { return false; }, 300);
        std::printf("UI thread per /stop action: %.3f ms\n", stop_ms);
    }

    qapp.watched = app.get();
    std::thread([&qapp, term, dir] {
        int sig = 0;
        if (sigwait(&term, &sig) != 0)
            return;
        std::printf("terminated: the UI thread had run %ld API calls, %.0f ms in them\n", qapp.calls.load(),
                    static_cast<double>(qapp.ui_ns.load()) / 1e6);
        std::fflush(stdout);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        std::_Exit(0);
    }).detach();

    const std::uint16_t port = app->_api->port();
    if (!save_answer.empty()) {
        std::atomic<bool> done{false};
        std::string answer;
        std::thread fetch([&] {
            answer = loopback_get(port, "/status");
            done = true;
        });
        pump_until([&] { return done.load(); }, 10000);
        fetch.join();
        std::ofstream(save_answer, std::ios::binary) << answer;
        std::printf("saved /status answer, %zu bytes\n", answer.size());
    }
    std::printf("port %d\n", port);
    std::fflush(stdout);

    // The longest the UI thread went without running a 5 ms timer, after the warm-up.
    QElapsedTimer since_tick;
    qint64 longest_ns = 0;
    qint64 phase_longest_ns = 0;
    long ticks = 0;
    QTimer monitor;
    monitor.setTimerType(Qt::PreciseTimer);
    monitor.setInterval(5);
    QObject::connect(&monitor, &QTimer::timeout, [&] {
        if (since_tick.isValid()) {
            longest_ns = std::max(longest_ns, since_tick.nsecsElapsed());
            phase_longest_ns = std::max(phase_longest_ns, since_tick.nsecsElapsed());
        }
        since_tick.restart();
        ++ticks;
    });
    monitor.start();

    QTimer::singleShot(seconds * 1000, &qapp, &QApplication::quit);
    std::unique_ptr<QSocketNotifier> input;
    std::string pending;
    long phase_calls = 0;
    long long phase_ui_ns = 0;
    if (stdin_is_pipe()) {
        input = std::make_unique<QSocketNotifier>(0, QSocketNotifier::Read);
        QObject::connect(input.get(), &QSocketNotifier::activated, [&] {
            char buf[1024];
            const ssize_t n = ::read(0, buf, sizeof buf);
            if (n <= 0) {
                input->setEnabled(false);
                QApplication::quit();
                return;
            }
            pending.append(buf, static_cast<size_t>(n));
            for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, eol);
                pending.erase(0, eol + 1);
                const qint64 gap = std::max(phase_longest_ns, since_tick.isValid() ? since_tick.nsecsElapsed() : 0);
                std::printf("phase %s: longest event-loop gap %.1f ms, API calls run on the UI thread %ld (%.0f ms), "
                            "%ld in all\n",
                            line.c_str(), static_cast<double>(gap) / 1e6, qapp.calls.load() - phase_calls,
                            static_cast<double>(qapp.ui_ns.load() - phase_ui_ns) / 1e6, qapp.calls.load());
                phase_calls = qapp.calls.load();
                phase_ui_ns = qapp.ui_ns.load();
                std::fflush(stdout);
                phase_longest_ns = 0;
            }
        });
    }
    QApplication::exec();
    monitor.stop();

    std::error_code ec;
    const auto log_size = std::filesystem::file_size(dir / ".spoolwise_errors.log", ec);
    std::printf("event loop: %ld ticks of 5 ms, longest gap %.1f ms; error log grew to %.1f MB\n", ticks,
                static_cast<double>(longest_ns) / 1e6, ec ? 0.0 : static_cast<double>(log_size) / 1e6);
    std::fflush(stdout);

    app.reset();
    window.reset();
    for (auto& sim : sims)
        sim->stop();
    sims.clear();
    std::filesystem::remove_all(dir, ec);
    return 0;
}
