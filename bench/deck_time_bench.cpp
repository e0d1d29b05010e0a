// How closely the running time the panel shows keeps to the deck's own time, over a scripted
// stretch of the things that move a deck behind the panel's back: a play started by the
// panel, a seek and a speed change from the deck's front panel, another clip played from
// there, a single clip looping. The deck is simulated; its play head is read exactly.
//
//   deck_time_bench [--seconds N]
//
// Three decks, one after another: one that sends its display timecode every frame, one
// that sends it four times a second, and an older one that must be asked (every 200 ms while
// it plays). For each: the difference between the time shown and the deck's, sampled every
// 5 ms, while no change is waiting to be reported (more than the deck's report interval after
// each scripted change), and how long after each change the shown time is back within the
// goal of one frame + 50 ms.
#include "DeckSimulator.h"
#include "core/ErrorLog.h"
#include "ui/deck/DeckController.h"
#include "ui/deck/DeckPanel.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

bool wait_for(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s)
{
    const auto end = Clock::now() + limit;
    while (!pred()) {
        if (Clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

struct Mode {
    const char* name;
    bool notify;
    int interval_ms;
    // How long a move of the deck can take to be reported at all: its report interval and
    // the trip over the network.
    std::chrono::milliseconds report_within;
};

struct Figures {
    std::vector<double> steady; // more than a report interval after a scripted change
    std::vector<double> catch_up; // from each change to the first time within the goal
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

int run(const Mode& mode, int seconds, const std::filesystem::path& dir)
{
    DeckSimulator::make_sample_media(
        dir, 1, {{"Long.mov", "00:10:00:00"}, {"Other.mov", "00:05:00:00"}, {"Short.mov", "00:00:03:00"}});
    DeckSimOptions options;
    options.port = 0;
    options.media_root = dir;
    options.slot_count = 1;
    options.display_timecode_notify = mode.notify;
    options.display_timecode_interval_ms = mode.interval_ms;
    DeckSimulator sim(options);
    sim.start();

    auto deck = std::make_shared<HyperDeck>("127.0.0.1", sim.port());
    DeckPanel panel(nullptr, QStringLiteral("Deck 1"), deck, nullptr);
    DeckController& c = panel.controller();
    c.open_session(QStringLiteral("1"));
    if (!wait_for([&] { return c.online() && c.clips().size() == 3 && c.selected_clip(); })) {
        std::fprintf(stderr, "deck_time_bench: the deck did not come online\n");
        return 1;
    }

    // The script: what happens at which second of each 12 s round.
    const std::vector<std::pair<int, std::function<void()>>> script = {
        {0,
         [&] {
             c.set_play_mode(PlayMode::single);
             c.select_clip(0, false);
             c.do_play();
         }},
        {2, [&] { (void)sim.panel_seek("00:04:00:00"); }},
        {4, [&] { (void)sim.panel_speed(50); }},
        {6, [&] { (void)sim.panel_speed(100); }},
        {7, [&] { (void)sim.panel_goto(2); }},
        {9,
         [&] {
             c.set_play_mode(PlayMode::loop_clip);
             c.select_clip(2, false);
             c.do_play();
         }},
    };
    constexpr int ROUND = 12;

    Figures figures;
    const double goal = 1.0 / 25 + 0.05;
    const auto start = Clock::now();
    auto last_change = start;
    bool catching_up = false;
    size_t next = 0;
    int round = 0;
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
        const auto now = Clock::now();
        const double t = std::chrono::duration<double>(now - start).count() - round * ROUND;
        if (t >= ROUND) {
            ++round;
            next = 0;
            continue;
        }
        if (next < script.size() && t >= script[next].first) {
            script[next].second();
            last_change = Clock::now();
            catching_up = true;
            ++next;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        const auto state = sim.transport_state();
        const auto at = Clock::now();
        const auto shown = c.clip_elapsed(at);
        if (state.status == "play" && shown && state.clip_id >= 1 && state.clip_id <= 3) {
            const double rate = state.drop_frame ? state.fps * 1000.0 / 1001.0 : state.fps;
            const auto& clip = c.clips()[static_cast<size_t>(state.clip_id - 1)];
            const double deck_time = state.position_frames / rate - c.timeline().seconds_of(clip.start).value_or(0);
            const double diff = std::abs(*shown - deck_time);
            if (catching_up && diff <= goal) {
                figures.catch_up.push_back(std::chrono::duration<double>(at - last_change).count());
                catching_up = false;
            }
            if (at - last_change > mode.report_within)
                figures.steady.push_back(diff);
        }
        std::this_thread::sleep_for(5ms);
    }
    std::printf("%-29s steady (%zu samples): worst %5.1f ms, p99 %5.1f ms, median %4.1f ms | after a change, within "
                "the goal in: median %4.0f ms, worst %4.0f ms (%zu changes)\n",
                mode.name, figures.steady.size(), percentile(figures.steady, 1.0) * 1000,
                percentile(figures.steady, 0.99) * 1000, percentile(figures.steady, 0.5) * 1000,
                percentile(figures.catch_up, 0.5) * 1000, percentile(figures.catch_up, 1.0) * 1000,
                figures.catch_up.size());
    deck->disconnect();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = 60;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max(1, std::atoi(argv[++i]));
    }
    const Mode modes[] = {
        {"display timecode, every frame", true, 0, 100ms},
        {"display timecode, 4 a second", true, 250, 300ms},
        {"transport info, polled", false, 0, 300ms},
    };
    std::printf("shown running time against the deck's own (goal: within one frame + 50 ms = 90 ms)\n");
    const auto root = std::filesystem::temp_directory_path() / ("deck_time_bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::setenv("HOME", root.c_str(), 1);
    set_log_file_path(root / ".spoolwise_errors.log");
    int rc = 0;
    for (const auto& mode : modes) {
        const auto dir = root / mode.name;
        std::filesystem::create_directories(dir);
        rc |= run(mode, seconds, dir);
    }
    std::filesystem::remove_all(root);
    return rc;
}
