// Many /events clients at once, each reading its stream as fast as it comes, on one thread.
// Reports the events delivered per second in all and per client, and the streams that ended
// early (a client the server dropped, or a refusal).
//
//   sse_clients --port N [--clients 100] [--seconds 10] [--path /events]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Client {
    int fd = -1;
    std::string tail; // the end of what was read, so an event split across reads is counted once
    long long events = 0;
    long long bytes = 0;
    // Only decides whether the descriptor is still polled; the descriptor itself is closed after
    // the final summary, ended or not.
    bool open = true;
};

// Counts event lines by their marker, joining the end of the previous read to this one. If one
// read ends in "\nevent" and the next begins with ": ", the marker is found on the second call.
long long count_events(Client& client, std::string_view chunk)
{
    static constexpr std::string_view MARK = "\nevent: ";
    std::string text = client.tail;
    text += chunk;
    long long n = 0;
    for (size_t at = text.find(MARK); at != std::string::npos; at = text.find(MARK, at + 1))
        ++n;
    // The marker is 8 characters and at most 7 are kept, so the tail can never hold a whole marker
    // and nothing is counted twice. A shorter text is kept entire.
    client.tail = text.substr(text.size() >= MARK.size() - 1 ? text.size() - (MARK.size() - 1) : 0);
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    int port = 0;
    int clients = 100;
    double seconds = 10;
    std::string path = "/events";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--port")
            port = std::atoi(argv[i + 1]);
        else if (flag == "--clients")
            clients = std::atoi(argv[i + 1]);
        else if (flag == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (flag == "--path")
            path = argv[i + 1];
    }
    // The port has no usable default, so leaving it out, or giving text that atoi turns into 0,
    // ends here.
    if (port <= 0 || clients <= 0) {
        std::fprintf(stderr, "usage: sse_clients --port N [--clients 100] [--seconds 10] [--path /events]\n");
        return 2;
    }

    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // An HTTP/1.0 request rules out a chunked reply under the protocol, so no chunk sizes fall in
    // the middle of the event text.
    const std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";
    std::vector<Client> all(static_cast<size_t>(clients));
    for (Client& c : all) {
        // All clients connect before the clock starts, and one failure ends the run, so the
        // figures are for the full number asked for. MSG_NOSIGNAL turns a closed connection into
        // an error return instead of a fatal SIGPIPE.
        c.fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (c.fd < 0 || ::connect(c.fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0
            || ::send(c.fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
            std::perror("sse_clients: connect");
            return 1;
        }
    }

    // The opening (every deck once) is not counted: only what flows while the decks play.
    const auto start = std::chrono::steady_clock::now();
    const auto count_from = start + std::chrono::milliseconds(500);
    const auto end = count_from
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<pollfd> fds;
    char buffer[65536];
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            break;
        fds.clear();
        // poll() skips a negative descriptor and sets its revents to 0, so ended streams keep
        // their place and fds[i] still belongs to all[i].
        for (const Client& c : all)
            fds.push_back({c.open ? c.fd : -1, POLLIN, 0});
        // Rounded up, because with 0.4 ms left a truncated timeout would be 0 and the loop would
        // spin until the end.
        const int wait = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(end - now).count());
        if (::poll(fds.data(), fds.size(), wait) < 0)
            break;
        const bool counting = std::chrono::steady_clock::now() >= count_from;
        for (size_t i = 0; i < all.size(); ++i) {
            // Hang-ups and errors also set revents, so they reach recv(), whose result of 0 or
            // less marks the stream as ended.
            if (fds[i].revents == 0)
                continue;
            const ssize_t n = ::recv(all[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                all[i].open = false;
                continue;
            }
            // Runs during the uncounted opening too, so that the tail is right when counting
            // begins.
            const long long events = count_events(all[i], std::string_view(buffer, static_cast<size_t>(n)));
            if (counting) {
                all[i].events += events;
                all[i].bytes += n;
            }
        }
    }

    long long events = 0;
    long long bytes = 0;
    // -1 stands for no client looked at yet; real counts are never negative, so it cannot be
    // mistaken for one.
    long long least = -1;
    int ended = 0;
    for (Client& c : all) {
        events += c.events;
        bytes += c.bytes;
        least = least < 0 ? c.events : std::min(least, c.events);
        ended += c.open ? 0 : 1;
        ::close(c.fd);
    }
    // Rates divide by the requested seconds, not a measured time. With 100 clients and 50000
    // events in 10 seconds, it prints 5000 events/s and 50.0 per client.
    std::printf("sse: %d clients, %lld events in %.1f s: %.0f events/s delivered, %.1f per client per s "
                "(fewest %lld), %.1f MB/s, %d streams ended early\n",
                clients, events, seconds, static_cast<double>(events) / seconds,
                static_cast<double>(events) / seconds / clients, least, static_cast<double>(bytes) / seconds / 1e6,
                ended);
    return 0;
}
