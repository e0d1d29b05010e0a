// How soon a /play reaches the deck while the API is crowded: one simulated deck, the real
// application (offscreen) with its HTTP API, and a client pressing /play?deck=1 at a fixed
// pace; first with nothing else connected, then while 700 slowloris sockets (a byte a
// second each, reconnected as soon as the server cuts them) and 256 /events streams hold
// connections from other loopback addresses, spread as an attacker on many machines would
// (16 sockets, 8 streams an address: no more are let in).
//
//   api_crowd_bench [--plays N] [--interval-ms MS] [--slow N] [--streams N]
//
// The figure for each press is from the request being sent to the first line it makes the
// deck receive (the kernel's arrival stamp on the deck's socket). Prints p50, p99 and max
// for both phases, and how many slowloris sockets and streams were open at the end.
// Exits 1 if the deck never comes online, 2 if the API does not start, 3 if a press went
// unanswered or never reached the deck.
#include "DeckSimulator.h"
#include "LoopbackGet.h"
#include "api/SpoolwiseAPIServer.h"
#include "core/ErrorLog.h"
#include "ui/shell/SpoolwiseApp.h"

#include <QApplication>
#include <QMainWindow>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int connect_from(const std::string& source, std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0
        || (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The crowd: slowloris sockets trickling a request head, and event streams being read.
class Crowd {
public:
    Crowd(std::uint16_t port, int slow, int streams) : _port(port)
    {
        for (int i = 0; i < slow; ++i)
            _sockets.push_back({"127.0.5." + std::to_string(1 + i / 16), false});
        for (int i = 0; i < streams; ++i)
            _sockets.push_back({"127.0.6." + std::to_string(1 + i / 8), true});
        _thread = std::thread([this] { _run(); });
    }
    ~Crowd()
    {
        _stop = true;
        _thread.join();
        for (const Socket& s : _sockets)
            if (s.fd >= 0)
                ::close(s.fd);
    }
    int open_slow() const { return _open_slow; }
    int open_streams() const { return _open_streams; }
    long reconnects() const { return _reconnects; }

private:
    struct Socket {
        std::string source;
        bool stream;
        int fd = -1;
        size_t sent = 0;
        Clock::time_point next_byte{};
        bool answered = false;
    };

    void _open(Socket& s)
    {
        s.fd = connect_from(s.source, _port);
        s.sent = 0;
        s.answered = false;
        s.next_byte = Clock::now();
        ++_reconnects;
    }

    void _run()
    {
        static const std::string trickle
            = "GET /play?deck=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(4096, 'a');
        static const std::string events = "GET /events HTTP/1.0\r\n\r\n";
        std::vector<pollfd> fds;
        char buffer[64 * 1024];
        while (!_stop) {
            const auto now = Clock::now();
            fds.clear();
            int slow = 0;
            int streams = 0;
            for (Socket& s : _sockets) {
                if (s.fd < 0)
                    _open(s);
                if (s.fd >= 0 && s.stream && s.sent < events.size()) {
                    const ssize_t n = ::send(s.fd, events.data() + s.sent, events.size() - s.sent, MSG_NOSIGNAL);
                    if (n > 0)
                        s.sent += static_cast<size_t>(n);
                }
                if (s.fd >= 0 && !s.stream && now >= s.next_byte && s.sent < trickle.size()) {
                    if (::send(s.fd, trickle.data() + s.sent, 1, MSG_NOSIGNAL) == 1)
                        ++s.sent;
                    s.next_byte = now + std::chrono::seconds(1);
                }
                fds.push_back({s.fd, POLLIN, 0});
                if (s.fd >= 0)
                    (s.stream ? streams : slow) += 1;
            }
            _open_slow = slow;
            _open_streams = streams;
            ::poll(fds.data(), fds.size(), 100);
            for (size_t i = 0; i < fds.size(); ++i) {
                if (fds[i].revents == 0 || _sockets[i].fd < 0)
                    continue;
                const ssize_t n = ::recv(_sockets[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    // Cut (or refused) by the server: come back at once, as an attacker does.
                    ::close(_sockets[i].fd);
                    _sockets[i].fd = -1;
                }
            }
        }
    }

    const std::uint16_t _port;
    std::vector<Socket> _sockets;
    std::atomic<bool> _stop{false};
    std::atomic<int> _open_slow{0};
    std::atomic<int> _open_streams{0};
    std::atomic<long> _reconnects{0};
    std::thread _thread;
};

void pump_for(std::chrono::milliseconds time)
{
    const auto until = Clock::now() + time;
    while (Clock::now() < until)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= until)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct Figures {
    double p50 = 0, p90 = 0, p99 = 0, max = 0;
    int missing = 0;
};

// Presses /play at a pace on a thread of its own while this thread runs the event loop.
Figures press(DeckSimulator& sim, std::uint16_t port, int plays, std::chrono::milliseconds interval)
{
    std::vector<Clock::time_point> sent(static_cast<size_t>(plays));
    std::atomic<int> unanswered{0};
    std::atomic<bool> done{false};
    sim.clear_received();
    std::thread presser([&] {
        for (int i = 0; i < plays; ++i) {
            const auto at = Clock::now();
            sent[static_cast<size_t>(i)] = at;
            if (loopback_get(port, "/play?deck=1").find(" 200 ") == std::string::npos)
                ++unanswered;
            std::this_thread::sleep_until(at + interval);
        }
        done = true;
    });
    pump_until([&] { return done.load(); }, std::chrono::minutes(10));
    presser.join();
    pump_for(std::chrono::milliseconds(500));

    const auto lines = sim.received();
    std::vector<double> ms;
    Figures f;
    for (size_t i = 0; i < sent.size(); ++i) {
        const auto until = i + 1 < sent.size() ? sent[i + 1] : Clock::time_point::max();
        auto first = std::find_if(lines.begin(), lines.end(), [&](const DeckSimulator::ReceivedLine& line) {
            return line.arrived >= sent[i] && line.arrived < until && line.text != "ping"
                && line.text.rfind("transport info", 0) != 0;
        });
        if (first == lines.end()) {
            ++f.missing;
            continue;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(first->arrived - sent[i]).count());
    }
    f.missing += unanswered;
    if (ms.empty())
        return f;
    std::sort(ms.begin(), ms.end());
    f.p50 = ms[ms.size() / 2];
    f.p90 = ms[ms.size() * 9 / 10];
    f.p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    f.max = ms.back();
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    int plays = 100;
    int interval_ms = 250;
    int slow = 700;
    int streams = 256;
    for (int i = 1; i + 1 < argc; i += 2) {
        const int value = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--plays") == 0)
            plays = value;
        else if (std::strcmp(argv[i], "--interval-ms") == 0)
            interval_ms = value;
        else if (std::strcmp(argv[i], "--slow") == 0)
            slow = value;
        else if (std::strcmp(argv[i], "--streams") == 0)
            streams = value;
    }
    const auto dir = std::filesystem::temp_directory_path() / ("spoolwise-crowd-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    set_log_file_path(dir / "log.txt");

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);

    DeckSimulator::make_sample_media(dir / "media", 2, {{"Opening Titles.mov", "01:00:00:00"}});
    DeckSimOptions sim_options;
    sim_options.address = "127.0.4.1";
    sim_options.port = 0;
    sim_options.media_root = dir / "media";
    DeckSimulator sim(sim_options);
    sim.start();

    Config config;
    config.num_decks = 1;
    config.deck_ips = {"127.0.4.1"};
    QMainWindow window;
    AppOptions options;
    options.splash = false;
    options.update_url.clear();
    options.config = config;
    options.api_port = 0;
    options.deck_link.port = sim.port();
    SpoolwiseApp app(&window, options);
    if (!app._api || !app._api->bound()) {
        std::printf("API server did not start\n");
        return 2;
    }
    const std::uint16_t port = app._api->port();
    if (!pump_until([&] { return loopback_get(port, "/status").find("\"connected\": true") != std::string::npos; },
                    std::chrono::seconds(20))) {
        std::printf("the deck never came online\n");
        return 1;
    }
    pump_for(std::chrono::milliseconds(500));

    const auto interval = std::chrono::milliseconds(interval_ms);
    const Figures quiet = press(sim, port, plays, interval);
    std::printf("quiet:   /play -> deck p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms (%d presses)\n", quiet.p50,
                quiet.p90, quiet.p99, quiet.max, plays);

    Figures crowded;
    int open_slow = 0;
    int open_streams = 0;
    long reconnects = 0;
    {
        Crowd crowd(port, slow, streams);
        pump_until([&] { return crowd.open_streams() >= streams && app._api->feed_clients() >= size_t(streams); },
                   std::chrono::seconds(30));
        pump_for(std::chrono::seconds(3));
        crowded = press(sim, port, plays, interval);
        open_slow = crowd.open_slow();
        open_streams = static_cast<int>(app._api->feed_clients());
        reconnects = crowd.reconnects();
    }
    std::printf("crowded: /play -> deck p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms (%d presses; %d slowloris "
                "sockets open, %d streams served, %ld connections made by the crowd)\n",
                crowded.p50, crowded.p90, crowded.p99, crowded.max, plays, open_slow, open_streams, reconnects);
    std::filesystem::remove_all(dir);
    return quiet.missing + crowded.missing > 0 ? 3 : 0;
}
