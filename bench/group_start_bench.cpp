// How close together the decks of a group start: the spread between the moments each
// simulated deck receives its play line, over many starts, for a group started from its
// leader (every deck cued, then every play line released at once) beside the same decks
// started one after another with their own Play, as a deck outside a group starts.
//
//   group_start_bench [--starts N] [--load N] [--fallback] [--groups-only]
//
// --load N keeps N processes spinning beside the bench for the whole run (N = the number of
// cores loads the machine fully); --fallback sends the lines one call per deck, as where the
// kernel refuses io_uring, instead of in one io_uring submission; --groups-only leaves out
// the decks started one after another.
// Two and three decks on loopback addresses, each numbering the same clips differently.
// Each line is timed twice on the deck's side: when its network stack took it in (the
// kernel's stamp, what a deck on the wire would see) and when the simulator's session thread
// read it, which also holds that thread's wake-up on a busy machine. A second table times
// the release alone, from the sending side: each deck's command worker hands its prepared
// line over, and the moment each write begins is taken inside the loop that writes them.
#include "DeckSimulator.h"
#include "core/ErrorLog.h"
#include "core/GroupRelease.h"
#include "core/Strand.h"
#include "core/platform/BatchSend.h"
#include "device/DeckReleaseLine.h"
#include "device/HyperDeck.h"
#include "ui/deck/DeckController.h"
#include "ui/deck/DeckPanel.h"
#include "ui/shell/DeckGrid.h"
#include "ui/shell/GroupConductor.h"

#include <QApplication>
#include <QFrame>
#include <QMainWindow>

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
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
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
        std::this_thread::sleep_for(200us);
    }
    return true;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// The deck's first play line since the last clear.
std::optional<DeckSimulator::ReceivedLine> play_received(const DeckSimulator& sim)
{
    for (const auto& line : sim.received())
        if (line.text.rfind("play", 0) == 0)
            return line;
    return std::nullopt;
}

double spread_ms(const std::vector<Clock::time_point>& at)
{
    const auto [first, last] = std::minmax_element(at.begin(), at.end());
    return std::chrono::duration<double, std::milli>(*last - *first).count();
}

struct Spreads {
    std::vector<double> arrived; // by the kernel's stamps
    std::vector<double> read; // by the simulator's reads
    // Group starts whose decks were not all in one release, because a cue was answered after
    // the group's wait (that deck then plays on its own once it is cued).
    int split = 0;
    std::vector<double> arrived_in_one; // the other starts' spreads, by the kernel's stamps
};

// The spreads of play lines over starts, in milliseconds; empty when a start failed.
Spreads run(int decks, bool grouped, int starts, const std::filesystem::path& dir)
{
    std::vector<std::unique_ptr<DeckSimulator>> sims;
    Config config;
    config.num_decks = decks;
    for (int i = 0; i < decks; ++i) {
        const auto media = dir / ("deck" + std::to_string(i + 1));
        // A few clips before the shared ones on the later decks: other ids for the same names.
        std::vector<DeckSimulator::SampleClip> clips{{"Intro Loop.mov", "01:00:00:00"}, {"Promo.mov", "01:00:00:00"}};
        for (int extra = 0; extra < i; ++extra)
            clips.push_back({"A" + std::to_string(extra) + ".mov"});
        DeckSimulator::make_sample_media(media, 1, clips);
        DeckSimOptions options;
        options.address = "127.0.0." + std::to_string(81 + i);
        options.port = sims.empty() ? 0 : sims.front()->port();
        options.media_root = media;
        options.slot_count = 1;
        sims.push_back(std::make_unique<DeckSimulator>(options));
        sims.back()->start();
        config.deck_ips.push_back(options.address);
        if (grouped && i > 0)
            config.follows[i + 1] = 1;
    }
    QMainWindow window;
    auto* container = new QFrame(&window);
    window.setCentralWidget(container);
    DeckLink link;
    link.port = sims.front()->port();
    auto* grid = new DeckGrid(&window, container, link);
    grid->_init_decks(config);
    struct Made {
        std::shared_ptr<GroupRelease> release;
        size_t decks;
    };
    std::vector<Made> made;
    if (grid->conductor)
        grid->conductor->set_release_factory([&](size_t decks) {
            made.push_back({std::make_shared<GroupRelease>(), decks});
            return made.back().release;
        });
    std::vector<DeckController*> controllers;
    for (const auto& name : grid->deck_names)
        controllers.push_back(&grid->deck_panels[name]->controller());
    for (auto* c : controllers) {
        if (!wait_for([&] { return c->online() && c->selected_clip_index() && !c->suppress_select(); }, 20s)) {
            std::fprintf(stderr, "a deck did not come online\n");
            return {};
        }
    }
    Spreads spreads;
    for (int n = 0; n < starts; ++n) {
        for (auto& sim : sims)
            sim->clear_received();
        made.clear();
        if (grouped) {
            controllers.front()->do_play();
        } else {
            for (auto* c : controllers)
                c->do_play();
        }
        std::vector<Clock::time_point> arrived, read;
        const bool all = wait_for([&] {
            arrived.clear();
            read.clear();
            for (auto& sim : sims)
                if (auto line = play_received(*sim)) {
                    arrived.push_back(line->arrived);
                    read.push_back(line->at);
                }
            return read.size() == sims.size();
        });
        if (!all) {
            std::fprintf(stderr, "start %d: not every deck received its play\n", n);
            return {};
        }
        spreads.arrived.push_back(spread_ms(arrived));
        spreads.read.push_back(spread_ms(read));
        // Two stops: the first pauses, the second stops, so the next Play starts afresh.
        for (int press = 0; press < 2; ++press) {
            for (auto& sim : sims)
                sim->clear_received();
            if (grouped) {
                controllers.front()->stop();
            } else {
                for (auto* c : controllers)
                    c->stop();
            }
            wait_for([&] {
                return std::all_of(sims.begin(), sims.end(), [](auto& sim) { return sim->received_contains("stop"); });
            });
        }
        if (grouped) {
            // Every worker has sent its stop after its play, so each release is done by now.
            const bool one = made.size() == 1 && made[0].decks == sims.size() && made[0].release->released_together();
            if (one)
                spreads.arrived_in_one.push_back(spreads.arrived.back());
            else
                ++spreads.split;
        }
    }
    delete grid;
    return spreads;
}

// Processes that only spin, as other work on a busy machine does; they end with the bench.
std::vector<pid_t> start_load(int processes)
{
    std::vector<pid_t> pids;
    for (int i = 0; i < processes; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            volatile unsigned long spin = 0;
            for (;;)
                spin = spin + 1;
        }
        if (pid > 0)
            pids.push_back(pid);
    }
    return pids;
}

void stop_load(const std::vector<pid_t>& pids)
{
    for (const pid_t pid : pids) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

// The release alone: decks connected directly, one ordered worker each, as the controllers
// have; every start hands each worker the play line, and the last to arrive writes them all.
std::vector<double> run_release(int decks, int starts, const std::filesystem::path& dir)
{
    std::vector<double> spreads; // first to last line taken in by the decks
    std::vector<std::unique_ptr<DeckSimulator>> sims;
    std::vector<std::shared_ptr<HyperDeck>> clients;
    std::vector<std::unique_ptr<Strand>> workers;
    const auto media = dir / "release";
    DeckSimulator::make_sample_media(media, 1, {{"Intro Loop.mov", "01:00:00:00"}});
    for (int i = 0; i < decks; ++i) {
        DeckSimOptions options;
        options.address = "127.0.0." + std::to_string(91 + i);
        options.port = sims.empty() ? 0 : sims.front()->port();
        options.media_root = media;
        options.slot_count = 1;
        sims.push_back(std::make_unique<DeckSimulator>(options));
        sims.back()->start();
        clients.push_back(std::make_shared<HyperDeck>(options.address, sims.front()->port()));
        clients.back()->connect();
        workers.push_back(std::make_unique<Strand>());
    }
    const auto play = HyperDeck::prepare(Play{});
    const auto stop = HyperDeck::prepare(StopCommand{});
    for (int n = 0; n < starts; ++n) {
        for (auto& sim : sims)
            sim->clear_received();
        auto release = std::make_shared<GroupRelease>();
        for (int i = 0; i < decks; ++i) {
            release->expect();
            workers[static_cast<size_t>(i)]->post([&, i, release] {
                release->arrive(std::make_unique<DeckReleaseLine>(clients[static_cast<size_t>(i)], play));
            });
        }
        release->seal();
        std::vector<Clock::time_point> at;
        const bool all = wait_for([&] {
            at.clear();
            for (auto& sim : sims)
                if (auto line = play_received(*sim))
                    at.push_back(line->arrived);
            return at.size() == sims.size();
        });
        for (auto& worker : workers)
            wait_for([&] { return worker->idle(); });
        if (!all)
            return {};
        spreads.push_back(spread_ms(at));
        for (auto& client : clients)
            client->send(*stop);
    }
    for (auto& client : clients)
        client->disconnect();
    return spreads;
}

} // namespace

int main(int argc, char** argv)
{
    int starts = 1000;
    int load = 0;
    bool groups_only = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--starts") == 0 && i + 1 < argc)
            starts = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--load") == 0 && i + 1 < argc)
            load = std::max(0, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--fallback") == 0)
            ::setenv("SPOOLWISE_BATCH_SEND", "one_by_one", 1);
        else if (std::strcmp(argv[i], "--groups-only") == 0)
            groups_only = true;
    }
    // Before any thread: a forked child runs only its spin.
    const auto spinners = start_load(load);
    const auto root = std::filesystem::temp_directory_path() / ("group_start_bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::setenv("HOME", root.c_str(), 1);
    set_log_file_path(root / ".spoolwise_errors.log");

    std::printf("lines sent %s, %d spinning process%s beside\n",
                BatchSend::shared().uses_ring() ? "in one io_uring submission" : "one call per deck", load,
                load == 1 ? "" : "es");
    std::printf("spread between the decks receiving play, %d starts each (ms)\n", starts);
    std::printf("%-6s %-30s %-26s %s\n", "", "", "taken in by the deck", "read by the simulator");
    std::printf("%-6s %-30s %8s %8s %8s  %8s %8s %8s\n", "decks", "started", "p50", "p99", "max", "p50", "p99", "max");
    int rc = 0;
    for (int decks : {2, 3}) {
        for (bool grouped : {true, false}) {
            if (!grouped && groups_only)
                continue;
            const auto dir = root / (std::to_string(decks) + (grouped ? "-group" : "-alone"));
            std::filesystem::create_directories(dir);
            const auto spreads = run(decks, grouped, starts, dir);
            if (spreads.read.empty()) {
                rc = 1;
                continue;
            }
            std::printf("%-6d %-30s %8.3f %8.3f %8.3f  %8.3f %8.3f %8.3f\n", decks,
                        grouped ? "as a group, from the leader" : "one after another, own Play",
                        percentile(spreads.arrived, 0.5), percentile(spreads.arrived, 0.99),
                        percentile(spreads.arrived, 1.0), percentile(spreads.read, 0.5), percentile(spreads.read, 0.99),
                        percentile(spreads.read, 1.0));
            if (grouped)
                std::printf("%-6s %-30s %8.3f %8.3f %8.3f  (%d starts not in one release)\n", "",
                            "  those in one release", percentile(spreads.arrived_in_one, 0.5),
                            percentile(spreads.arrived_in_one, 0.99), percentile(spreads.arrived_in_one, 1.0),
                            spreads.split);
            std::fflush(stdout);
        }
    }
    std::printf("\nthe release alone, %d starts each (ms)\n", starts);
    std::printf("%-6s %-30s %8s %8s %8s\n", "decks", "spread", "p50", "p99", "max");
    for (int decks : {2, 3}) {
        const auto dir = root / (std::to_string(decks) + "-release");
        std::filesystem::create_directories(dir);
        const auto spreads = run_release(decks, starts, dir);
        if (spreads.empty()) {
            rc = 1;
            continue;
        }
        std::printf("%-6d %-30s %8.3f %8.3f %8.3f\n", decks, "lines taken in by the decks", percentile(spreads, 0.5),
                    percentile(spreads, 0.99), percentile(spreads, 1.0));
        std::fflush(stdout);
    }
    stop_load(spinners);
    std::filesystem::remove_all(root);
    return rc;
}
