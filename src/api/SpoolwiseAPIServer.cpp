#include "api/SpoolwiseAPIServer.h"

#include "api/ApiResponse.h"
#include "core/ErrorLog.h"
#include "api/RequestHead.h"
#include "api/RequestRouting.h"

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Timestamp.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t RECEIVE_CHUNK = 16 * 1024;
// What a lingering client may still send before it is simply closed.
constexpr size_t MAX_LINGER_BYTES = 1024 * 1024;
constexpr auto ACCEPT_RETRY = std::chrono::milliseconds(100);
constexpr int MAX_ACCEPTS_PER_ROUND = 64;

struct Connection {
    enum class Stage { reading, complete, lingering, streaming, closed };

    explicit Connection(int fd) : fd(fd) { }
    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int fd;
    std::string client;
    std::string data;
    size_t head_end = std::string::npos;
    Stage stage = Stage::reading;
    Clock::time_point deadline;
    size_t lingered = 0;
    // An event stream's bytes not yet taken by the socket, from `sent` on.
    std::string out;
    size_t sent = 0;
    bool fresh = false; // its stream has not started yet
    int feed_deck = 0;

    size_t backlog() const { return out.size() - sent; }

    void close()
    {
        stage = Stage::closed;
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// The client's address as the trace records write it; empty when it cannot be read.
std::string client_text(const sockaddr_storage& peer)
{
    char ip[INET6_ADDRSTRLEN] = "";
    std::uint16_t port = 0;
    if (peer.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(peer);
        ::inet_ntop(AF_INET, &in.sin_addr, ip, sizeof ip);
        port = ntohs(in.sin_port);
    } else if (peer.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(peer);
        ::inet_ntop(AF_INET6, &in6.sin6_addr, ip, sizeof ip);
        port = ntohs(in6.sin6_port);
    }
    return format_client(ip, port);
}

int poll_timeout_ms(Clock::time_point now, Clock::time_point until)
{
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    return static_cast<int>(
        std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, SpoolwiseAPIServer::POLL_INTERVAL.count()));
}

std::string request_entry(std::string_view method, std::string_view target, std::string_view client)
{
    std::string entry(method);
    entry += ' ';
    entry += target;
    entry += " from ";
    entry += client;
    return entry;
}

// Reads what is there. Returns false when the connection has to go (end of stream or error).
bool receive_into(Connection& connection)
{
    char buffer[RECEIVE_CHUNK];
    ssize_t n;
    do {
        n = ::recv(connection.fd, buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        if (connection.stage == Connection::Stage::reading) {
            const size_t before = connection.data.size();
            connection.data.append(buffer, static_cast<size_t>(n));
            connection.head_end = find_head_end(connection.data, before);
            if (connection.head_end != std::string::npos || connection.data.size() > RequestHead::MAX_SIZE)
                connection.stage = Connection::Stage::complete;
        } else {
            connection.lingered += static_cast<size_t>(n);
            if (connection.lingered > MAX_LINGER_BYTES)
                return false;
        }
        return true;
    }
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// Sends the whole answer, waiting at most SEND_TIMEOUT for a client that does not read.
// Gives up early when the wake pipe turns readable: the server is stopping.
bool send_all(int fd, std::string_view bytes, int wake_fd)
{
    const auto deadline = Clock::now() + SpoolwiseAPIServer::SEND_TIMEOUT;
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wake_fd, POLLIN, 0}};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR)
            return false;
        if (fds[1].revents != 0)
            return false;
    }
    return true;
}

// Sends what the socket takes now, without waiting. Returns false when the connection has
// to go.
bool flush_stream(Connection& connection)
{
    while (connection.sent < connection.out.size()) {
        const ssize_t n = ::send(connection.fd, connection.out.data() + connection.sent,
                                 connection.out.size() - connection.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            connection.sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        return false;
    }
    if (connection.sent == connection.out.size()) {
        connection.out.clear();
        connection.sent = 0;
    } else if (connection.sent > connection.out.size() / 2) {
        connection.out.erase(0, connection.sent);
        connection.sent = 0;
    }
    return true;
}

// The Date header changes once a second.
const std::string& http_date()
{
    thread_local std::time_t cached_second = -1;
    thread_local std::string cached;
    const std::time_t now = std::time(nullptr);
    if (now != cached_second) {
        cached
            = Poco::DateTimeFormatter::format(Poco::Timestamp::fromEpochTime(now), Poco::DateTimeFormat::HTTP_FORMAT);
        cached_second = now;
    }
    return cached;
}

void answer(DeckControl& app, const RequestGuard& guard, Connection& connection, int wake_fd)
{
    const std::string_view data = connection.data;
    const bool oversized = connection.head_end == std::string::npos || connection.head_end > RequestHead::MAX_SIZE;
    const RequestHead head
        = oversized ? oversized_request(data) : parse_request_head(data.substr(0, connection.head_end));
    // The target as every record shows it: a key in it never reaches the log.
    const std::string entry = request_entry(head.method, log_target(head.target), connection.client);

    // The request's entries go to the file together, before the answer, so whoever reads
    // the log after the answer finds them.
    LogBatch log;
    ApiResponse response;
    GuardVerdict verdict;
    if (head.refusal_status != 400)
        verdict = guard.check(head);
    if (head.refusal_status == 400) {
        // The refusal is recorded, and then the answer to it like every other answer.
        log.add("HTTP Request", entry);
        response = ApiResponse{head.refusal_status, "text/plain", head.refusal_body};
    } else if (verdict.status != 0) {
        // Refused before anything else, a POST from a page included: nothing is acted on.
        // This one entry is the answer's: the target is written once.
        log.add("HTTP refused", entry + ": " + verdict.reason);
        response = ApiResponse{verdict.status, "text/plain",
                               verdict.body.empty() ? std::string(reason_phrase(verdict.status)) : verdict.body};
        response.allow_origin = verdict.allow_origin;
        if (verdict.status == 401)
            response.headers.push_back("WWW-Authenticate: Bearer");
    } else if (head.refusal_status != 0) {
        log.add("HTTP Request", entry);
        response = ApiResponse{head.refusal_status, "text/plain", head.refusal_body};
        response.allow_origin = verdict.allow_origin;
    } else {
        try {
            response = handle_get(app, head.target, connection.client, log);
        } catch (const std::exception& e) {
            response = ApiResponse{500, "text/plain", exception_text(e)};
        }
        response.allow_origin = verdict.allow_origin;
    }
    if (verdict.status == 0)
        log.add("HTTP Request", entry);
    log.flush();

    connection.data = std::string();
    if (response.stream) {
        // The head goes out with the stream's opening, in the feed step; never waited for.
        connection.out = format_answer(response, http_date());
        connection.sent = 0;
        connection.stage = Connection::Stage::streaming;
        connection.fresh = true;
        connection.feed_deck = response.feed_deck;
        connection.deadline = Clock::time_point::max();
        return;
    }
    if (!send_all(connection.fd, format_answer(response, http_date()), wake_fd)) {
        connection.close();
        return;
    }
    ::shutdown(connection.fd, SHUT_WR);
    connection.stage = Connection::Stage::lingering;
    connection.deadline = Clock::now() + SpoolwiseAPIServer::LINGER_TIMEOUT;
}

bool is_streaming(const std::unique_ptr<Connection>& connection)
{
    return connection->stage == Connection::Stage::streaming;
}

// Queues what the feed has to every event stream and sends what each socket takes now. A
// stream that has fallen max_backlog behind is dropped: its client is not reading.
void feed_streams(EventFeed& feed, std::vector<std::unique_ptr<Connection>>& connections, size_t max_backlog,
                  std::atomic<std::uint64_t>& dropped)
{
    if (std::none_of(connections.begin(), connections.end(), is_streaming))
        return;
    const auto now = Clock::now();
    const std::vector<EventFeed::Message> messages = feed.collect(now);
    for (auto& connection : connections) {
        if (!is_streaming(connection))
            continue;
        if (connection->fresh) {
            connection->out += feed.opening(now, connection->feed_deck);
            connection->fresh = false;
        } else {
            for (const auto& message : messages)
                if (message.deck == 0 || connection->feed_deck == 0 || message.deck == connection->feed_deck)
                    connection->out += message.bytes;
        }
        if (connection->backlog() > max_backlog) {
            log_error("HTTP events",
                      "dropped " + connection->client + ": " + std::to_string(connection->backlog())
                          + " bytes not read");
            ++dropped;
            connection->close();
            continue;
        }
        if (!flush_stream(*connection))
            connection->close();
    }
}

} // namespace

SpoolwiseAPIServer::SpoolwiseAPIServer(DeckControl& app, std::uint16_t port, std::string bind_address, FeedOptions feed)
    : _app(app), _requested_port(port), _bind_address(std::move(bind_address)), _port(port), _feed_options(feed)
{
}

SpoolwiseAPIServer::~SpoolwiseAPIServer()
{
    stop();
}

void SpoolwiseAPIServer::start()
{
    if (_thread.joinable())
        return;
    try {
        Poco::Net::ServerSocket listener;
        // Address reuse lets a restarted application take its port back at once; port reuse
        // stays off so a second instance fails instead of sharing the port.
        listener.bind(Poco::Net::SocketAddress(_bind_address, _requested_port), true, false);
        listener.listen();
        listener.setBlocking(false);
        ::fcntl(listener.impl()->sockfd(), F_SETFD, FD_CLOEXEC);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::system_error(errno, std::generic_category(), "wake pipe");
        _wake_read = fds[0];
        _wake_write = fds[1];
        _listener = listener;
        _port = listener.address().port();
        _watch_board();
        _stopping = false;
        _thread = std::thread(&SpoolwiseAPIServer::_serve, this);
    } catch (const std::exception& e) {
        _listener.close();
        _listener = Poco::Net::ServerSocket();
        _unwatch_board();
        _close_wake_pipe();
        _port = _requested_port;
        log_error("HTTP API server", e);
        std::cout << "⚠ Could not start API server on port " << _requested_port << ": " << exception_text(e)
                  << std::endl;
        return;
    }
    _bound = true;
    std::cout << "✓ Spoolwise API running on http://localhost:" << _port << std::endl;
}

void SpoolwiseAPIServer::stop()
{
    if (!_thread.joinable())
        return;
    _stopping = true;
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(_wake_write, &byte, 1);
    _thread.join();
    _listener.close();
    _listener = Poco::Net::ServerSocket();
    _unwatch_board();
    _close_wake_pipe();
    _feed_clients = 0;
    _bound = false;
    _port = _requested_port;
}

void SpoolwiseAPIServer::_close_wake_pipe()
{
    if (_wake_read >= 0)
        ::close(_wake_read);
    if (_wake_write >= 0)
        ::close(_wake_write);
    _wake_read = _wake_write = -1;
}

void SpoolwiseAPIServer::_watch_board()
{
    _board = _app.state_board();
    if (!_board)
        return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "feed wake pipe");
    _feed_wake_read = fds[0];
    _feed_wake_write = fds[1];
    // A full pipe already holds a wake-up, so a failed write loses nothing.
    _board_listener = _board->subscribe([fd = _feed_wake_write] {
        const char byte = 1;
        [[maybe_unused]] ssize_t ignored = ::write(fd, &byte, 1);
    });
}

void SpoolwiseAPIServer::_unwatch_board()
{
    if (_board)
        _board->unsubscribe(_board_listener);
    _board.reset();
    if (_feed_wake_read >= 0)
        ::close(_feed_wake_read);
    if (_feed_wake_write >= 0)
        ::close(_feed_wake_write);
    _feed_wake_read = _feed_wake_write = -1;
}

void SpoolwiseAPIServer::_serve()
{
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<pollfd> fds;
    std::vector<Connection*> complete;
    Clock::time_point accept_paused_until{};
    const int listen_fd = _listener.impl()->sockfd();
    std::optional<EventFeed> feed;
    if (_board)
        feed.emplace(_board, _feed_options, Clock::now());
    constexpr size_t FIRST_CONNECTION = 3;

    while (!_stopping) {
        try {
            auto now = Clock::now();
            const bool accepting = connections.size() < MAX_CONNECTIONS && now >= accept_paused_until;
            Clock::time_point wake_at = now + POLL_INTERVAL;
            if (!accepting && connections.size() < MAX_CONNECTIONS)
                wake_at = std::min(wake_at, accept_paused_until);
            const bool streaming = _feed_clients > 0;
            if (streaming)
                wake_at = std::min(wake_at, feed->next_due());
            fds.clear();
            fds.push_back({_wake_read, POLLIN, 0});
            fds.push_back({accepting ? listen_fd : -1, POLLIN, 0});
            fds.push_back({_feed_wake_read, POLLIN, 0});
            for (const auto& connection : connections) {
                const bool pending = connection->stage == Connection::Stage::streaming && connection->backlog() > 0;
                fds.push_back({connection->fd, static_cast<short>(POLLIN | (pending ? POLLOUT : 0)), 0});
                wake_at = std::min(wake_at, connection->deadline);
            }

            if (::poll(fds.data(), fds.size(), poll_timeout_ms(now, wake_at)) < 0 && errno != EINTR)
                throw std::system_error(errno, std::generic_category(), "poll");
            if (_stopping)
                break;
            // Drained before the work they announce: a change published while this round
            // runs leaves its own wake-up for the next poll.
            for (const size_t wake : {size_t{0}, size_t{2}}) {
                if (fds[wake].revents != 0) {
                    char drain[64];
                    while (::read(fds[wake].fd, drain, sizeof drain) > 0) { }
                }
            }

            // Connections first, in the order they were accepted, so new ones queue behind.
            complete.clear();
            for (size_t i = 0; i < connections.size(); ++i) {
                Connection& connection = *connections[i];
                const short revents = fds[i + FIRST_CONNECTION].revents;
                if (revents == 0)
                    continue;
                if ((revents & POLLOUT) && !flush_stream(connection)) {
                    connection.close();
                    continue;
                }
                if ((revents & ~POLLOUT) == 0)
                    continue;
                if (!receive_into(connection))
                    connection.close();
                else if (connection.stage == Connection::Stage::complete)
                    complete.push_back(&connection);
            }

            if (fds[1].revents != 0) {
                for (int n = 0; n < MAX_ACCEPTS_PER_ROUND && connections.size() < MAX_CONNECTIONS; ++n) {
                    sockaddr_storage peer{};
                    socklen_t peer_size = sizeof peer;
                    // Non-blocking, and not inherited by programs the application starts.
                    const int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &peer_size,
                                             SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (fd < 0) {
                        if (errno == EINTR || errno == ECONNABORTED)
                            continue;
                        // Out of descriptors or another failure: try again shortly rather
                        // than spin on a listener that stays readable.
                        if (errno != EAGAIN && errno != EWOULDBLOCK)
                            accept_paused_until = Clock::now() + ACCEPT_RETRY;
                        break;
                    }
                    auto connection = std::make_unique<Connection>(fd);
                    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &SEND_BUFFER, sizeof SEND_BUFFER);
                    connection->client = client_text(peer);
                    connection->deadline = Clock::now() + _head_timeout;
                    // A client usually sends its request with the connection: reading now
                    // saves a trip through poll.
                    if (!receive_into(*connection))
                        connection->close();
                    else if (connection->stage == Connection::Stage::complete)
                        complete.push_back(connection.get());
                    connections.push_back(std::move(connection));
                }
            }

            for (Connection* connection : complete) {
                if (_stopping)
                    break;
                try {
                    answer(_app, _guard, *connection, _wake_read);
                } catch (const std::exception& e) {
                    log_error("HTTP API server", e);
                    connection->close();
                }
            }

            if (feed)
                feed_streams(*feed, connections, _feed_options.max_backlog, _feed_dropped);

            now = Clock::now();
            for (auto& connection : connections)
                if (connection->stage != Connection::Stage::closed && now >= connection->deadline)
                    connection->close();
            std::erase_if(connections, [](const auto& c) { return c->stage == Connection::Stage::closed; });
            _feed_clients
                = static_cast<size_t>(std::count_if(connections.begin(), connections.end(), [](const auto& c) {
                      return c->stage == Connection::Stage::streaming;
                  }));

        } catch (const std::exception& e) {
            log_error("HTTP API server", e);
        }
    }
}
