// What a deck's reports cost the rest of the application: the real window (offscreen) and
// HTTP control API, simulated decks, and /stop presses timed from the request to the moment
// the deck's network stack took the "stop" line in (the kernel's arrival stamp).
//
//   report_flood_bench --scenario transport-flood [--rate N] [--seconds S] [--stops N]
//   report_flood_bench --scenario timecode-load [--decks D] [--stops N] [--interval-ms MS]
//                      [--quiet-seconds S]
//
// transport-flood: deck 1 is the simulator program in a process of its own, its front-panel
// Play and Stop pressed in turn N times a second (10,000 by default) through its control
// input for S seconds (10 by default), so that it tells the application "508 transport
// info" with "status: play" and "status: stopped" in turn, each press a block of its own.
// Deck 2 is an ordinary simulated deck, played again after each Stop. Measured: the UI
// thread's longest stall (a 1 ms timer's worst lateness), the process's resident memory
// from the flood's start to its end and at its peak, and /stop?deck=2 -> "stop" at deck 2
// for N presses (300 by default) spread evenly over the flood. The flooding deck runs in
// its own process so that its work and memory are not counted as the application's.
//
// timecode-load: D decks (16 by default) at 1080p50, each playing and telling a display
// timecode every 20 ms, 50 blocks a second. First a quiet stretch of S seconds (10 by
// default) with no presses, then N /stop presses (500 by default) one every MS (100 by
// default), going round the decks, each deck played again at once after its Stop. Measured:
// /stop -> "stop" at the deck, and the application's CPU use in both stretches. The decks
// run in this process on threads named apart from the application's; their CPU time and
// this program's own are taken out of the process's.
//
// The line goes to the deck from the HTTP thread, ahead of the window; when the window took
// the Stop up after the request is shown beside it, and the UI thread's schedule over it is
// read: what it ran, and how long it was ready to run but waited for a core. The load average at the start is printed: on a busy machine a press
// also waits for a core.
// Exits 1 if the decks do not come online, 2 if the API or a deck does not start, 3 if a
// Stop went unanswered or never reached its deck, 4 if the run overstays its time,
// 64 for a usage error.
#include "ChildProcess.h"
#include "DeckSimulator.h"
#include "LoopbackGet.h"
#include "ProcessStats.h"
#include "StallProbe.h"
#include "api/SpoolwiseAPIServer.h"
#include "core/ErrorLog.h"
#include "ui/deck/DeckController.h"
#include "ui/deck/DeckPanel.h"
#include "ui/shell/DeckGrid.h"
#include "ui/shell/SpoolwiseApp.h"

#include <QApplication>
#include <QMainWindow>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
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
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Threads of the simulated decks and of this program's own driving; the rest is the
// application's.
constexpr const char* DECK_THREADS = "sim-decks";
constexpr const char* BENCH_THREADS = "bench-driver";
constexpr const char* APP_THREADS = "spoolwise";

void name_this_thread(const char* name)
{
    ::pthread_setname_np(::pthread_self(), name);
}

void on_ui_thread(QObject* context, const std::function<void()>& fn)
{
    QMetaObject::invokeMethod(context, fn, Qt::BlockingQueuedConnection);
}

void quit_app(QObject* context)
{
    QMetaObject::invokeMethod(
        context, [] { QApplication::quit(); }, Qt::QueuedConnection);
}

// Every deck of a /status answer online.
bool all_connected(std::uint16_t api_port, int decks)
{
    const std::string status = loopback_get(api_port, "/status");
    if (status.rfind("HTTP/1.1 200", 0) != 0 && status.rfind("HTTP/1.0 200", 0) != 0)
        return false;
    for (int n = 1; n <= decks; ++n) {
        const size_t at = status.find("\"Deck " + std::to_string(n) + "\": {");
        if (at == std::string::npos)
            return false;
        const std::string member = status.substr(at, status.find('}', at) - at);
        if (member.find("\"connected\": true") == std::string::npos)
            return false;
    }
    return true;
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds within, std::chrono::microseconds step)
{
    const auto until = Clock::now() + within;
    while (!done()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

// When each deck's window controller last took up a Stop, as nanoseconds of the steady
// clock.
class StopTaken {
public:
    StopTaken(SpoolwiseApp& app, int decks) : _at(static_cast<size_t>(decks))
    {
        for (int n = 1; n <= decks; ++n) {
            DeckPanel* panel = app.grid->panel(QStringLiteral("Deck %1").arg(n));
            if (!panel)
                continue;
            auto* at = &_at[static_cast<size_t>(n - 1)];
            QObject::connect(&panel->controller(), &DeckController::stop_pressed,
                             [at] { *at = Clock::now().time_since_epoch().count(); });
        }
    }

    Clock::time_point at(int deck) const
    {
        return Clock::time_point(Clock::duration(_at.at(static_cast<size_t>(deck - 1)).load()));
    }

private:
    std::vector<std::atomic<Clock::rep>> _at;
};

struct StopTime {
    double total_ms = 0; // request sent -> the deck's network stack took "stop" in
    double window_ms = 0; // request sent -> the window's controller took the Stop up
    // What the UI thread did meanwhile: ran, or was ready to run and waited for a core.
    double ui_running_ms = 0;
    double ui_waiting_ms = 0;
    // The application's other thread that waited longest for a core meanwhile.
    double other_waiting_ms = 0;
};

bool app_thread(const std::string& name)
{
    return name != DECK_THREADS && name != BENCH_THREADS;
}

// What the application's threads did between two readings of their schedules.
void add_schedules(StopTime& t, const std::map<int, NamedThread>& before, const std::map<int, NamedThread>& after)
{
    const int ui = static_cast<int>(::getpid()); // this program's main thread is the UI thread
    for (const auto& [tid, now] : after) {
        const auto was = before.find(tid);
        if (was == before.end() || !app_thread(now.name))
            continue;
        const double ran = (now.schedule.running_seconds - was->second.schedule.running_seconds) * 1e3;
        const double waited = (now.schedule.waiting_seconds - was->second.schedule.waiting_seconds) * 1e3;
        if (tid == ui) {
            t.ui_running_ms = ran;
            t.ui_waiting_ms = waited;
        } else {
            t.other_waiting_ms = std::max(t.other_waiting_ms, waited);
        }
    }
}

// /stop?deck=N and the time until the deck's network stack took in a "stop" line; nothing
// if the API did not say it stopped the deck, or no line came or the window did not take the
// Stop up within three seconds.
std::optional<StopTime> timed_stop(std::uint16_t api_port, DeckSimulator& sim, int deck, const StopTaken& taken)
{
    sim.clear_received();
    const auto schedules = thread_schedules();
    const auto t0 = Clock::now();
    const std::string answer = loopback_get(api_port, "/stop?deck=" + std::to_string(deck));
    if (answer.find("Stopped deck " + std::to_string(deck)) == std::string::npos)
        return std::nullopt;
    std::optional<Clock::time_point> at;
    wait_for(
        [&] {
            for (const auto& line : sim.received())
                if (!at && line.text == "stop" && line.arrived >= t0)
                    at = line.arrived;
            return at.has_value() && taken.at(deck) >= t0;
        },
        3s, 100us);
    if (!at || taken.at(deck) < t0)
        return std::nullopt;
    const auto window = taken.at(deck);
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    StopTime t{ms(*at - t0), ms(window - t0)};
    add_schedules(t, schedules, thread_schedules());
    return t;
}

struct Series {
    double p50 = 0;
    double p99 = 0;
    double max = 0;
    std::size_t count = 0;
};

Series series_of(std::vector<double> ms)
{
    Series s;
    s.count = ms.size();
    if (ms.empty())
        return s;
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) {
        return ms[std::min(ms.size() - 1, static_cast<size_t>(q * static_cast<double>(ms.size())))];
    };
    s.p50 = at(0.5);
    s.p99 = at(0.99);
    s.max = ms.back();
    return s;
}

// One line for each part of the Stops' time.
void print_stops(std::FILE* out, const char* label, const std::vector<StopTime>& stops, int asked, const char* goal)
{
    std::vector<double> total, window;
    for (const auto& t : stops) {
        total.push_back(t.total_ms);
        window.push_back(t.window_ms);
    }
    const Series s = series_of(total);
    std::fprintf(out, "  %-34s %5zu/%d  p50 %6.2f  p99 %6.2f  max %6.2f ms   (%s)\n", label, s.count, asked, s.p50,
                 s.p99, s.max, goal);
    const Series w = series_of(window);
    std::fprintf(out, "  %-34s            p50 %6.2f  p99 %6.2f  max %6.2f ms\n", "  the window took it up", w.p50,
                 w.p99, w.max);
    std::vector<double> ran, waited;
    for (const auto& t : stops) {
        ran.push_back(t.ui_running_ms);
        waited.push_back(t.ui_waiting_ms);
    }
    const Series r = series_of(ran);
    const Series q = series_of(waited);
    std::fprintf(out, "  %-34s ran p50 %.2f p99 %.2f, waited for a core p50 %.2f p99 %.2f ms\n",
                 "  UI thread during a Stop", r.p50, r.p99, q.p50, q.p99);
    std::vector<StopTime> slowest = stops;
    std::sort(slowest.begin(), slowest.end(), [](auto& a, auto& b) { return a.total_ms > b.total_ms; });
    slowest.resize(std::min<size_t>(slowest.size(), 5));
    std::fprintf(out, "  %-34s", "  slowest: to deck (window)");
    for (const auto& t : slowest)
        std::fprintf(out, "  %.1f (%.1f)", t.total_ms, t.window_ms);
    std::fprintf(out, " ms\n  %-34s", "  UI thread ran/waited, other most");
    for (const auto& t : slowest)
        std::fprintf(out, "  %.1f/%.1f,%.1f", t.ui_running_ms, t.ui_waiting_ms, t.other_waiting_ms);
    std::fprintf(out, " ms\n");
}

// CPU seconds the application used: the process's, less what the threads of the decks
// and of this program used, counted from construction to seconds().
class AppCpu {
public:
    AppCpu() : _process(process_cpu_seconds()), _threads(thread_schedules()) { }

    double seconds() const
    {
        const double process = process_cpu_seconds() - _process;
        double others = 0;
        for (const auto& [tid, now] : thread_schedules()) {
            if (app_thread(now.name))
                continue;
            const auto before = _threads.find(tid);
            others += now.schedule.running_seconds
                - (before == _threads.end() ? 0.0 : before->second.schedule.running_seconds);
        }
        return process - others;
    }

private:
    double _process;
    std::map<int, NamedThread> _threads;
};

double load_average()
{
    double load = -1;
    return ::getloadavg(&load, 1) == 1 ? load : -1;
}

// Presses the flooding deck's Play and Stop in turn through its control input at a steady
// rate, and reads its answers so that it never blocks on them.
class PanelFlood {
public:
    PanelFlood(ChildProcess& deck, int rate) : _deck(deck), _rate(rate) { }

    void start()
    {
        _reader = std::thread([this] {
            name_this_thread(BENCH_THREADS);
            while (!_done || _answered + _refused < _pressed) {
                const std::string line = _deck.read_line(1s);
                if (line.empty()) {
                    if (_done)
                        break;
                    continue;
                }
                if (line.rfind("ok:", 0) == 0)
                    ++_answered;
                else if (line.rfind("error:", 0) == 0)
                    ++_refused;
            }
        });
        _writer = std::thread([this] {
            name_this_thread(BENCH_THREADS);
            const auto start = Clock::now();
            std::string batch;
            while (!_stop) {
                const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
                const auto due = static_cast<long>(elapsed * _rate);
                batch.clear();
                for (long n = _pressed; n < due; ++n)
                    batch += n % 2 == 0 ? "play\n" : "stop\n";
                if (!batch.empty()) {
                    batch.pop_back(); // write_line adds the last line feed
                    _deck.write_line(batch);
                    _pressed = due;
                }
                std::this_thread::sleep_for(1ms);
            }
            _seconds = std::chrono::duration<double>(Clock::now() - start).count();
        });
    }

    void stop()
    {
        _stop = true;
        _writer.join();
        _done = true;
        _reader.join();
    }

    long pressed() const { return _pressed; }
    long answered() const { return _answered; }
    long refused() const { return _refused; }
    double seconds() const { return _seconds; }

private:
    ChildProcess& _deck;
    const int _rate;
    std::atomic<bool> _stop{false};
    std::atomic<bool> _done{false};
    std::atomic<long> _pressed{0};
    std::atomic<long> _answered{0};
    std::atomic<long> _refused{0};
    double _seconds = 0;
    std::thread _writer;
    std::thread _reader;
};

// Display timecode blocks one deck sends a client a second, counted on a connection of
// our own: the rate the application is sent, checked rather than assumed.
double timecode_blocks_per_second(const std::string& address, std::uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    timeval tv{0, 200'000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
    long blocks = -1;
    constexpr auto WINDOW = 2s;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string ask = "notify: display timecode: true\n";
        ::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL);
        std::string text;
        char buf[4096];
        // The first second settles the connection; the count starts after it.
        const auto count_from = Clock::now() + 1s;
        bool counting = false;
        while (Clock::now() < count_from + WINDOW) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n == 0)
                break;
            if (!counting && Clock::now() >= count_from) {
                counting = true;
                text.clear();
            }
            if (n > 0)
                text.append(buf, static_cast<size_t>(n));
        }
        blocks = 0;
        for (size_t at = text.find("513 display timecode"); at != std::string::npos;
             at = text.find("513 display timecode", at + 1))
            ++blocks;
    }
    ::close(fd);
    return static_cast<double>(blocks) / std::chrono::duration<double>(WINDOW).count();
}

struct Run {
    QApplication& qapp;
    std::uint16_t api_port;
    std::vector<DeckSimulator*> decks; // by deck number - 1; null where not in this process
    const StopTaken& taken;
    std::FILE* report;
};

int transport_flood(Run& run, ChildProcess& flooder, int rate, int seconds, int stops)
{
    DeckSimulator& other = *run.decks.at(1);
    StallProbe probe;
    std::vector<StopTime> stop_ms;
    stop_ms.reserve(static_cast<size_t>(stops));
    int outcome = 0;
    long unanswered = 0;
    std::size_t rss_start = 0;
    std::size_t rss_peak = 0;
    std::size_t rss_end = 0;
    double app_cpu_s = 0;
    double load = 0;
    PanelFlood flood(flooder, rate);

    std::thread client([&] {
        name_this_thread(BENCH_THREADS);
        if (!wait_for([&] { return all_connected(run.api_port, 2); }, 30s, 200ms)) {
            outcome = 1;
            quit_app(&run.qapp);
            return;
        }
        (void)other.panel_play();
        std::this_thread::sleep_for(1s);
        load = load_average();
        on_ui_thread(&run.qapp, [&] { probe.start(static_cast<size_t>(seconds) * 1000 + 10000); });
        rss_start = resident_bytes();
        rss_peak = rss_start;
        const AppCpu cpu;
        flood.start();
        const auto start = Clock::now();
        const auto spacing = std::chrono::duration<double>(seconds) / stops;
        for (int i = 0; i < stops; ++i) {
            // Spread over the flood, the first a moment after it began.
            std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(spacing * (i + 0.5)));
            if (const auto ms = timed_stop(run.api_port, other, 2, run.taken))
                stop_ms.push_back(*ms);
            else
                ++unanswered;
            (void)other.panel_play();
            rss_peak = std::max(rss_peak, resident_bytes());
        }
        std::this_thread::sleep_until(start + std::chrono::seconds(seconds));
        flood.stop();
        // What the window has yet to take from the flood belongs to it.
        on_ui_thread(&run.qapp, [] {});
        std::this_thread::sleep_for(500ms);
        on_ui_thread(&run.qapp, [&] { probe.stop(); });
        rss_end = resident_bytes();
        rss_peak = std::max(rss_peak, rss_end);
        app_cpu_s = cpu.seconds();
        if (unanswered > 0)
            outcome = 3;
        quit_app(&run.qapp);
    });
    QApplication::exec();
    client.join();
    if (outcome == 1)
        return outcome;

    const StallFigures f = stall_figures(probe.late_ns(), probe.window_ns());
    const double mib = 1024.0 * 1024.0;
    const double run_s = flood.seconds();
    std::fprintf(run.report,
                 "transport-flood: deck 1 pressed Play/Stop in turn at %d a second for %d s, deck 2 ordinary "
                 "(load average %.2f)\n",
                 rate, seconds, load);
    std::fprintf(run.report, "  %-34s %8ld in %.1f s = %.0f a second, %ld answered, %ld refused\n",
                 "presses (each a transport report)", flood.pressed(), run_s,
                 run_s > 0 ? static_cast<double>(flood.pressed()) / run_s : 0.0, flood.answered(), flood.refused());
    std::fprintf(run.report, "  %-34s %8.1f ms   (goal <= 50)\n", "UI thread longest stall", f.longest_ms);
    std::fprintf(run.report, "  %-34s %8.1f ms\n", "UI p99 wait (time-weighted)", f.p99_wait_ms);
    std::fprintf(run.report, "  %-34s %8ld\n", "UI stalls > 50 ms", f.over_50ms);
    std::fprintf(run.report, "  %-34s %8.1f %%\n", "UI blocked (stalls > 5 ms)", f.blocked_share * 100);
    std::fprintf(run.report, "  %-34s %8.2f s\n", "UI thread CPU", static_cast<double>(probe.cpu_ns()) / 1e9);
    std::fprintf(run.report, "  %-34s %8.1f %% of a core\n", "application CPU",
                 run_s > 0 ? app_cpu_s / run_s * 100 : 0.0);
    std::fprintf(run.report, "  %-34s %+8.1f MiB (peak %+.1f MiB; %.1f MiB at start)   (goal <= 10 MB)\n",
                 "resident memory growth", (static_cast<double>(rss_end) - static_cast<double>(rss_start)) / mib,
                 (static_cast<double>(rss_peak) - static_cast<double>(rss_start)) / mib,
                 static_cast<double>(rss_start) / mib);
    print_stops(run.report, "/stop deck 2 -> stop at the deck", stop_ms, stops, "goal p99 <= 5");
    return outcome;
}

int timecode_load(Run& run, int stops, int interval_ms, int quiet_seconds)
{
    const int deck_count = static_cast<int>(run.decks.size());
    std::vector<StopTime> stop_ms;
    stop_ms.reserve(static_cast<size_t>(stops));
    int outcome = 0;
    long unanswered = 0;
    double quiet_cpu_s = 0;
    double quiet_s = 0;
    double press_cpu_s = 0;
    double press_s = 0;
    double load = 0;
    double tc_rate = 0;

    std::thread client([&] {
        name_this_thread(BENCH_THREADS);
        if (!wait_for([&] { return all_connected(run.api_port, deck_count); }, 60s, 200ms)) {
            outcome = 1;
            quit_app(&run.qapp);
            return;
        }
        for (DeckSimulator* deck : run.decks)
            (void)deck->panel_play();
        tc_rate = timecode_blocks_per_second(run.decks.front()->address(), run.decks.front()->port());
        std::this_thread::sleep_for(1s);
        load = load_average();
        {
            const AppCpu cpu;
            const auto t0 = Clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(quiet_seconds));
            quiet_cpu_s = cpu.seconds();
            quiet_s = std::chrono::duration<double>(Clock::now() - t0).count();
        }
        const AppCpu cpu;
        const auto start = Clock::now();
        for (int i = 0; i < stops; ++i) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(static_cast<long long>(i) * interval_ms));
            DeckSimulator& deck = *run.decks[static_cast<size_t>(i % deck_count)];
            if (const auto ms = timed_stop(run.api_port, deck, i % deck_count + 1, run.taken))
                stop_ms.push_back(*ms);
            else
                ++unanswered;
            (void)deck.panel_play();
        }
        press_cpu_s = cpu.seconds();
        press_s = std::chrono::duration<double>(Clock::now() - start).count();
        if (unanswered > 0)
            outcome = 3;
        quit_app(&run.qapp);
    });
    QApplication::exec();
    client.join();
    if (outcome == 1)
        return outcome;

    std::fprintf(run.report,
                 "timecode-load: %d decks playing at 1080p50, display timecode every 20 ms (load average %.2f)\n",
                 deck_count, load);
    std::fprintf(run.report, "  %-34s %8.1f a second (deck 1, counted on a connection of its own)\n",
                 "display timecode blocks", tc_rate);
    std::fprintf(run.report, "  %-34s %8.1f %% of a core over %.0f s   (goal about 6 or less)\n",
                 "application CPU, no presses", quiet_s > 0 ? quiet_cpu_s / quiet_s * 100 : 0.0, quiet_s);
    std::fprintf(run.report, "  %-34s %8.1f %% of a core over %.0f s\n", "application CPU, with the Stops",
                 press_s > 0 ? press_cpu_s / press_s * 100 : 0.0, press_s);
    print_stops(run.report, "/stop -> stop at the deck", stop_ms, stops, "goals p99 <= 2, max <= 5");
    return outcome;
}

int usage(const char* program)
{
    std::fprintf(stderr,
                 "usage: %s --scenario transport-flood [--rate N] [--seconds S] [--stops N]\n"
                 "       %s --scenario timecode-load [--decks D] [--stops N] [--interval-ms MS] [--quiet-seconds S]\n",
                 program, program);
    return 64;
}

} // namespace

int main(int argc, char** argv)
{
    std::string scenario;
    int rate = 10000;
    int seconds = 10;
    std::optional<int> stops;
    int deck_count = 16;
    int interval_ms = 100;
    int quiet_seconds = 10;
    for (int i = 1; i < argc; ++i) {
        if (i + 1 >= argc)
            return usage(argv[0]);
        const std::string flag = argv[i];
        const char* value = argv[++i];
        if (flag == "--scenario")
            scenario = value;
        else if (flag == "--rate")
            rate = std::clamp(std::atoi(value), 1, 1'000'000);
        else if (flag == "--seconds")
            seconds = std::clamp(std::atoi(value), 1, 3600);
        else if (flag == "--stops")
            stops = std::clamp(std::atoi(value), 1, 100'000);
        else if (flag == "--decks")
            deck_count = std::clamp(std::atoi(value), 1, MAX_DECKS);
        else if (flag == "--interval-ms")
            interval_ms = std::clamp(std::atoi(value), 1, 60'000);
        else if (flag == "--quiet-seconds")
            quiet_seconds = std::clamp(std::atoi(value), 1, 3600);
        else
            return usage(argv[0]);
    }
    const bool flood = scenario == "transport-flood";
    if (!flood && scenario != "timecode-load")
        return usage(argv[0]);
    const int stop_count = stops.value_or(flood ? 300 : 500);

    const auto dir = std::filesystem::temp_directory_path() / ("spoolwise-report-flood-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("HOME", dir.c_str(), 1);
    set_log_file_path(dir / ".spoolwise_errors.log");

    // A UI thread that never comes back must not hang the run.
    const auto budget = 120s
        + (flood ? std::chrono::seconds(seconds)
                 : std::chrono::seconds(quiet_seconds) + std::chrono::milliseconds(stop_count * interval_ms) * 2);
    std::thread([budget, dir] {
        name_this_thread(BENCH_THREADS);
        std::this_thread::sleep_for(budget);
        std::fprintf(stderr, "report_flood_bench: still running after %lld s, giving up\n",
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(budget).count()));
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        std::_Exit(4);
    }).detach();

    // The application announces itself on stdout; that goes to stderr, so that stdout holds
    // the figures alone.
    std::FILE* report = ::fdopen(::dup(STDOUT_FILENO), "w");
    if (!report)
        return 2;
    std::fflush(stdout);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);

    // The application reaches every deck on one port, so each deck has its own loopback
    // address; the first in this process takes a free port and the rest share it.
    const int in_process = flood ? 1 : deck_count;
    const int first_here = flood ? 2 : 1;
    const std::string video_format = flood ? "1080p25" : "1080p50";
    std::vector<std::unique_ptr<DeckSimulator>> sims;
    std::unique_ptr<ChildProcess> flooder;
    Config config;
    config.num_decks = flood ? 2 : deck_count;
    config.api_bind = "127.0.0.1";
    std::uint16_t deck_port = 0;
    auto address_of = [](int deck) { return "127.0.4." + std::to_string(deck); };
    try {
        // Threads take the name of the thread that starts them: the decks' are told apart.
        name_this_thread(DECK_THREADS);
        for (int n = first_here; n < first_here + in_process; ++n) {
            const auto media = dir / ("media-" + std::to_string(n));
            // Long clips: no deck stops by itself during the run.
            DeckSimulator::make_sample_media(media, 2,
                                             {{"Opening Titles.mov", "01:00:00:00"},
                                              {"Studio Wide.mov", "00:45:00:00"},
                                              {"Sponsor Spot.mp4", "00:30:00:00"}},
                                             video_format);
            DeckSimOptions options;
            options.address = address_of(n);
            options.port = deck_port;
            options.media_root = media;
            options.video_format = video_format;
            if (!flood)
                options.display_timecode_interval_ms = 20;
            sims.push_back(std::make_unique<DeckSimulator>(options));
            sims.back()->start();
            deck_port = sims.front()->port();
        }
        name_this_thread(APP_THREADS);
        if (flood) {
            const auto media = dir / "media-1";
            DeckSimulator::make_sample_media(media, 2, {{"Opening Titles.mov", "01:00:00:00"}});
            flooder = std::make_unique<ChildProcess>(
                std::vector<std::string>{DECKSIM_PROGRAM, "--address", address_of(1), "--port",
                                         std::to_string(deck_port), "--media-root", media.string(), "--control-stdin"});
            if (flooder->read_line().find("listening on") == std::string::npos)
                throw std::runtime_error("the flooding deck did not start");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "report_flood_bench: simulated deck did not start: %s\n", e.what());
        return 2;
    }
    for (int n = 1; n <= config.num_decks; ++n)
        config.deck_ips.push_back(address_of(n));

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
        std::fprintf(stderr, "report_flood_bench: API server did not start\n");
        return 2;
    }

    const StopTaken taken(*app, config.num_decks);
    Run run{qapp, app->_api->port(), {}, taken, report};
    if (flood)
        run.decks.push_back(nullptr);
    for (auto& sim : sims)
        run.decks.push_back(sim.get());
    const int outcome = flood ? transport_flood(run, *flooder, rate, seconds, stop_count)
                              : timecode_load(run, stop_count, interval_ms, quiet_seconds);

    app.reset();
    window.reset();
    if (flooder)
        flooder->terminate();
    for (auto& sim : sims)
        sim->stop();
    sims.clear();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::fflush(report);
    if (outcome == 1)
        std::fprintf(stderr, "report_flood_bench: the decks were not all online in time\n");
    if (outcome == 3)
        std::fprintf(stderr, "report_flood_bench: a Stop went unanswered or never reached its deck\n");
    return outcome;
}
