// How closely the running time the panel shows keeps to the deck's own time, over a scripted
// stretch of the things that move a deck behind the panel's back: a play started by the
// panel, a seek and a speed change from the deck's front panel, another clip played from
// there, a single clip looping. The deck is simulated; its play head is read exactly.
//
//   deck_time_bench [--seconds N]
//
// Three decks, one after another: one that sends its display timecode every frame, one
// that sends it four times a second, and an older one that must be asked (every 200 ms while
// it plays). For each: the worst and 99th-percentile difference between the time shown and
// the deck's, sampled every 5 ms, over all samples and over those more than 100 ms after a
// scripted change (the time a report takes to arrive). The goal is one frame + 50 ms.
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
};

struct Figures {
    std::vector<double> all;
    std::vector<double> settled;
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
    const auto start = Clock::now();
    auto last_change = start;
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
            figures.all.push_back(diff);
            if (at - last_change > 100ms)
                figures.settled.push_back(diff);
        }
        std::this_thread::sleep_for(5ms);
    }
    const double frame = 1.0 / 25;
    std::printf(
        "%-28s samples %6zu  worst %6.1f ms  p99 %5.1f ms | settled: worst %5.1f ms  p99 %5.1f ms  (goal %.0f ms)\n",
        mode.name, figures.all.size(), percentile(figures.all, 1.0) * 1000, percentile(figures.all, 0.99) * 1000,
        percentile(figures.settled, 1.0) * 1000, percentile(figures.settled, 0.99) * 1000, (frame + 0.05) * 1000);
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
        {"display timecode, per frame", true, 0},
        {"display timecode, 4 a second", true, 250},
        {"transport info polled", false, 0},
    };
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
