// What sharing a deck costs the controllers on the share and our own presses: the real
// program runs offscreen against a simulated deck it shares, and other controllers connect
// to the share over loopback.
//
//   share_bench [--rounds N] [--seconds S] [--stops N]
//
//  1. A command's round trip (transport info) through the share and straight to the deck,
//     alternating in one run: p50/p99/max, and what the share adds.
//  2. A notification (display timecode, every frame of a play) from the deck to 8 controllers
//     on the share: each one's delay behind a controller connected straight to the deck, and
//     the spread between the first and the last of the 8 for one block.
//  3. /stop -> "stop" at the deck (the kernel's arrival stamp), first alone, then while 8
//     controllers each send 50 commands a second through the share.
#include "DeckSimulator.h"
#include "LoopbackGet.h"
#include "api/SpoolwiseAPIServer.h"
#include "core/ErrorLog.h"
#include "core/platform/Poller.h"
#include "ui/deck/DeckController.h"
#include "ui/deck/DeckPanel.h"
#include "ui/shell/DeckGrid.h"
#include "ui/shell/SpoolwiseApp.h"

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <QApplication>
#include <QMainWindow>

#include <unistd.h>

#include <algorithm>
#include <atomic>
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

// The result is signed: it is negative when b comes before a, which section 2 can produce when a
// controller on the share is read before the straight one.
double ms_between(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The condition is tested before the deadline, so it runs at least once and gets one more try
// after the last sleep. It runs on the calling thread, and false means the time ran out, not that
// anything was cancelled.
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

// The samples come in by value because they are sorted here; the caller's vector keeps its order.
// An empty series prints a line of its own, since there is no element to index.
void print_series(const char* name, std::vector<double> ms, const char* goal = "")
{
    if (ms.empty()) {
        std::printf("  %-46s no samples\n", name);
        return;
    }
    std::sort(ms.begin(), ms.end());
    // The rank is q times the count, cut to a whole index and held to the last element. With 2000
    // samples, p50 is element 1000 and p99 element 1980 of the sorted list; with a single sample
    // both are element 0.
    auto at = [&](double q) {
        return ms[std::min(ms.size() - 1, static_cast<size_t>(q * static_cast<double>(ms.size())))];
    };
    std::printf("  %-46s %5zu  p50 %7.3f  p99 %7.3f  max %7.3f ms  %s\n", name, ms.size(), at(0.5), at(0.99),
                ms.back(), goal);
}

// Uses the same rank rule as print_series, so a difference of two results agrees with the printed
// p99 columns. An empty series gives 0.
double p99(std::vector<double> ms)
{
    if (ms.empty())
        return 0;
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, static_cast<size_t>(0.99 * static_cast<double>(ms.size())))];
}

// A controller on a plain socket: sends lines, reads replies and blocks.
class Peer {
public:
    Peer(const std::string& host, std::uint16_t port)
    {
        _socket.connect(Poco::Net::SocketAddress(host, port));
        // Commands are a few bytes each; without this, Nagle's algorithm could hold one back
        // waiting for an acknowledgement and add that delay to the timings.
        _socket.setNoDelay(true);
        // Waiting for the greeting here keeps connection setup out of whatever the caller times
        // next.
        read_message(); // the greeting
    }
    // Lent to the Poller only; the socket member still owns the descriptor and closes it.
    int fd() const { return _socket.impl()->sockfd(); }
    void send(const std::string& line)
    {
        const std::string bytes = line + "\r\n";
        _socket.sendBytes(bytes.data(), static_cast<int>(bytes.size()));
    }
    // Reads what has come (one receive); false at the end of the stream.
    bool receive()
    {
        char buffer[16384];
        const int n = _socket.receiveBytes(buffer, sizeof buffer);
        if (n <= 0)
            return false;
        // A receive may bring part of a message or several at once, so bytes are only appended
        // here and take() finds the boundaries.
        _buffer.append(buffer, static_cast<size_t>(n));
        return true;
    }
    // One whole message already received, if any: a line, or a block through its blank line.
    std::optional<std::string> take()
    {
        // A colon right before the first line end marks a block. "200 ok\r\n" is complete at its
        // first line end, while "208 transport info:\r\nstatus: play\r\n\r\n" runs through the
        // blank line. An incomplete message stays in the buffer untouched, so a later receive can
        // finish it.
        const auto first = _buffer.find("\r\n");
        if (first == std::string::npos)
            return std::nullopt;
        size_t end = first + 2;
        if (first > 0 && _buffer[first - 1] == ':') {
            // The search starts at the first line end itself, not after it, so a block with no
            // lines between header and blank line is also recognised.
            const auto blank = _buffer.find("\r\n\r\n", first);
            if (blank == std::string::npos)
                return std::nullopt;
            end = blank + 4;
        }
        // The line ends stay in the returned text. A taken message is therefore never empty, which
        // lets read_message() use an empty string for the end of the stream.
        std::string message = _buffer.substr(0, end);
        _buffer.erase(0, end);
        return message;
    }
    std::string read_message()
    {
        for (;;) {
            // The buffer is tried before the socket; receiving first could block although a whole
            // message is already held.
            if (auto message = take())
                return *message;
            if (!receive())
                return {};
        }
    }
    // The next message that is not a notification.
    std::string read_reply()
    {
        for (;;) {
            std::string message = read_message();
            // Notifications are told apart by a code starting with 5, and those passed over here
            // are lost to the caller. An empty message is returned as it is, or the loop would
            // spin once the stream has ended.
            if (message.empty() || message[0] != '5')
                return message;
        }
    }

private:
    Poco::Net::StreamSocket _socket;
    std::string _buffer;
};

// Finds the first received line that starts with the prefix and arrived no earlier than since. The
// time limit keeps a line from an earlier round from being taken as the answer to this one.
std::optional<Clock::time_point> arrival(const DeckSimulator& sim, const std::string& prefix, Clock::time_point since)
{
    for (const auto& line : sim.received())
        if (line.text.rfind(prefix, 0) == 0 && line.arrived >= since)
            return line.arrived;
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 2000;
    int seconds = 10;
    int stops = 300;
    // Arguments are read in pairs: an unknown flag is skipped along with its value, and a last
    // flag without a value is ignored. Text that is not a number becomes 0 and is then raised to 1
    // by the clamp.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::clamp(std::atoi(argv[i + 1]), 1, 1000000);
        else if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::clamp(std::atoi(argv[i + 1]), 1, 600);
        else if (std::strcmp(argv[i], "--stops") == 0)
            stops = std::clamp(std::atoi(argv[i + 1]), 1, 100000);
    }

    // The process id keeps runs side by side out of each other's directory. HOME is pointed there
    // before the application is built, so that what it looks up through HOME resolves inside this
    // directory.
    const auto dir = std::filesystem::temp_directory_path() / ("spoolwise-share-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("HOME", dir.c_str(), 1);
    set_log_file_path(dir / ".spoolwise_errors.log");
    // Has to happen before QApplication is constructed, because that is when Qt picks its
    // platform. A platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);

    const auto media = dir / "media";
    DeckSimulator::make_sample_media(media, 2, {{"Opening Titles.mov", "01:00:00:00"}, {"Studio Wide.mov", "00:45:00:00"}});
    const std::string deck_address = "127.0.4.21";
    DeckSimOptions deck_options;
    deck_options.address = deck_address;
    // Port 0 lets the system choose; the real port is read back with sim.port() after start(),
    // which is why the simulator starts before the application's options are filled in.
    deck_options.port = 0;
    deck_options.media_root = media;
    DeckSimulator sim(deck_options); // takes several controllers: the straight ones compare with the share
    sim.start();

    // The share's port: one the system gives and takes back, on the deck's own address.
    std::uint16_t share_port = 0;
    {
        // The inner scope closes the probe, which frees the port for the share to bind.
        Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("127.0.4.22", 0));
        share_port = probe.address().port();
    }
    Config config;
    config.num_decks = 1;
    config.deck_ips = {deck_address};
    config.api_bind = "127.0.0.1";
    config.deck_share = {{1, "127.0.4.22:" + std::to_string(share_port)}};
    auto window = std::make_unique<QMainWindow>();
    AppOptions options;
    options.splash = false;
    options.update_url.clear();
    options.config = config;
    options.api_port = 0;
    options.deck_link.port = sim.port();
    auto app = std::make_unique<SpoolwiseApp>(window.get(), options);
    // Section 3 drives the deck through the HTTP API, so without a bound API the run ends with 2
    // before the bench thread exists.
    if (!app->_api || !app->_api->bound())
        return 2;
    const std::uint16_t api_port = app->_api->port();
    // One deck is configured, so the first panel is the one under test. The reference is used from
    // the bench thread, which is joined before the application is destroyed.
    DeckController& controller = app->grid->deck_panels.begin()->second->controller();

    // Written by the bench thread and read by main only after join(), so it needs no lock or
    // atomic.
    int outcome = 0;
    // The measurements run on their own thread because they block, while the application under
    // test needs the main thread free for its event loop.
    std::thread bench([&] {
        auto online = [&] {
            bool value = false;
            // The controller is asked on the main thread, and the blocking connection holds this
            // thread until value is written, so capturing a local by reference works. Called from
            // the main thread itself, it would deadlock.
            QMetaObject::invokeMethod(&qapp, [&] { value = controller.online(); }, Qt::BlockingQueuedConnection);
            return value;
        };
        if (!wait_for(online, std::chrono::seconds(20))) {
            outcome = 1;
            // Without this quit, exec() on the main thread would not return and the join after it
            // would never be reached.
            QMetaObject::invokeMethod(&qapp, [] { QApplication::quit(); });
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::printf("share_bench: deck %s, share %s:%u, %d rounds, %d s of notifications, %d stops\n",
                    deck_address.c_str(), "127.0.4.22", share_port, rounds, seconds, stops);

        // 1. Round trips, alternating.
        {
            Peer straight(deck_address, sim.port());
            Peer shared("127.0.4.22", share_port);
            std::vector<double> direct_ms, share_ms;
            for (int i = 0; i < rounds; ++i) {
                // Each round takes one sample of either kind, so a change in machine load during
                // the run falls on both series alike.
                for (int which = 0; which < 2; ++which) {
                    Peer& peer = which == 0 ? straight : shared;
                    const auto t0 = Clock::now();
                    peer.send("transport info");
                    const std::string reply = peer.read_reply();
                    const auto t1 = Clock::now();
                    // A wrong reply, or the empty one from an ended stream, makes the run exit
                    // with 1, but the sample is still recorded and the rounds go on.
                    if (reply.rfind("208 ", 0) != 0) {
                        std::printf("  unexpected reply: %s\n", reply.c_str());
                        outcome = 1;
                    }
                    (which == 0 ? direct_ms : share_ms).push_back(ms_between(t0, t1));
                }
            }
            std::printf("Round trip of \"transport info\"\n");
            print_series("straight to the deck", direct_ms);
            print_series("through the share", share_ms);
            // This is the difference of two separate p99 values, not the p99 of per-round
            // differences: 0.400 ms shared and 0.150 ms straight print 0.250. It can come out
            // negative.
            std::printf("  the share adds %.3f ms at p99 (goal <= 0.5)\n", p99(share_ms) - p99(direct_ms));
        }

        // 2. Notifications to 8 controllers.
        {
            Peer straight(deck_address, sim.port());
            std::vector<std::unique_ptr<Peer>> shared;
            for (int i = 0; i < 8; ++i)
                shared.push_back(std::make_unique<Peer>("127.0.4.22", share_port));
            straight.send("notify: display timecode: true");
            // Waiting for each acknowledgement means that all nine controllers are subscribed
            // before playback starts.
            straight.read_reply();
            for (auto& peer : shared) {
                peer->send("notify: display timecode: true");
                peer->read_reply();
            }
            // timecode -> when each peer (0: straight) had it
            std::map<std::string, std::vector<std::optional<Clock::time_point>>> seen;
            // The reply to play is not read here; it arrives in the loop below and is dropped
            // there for not starting with 5.
            straight.send("play");
            Poller poller;
            const auto until = Clock::now() + std::chrono::seconds(seconds);
            while (Clock::now() < until) {
                // The set is rebuilt on each pass in a fixed order, straight first and then the
                // shared ones. The loop below relies on it: index 0 is straight and index i is
                // shared[i - 1].
                poller.clear();
                poller.add(straight.fd(), true, false);
                for (auto& peer : shared)
                    poller.add(peer->fd(), true, false);
                if (!poller.wait(100))
                    break;
                for (size_t i = 0; i <= shared.size(); ++i) {
                    if (!poller.readable(i))
                        continue;
                    Peer& peer = i == 0 ? straight : *shared[i - 1];
                    // One stamp covers every message taken from this receive. It is the moment
                    // this thread got to the socket, so peers handled later in the same pass get
                    // slightly later stamps.
                    const auto now = Clock::now();
                    if (!peer.receive())
                        continue;
                    while (auto message = peer.take()) {
                        // The search starts past the header line, so only a field in the body can
                        // match; take() guarantees that the line end is there.
                        const auto at = message->find("display timecode: ", message->find("\r\n"));
                        if (message->rfind("5", 0) != 0 || at == std::string::npos)
                            continue;
                        // The label "display timecode: " is 18 characters and a timecode such as
                        // 01:00:00:00 is 11. The timecode is the key that brings together one
                        // block's arrival times at the different controllers.
                        auto& times = seen[message->substr(at + 18, 11)];
                        // The first sight of a timecode creates nine empty slots; later calls
                        // change nothing.
                        times.resize(shared.size() + 1);
                        times[i] = now;
                    }
                }
            }
            straight.send("stop");
            std::vector<double> delay, spread;
            for (const auto& [tc, times] : seen) {
                // Only blocks that all nine received count, so those cut off by the start or end
                // of collection do not distort the figures.
                if (!times[0] || !std::all_of(times.begin(), times.end(), [](const auto& t) { return t.has_value(); }))
                    continue;
                Clock::time_point first = *times[1], last = *times[1];
                for (size_t i = 1; i < times.size(); ++i) {
                    // Each block gives eight delays and one spread. If the straight controller had
                    // it at 10.0 ms and the shared ones between 10.2 and 10.6, the delays run from
                    // 0.2 to 0.6 and the spread is 0.4.
                    delay.push_back(ms_between(*times[0], *times[i]));
                    first = std::min(first, *times[i]);
                    last = std::max(last, *times[i]);
                }
                spread.push_back(ms_between(first, last));
            }
            std::printf("A display timecode block to 8 controllers on the share (%zu blocks)\n", spread.size());
            print_series("delay behind a controller on the deck", delay, "(goal p99 <= 1)");
            print_series("spread, first to last of the 8", spread);
        }

        // 3. /stop alone, then with 8 controllers sending 50 commands a second each.
        auto stop_series = [&](const char* name, const char* goal) {
            std::vector<double> ms;
            for (int i = 0; i < stops; ++i) {
                const auto t0 = Clock::now();
                loopback_get(api_port, "/stop?deck=1");
                std::optional<Clock::time_point> at;
                // The predicate also stores the arrival time in at. A stop that does not show up
                // within the default five seconds adds no sample, so the printed count falls below
                // the number of stops.
                wait_for([&] { return (at = arrival(sim, "stop", t0)).has_value(); });
                if (at)
                    ms.push_back(ms_between(t0, *at));
                // Emptying the list each round keeps arrival()'s scan short, which matters once
                // the pumps fill it with their commands.
                sim.clear_received();
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
            print_series(name, ms, goal);
        };
        std::printf("/stop -> \"stop\" at the deck\n");
        sim.clear_received();
        stop_series("alone", "");
        std::atomic<bool> pumping{true};
        std::atomic<long> answered{0};
        std::vector<std::thread> pumps;
        for (int i = 0; i < 8; ++i) {
            // The index is captured by value because the loop goes on changing it while the thread
            // runs; the flag and the counter are shared by reference.
            pumps.emplace_back([&, i] {
                Peer peer("127.0.4.22", share_port);
                // Starts are staggered by 2 ms, from 0 to 14 ms, so the eight do not all send at
                // the same instant of the 20 ms period.
                auto next = Clock::now() + std::chrono::milliseconds(i * 2);
                while (pumping) {
                    std::this_thread::sleep_until(next);
                    // The schedule advances from the planned time, not from now, so a slow reply
                    // is followed by catching up and the average stays at 50 a second each, 400 in
                    // all.
                    next += std::chrono::milliseconds(20);
                    peer.send(i % 2 ? "transport info" : "slot info");
                    if (!peer.read_reply().empty())
                        ++answered;
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // Taken after half a second of pumping, so that connecting and the first replies stay out
        // of the rate.
        const long before = answered;
        const auto t0 = Clock::now();
        stop_series("while 8 controllers send 50 commands/s each", "(goal p99 <= 5)");
        const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        // The flag is cleared before the joins; each pump sees it at its next pass. The joins must
        // finish before the locals the pumps refer to go out of scope.
        pumping = false;
        for (auto& t : pumps)
            t.join();
        std::printf("  the controllers' commands answered meanwhile: %.0f a second\n",
                    static_cast<double>(answered - before) / elapsed);
        QMetaObject::invokeMethod(&qapp, [] { QApplication::quit(); });
    });
    QApplication::exec();
    // The bench thread uses the application and the simulator, so it is joined before either is
    // torn down. The application goes before the window it was given, and the directory last,
    // since it holds the log and the media.
    bench.join();
    app.reset();
    window.reset();
    sim.stop();
    std::filesystem::remove_all(dir);
    return outcome;
}
