#include "api/SpoolwiseAPIServer.h"

#include "api/ApiResponse.h"
#include "api/HttpConnection.h"
#include "api/ReadTally.h"
#include "api/RequestHead.h"
#include "api/RequestRouting.h"
#include "core/ErrorLog.h"
#include "core/LogQuote.h"
#include "core/platform/Poller.h"
#include "core/platform/SocketCalls.h"

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Timestamp.h>

#include <algorithm>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Connection = HttpConnection;
using Stage = HttpConnection::Stage;

constexpr auto ACCEPT_RETRY = std::chrono::milliseconds(100);
constexpr int MAX_ACCEPTS_PER_ROUND = 64;
constexpr std::string_view READ_SUMMARY_CONTEXT = "HTTP reads";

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

// True when an If-None-Match value ("*", or validators separated by commas, weak or not)
// names the current one.
bool etag_listed(std::string_view list, std::string_view etag)
{
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string_view::npos)
            end = list.size();
        std::string_view item = list.substr(start, end - start);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        if (item.starts_with("W/"))
            item.remove_prefix(2);
        if (item == "*" || item == etag)
            return true;
        start = end + 1;
    }
    return false;
}

// What each client address holds now.
struct AddressUse {
    std::size_t connections = 0;
    std::size_t streams = 0;
    bool refusal_logged = false; // once per time an address reaches its limit
};

class AddressBook {
public:
    AddressUse& operator[](const std::string& ip) { return _use[ip]; }
    std::size_t streams() const { return _streams; }
    void stream_opened(const std::string& ip)
    {
        ++_use[ip].streams;
        ++_streams;
    }
    // Forgets a connection that goes.
    void closed(const Connection& connection, bool was_streaming)
    {
        auto it = _use.find(connection.ip());
        if (it == _use.end())
            return;
        if (was_streaming) {
            --it->second.streams;
            --_streams;
        }
        if (--it->second.connections == 0)
            _use.erase(it);
    }

private:
    std::unordered_map<std::string, AddressUse> _use;
    std::size_t _streams = 0;
};

// A request whose head is in, parsed, waiting for its turn.
struct Ready {
    Connection* connection;
    RequestHead head;
    bool read; // only reads state: answered after the actions, counted instead of logged
};

Ready parse(Connection& connection)
{
    const std::string& data = connection.data();
    const bool oversized = connection.head_end() == std::string::npos || connection.head_end() > RequestHead::MAX_SIZE;
    RequestHead head = oversized ? oversized_request(data)
                                 : parse_request_head(std::string_view(data).substr(0, connection.head_end()));
    const bool read = head.refusal_status == 0 && is_read_request(head.target);
    return Ready{&connection, std::move(head), read};
}

void answer(DeckControl& app, const RequestGuard& guard, AddressBook& book, ReadTally& reads, Connection& connection,
            const Ready& ready, std::chrono::milliseconds answer_timeout)
{
    const RequestHead& head = ready.head;
    // The target as every record shows it: a key in it never reaches the log. Built only
    // for a request that is logged.
    const auto entry = [&] { return request_entry(head.method, log_target(head.target), connection.client()); };

    // The request's entries go to the file together, before the answer, so whoever reads
    // the log after the answer finds them.
    LogBatch log;
    ApiResponse response;
    GuardVerdict verdict;
    if (head.refusal_status != 400)
        verdict = guard.check(head);
    if (head.refusal_status == 400) {
        // The refusal is recorded, and then the answer to it like every other answer.
        log.add("HTTP Request", entry());
        response = ApiResponse{head.refusal_status, "text/plain", head.refusal_body};
    } else if (verdict.status != 0) {
        // Refused before anything else, a POST from a page included: nothing is acted on.
        // This one entry is the answer's: the target is written once.
        log.add("HTTP refused", entry() + ": " + verdict.reason);
        response = ApiResponse{verdict.status, "text/plain",
                               verdict.body.empty() ? std::string(reason_phrase(verdict.status)) : verdict.body};
        response.allow_origin = verdict.allow_origin;
        if (verdict.status == 401)
            response.headers.push_back("WWW-Authenticate: Bearer");
    } else if (head.refusal_status != 0) {
        log.add("HTTP Request", entry());
        response = ApiResponse{head.refusal_status, "text/plain", head.refusal_body};
        response.allow_origin = verdict.allow_origin;
    } else {
        try {
            response = ready.read ? handle_read(app, head.target)
                                  : handle_get(app, head.target, connection.client(), log);
        } catch (const std::exception& e) {
            response = ApiResponse{500, "text/plain", exception_text(e)};
        }
        response.allow_origin = verdict.allow_origin;
        if (response.status == 200 && !response.etag.empty() && head.if_none_match
            && etag_listed(*head.if_none_match, response.etag)) {
            response.status = 304;
            response.body.clear();
        }
        // A crowd of dashboards on one machine, or in all, must leave room for the rest.
        if (response.stream
            && (book.streams() >= SpoolwiseAPIServer::MAX_STREAMS
                || book[connection.ip()].streams >= SpoolwiseAPIServer::MAX_STREAMS_PER_ADDRESS)) {
            const std::string allow = response.allow_origin;
            response = ApiResponse{503, "text/plain", "Too many event streams"};
            response.allow_origin = allow;
        }
    }
    // A read that failed, or a stream refused for the crowd, is logged like any other request.
    const bool counted = ready.read && verdict.status == 0 && response.status < 500;
    if (counted)
        reads.count(connection.ip(), Clock::now());
    else if (verdict.status == 0)
        log.add("HTTP Request", entry());
    log.flush();

    if (response.stream) {
        // The head goes out with the stream's opening, in the feed step; never waited for.
        book.stream_opened(connection.ip());
        connection.stream(format_answer(response, http_date()), response.feed_deck);
        return;
    }
    connection.answer(format_answer(response, http_date()), Clock::now() + answer_timeout,
                      SpoolwiseAPIServer::LINGER_TIMEOUT);
    if (!connection.flush())
        connection.close();
}

// Says no to a connection over its address's limit, without reading it or waiting on it.
void refuse_crowded(int fd, const PeerAddress& peer, AddressUse& use)
{
    if (!use.refusal_logged) {
        use.refusal_logged = true;
        log_error("HTTP refused",
                  "connections from " + log_quote(peer.ip) + ": more than "
                      + std::to_string(SpoolwiseAPIServer::MAX_PER_ADDRESS)
                      + " at once; further ones are answered 503 until some close");
    }
    const std::string bytes = format_answer(ApiResponse{503, "text/plain", "Too many connections"}, http_date());
    send_some(fd, bytes.data(), bytes.size());
    shutdown_sending(fd);
    close_socket(fd);
}

bool is_streaming(const std::unique_ptr<Connection>& connection)
{
    return connection->stage() == Stage::streaming;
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
            connection->queue(feed.opening(now, connection->feed_deck));
            connection->fresh = false;
        } else {
            for (const auto& message : messages)
                if (message.deck == 0 || connection->feed_deck == 0 || message.deck == connection->feed_deck)
                    connection->queue(message.bytes);
        }
        if (connection->backlog() > max_backlog) {
            log_error("HTTP events",
                      "dropped " + connection->client() + ": " + std::to_string(connection->backlog())
                          + " bytes not read");
            ++dropped;
            connection->close();
            continue;
        }
        if (!connection->flush())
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
        // Every accepted connection starts with the listener's send buffer: set once here,
        // not with a call per connection.
        set_send_buffer(listener.impl()->sockfd(), SEND_BUFFER);
        listener.listen(128);
        // The connections, the decks' sockets and the files the program keeps open.
        raise_descriptor_limit(MAX_CONNECTIONS + 1024);
        listener.setBlocking(false);
        _wake = std::make_unique<WakePipe>();
        _listener = listener;
        _port = listener.address().port();
        _watch_board();
        _stopping = false;
        _thread = std::thread(&SpoolwiseAPIServer::_serve, this);
    } catch (const std::exception& e) {
        _listener.close();
        _listener = Poco::Net::ServerSocket();
        _unwatch_board();
        _wake.reset();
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
    _wake->wake();
    _thread.join();
    _listener.close();
    _listener = Poco::Net::ServerSocket();
    _unwatch_board();
    _wake.reset();
    _feed_clients = 0;
    _connections = 0;
    _bound = false;
    _port = _requested_port;
}

void SpoolwiseAPIServer::_watch_board()
{
    _board = _app.state_board();
    if (!_board)
        return;
    _board_listener = _board->subscribe([wake = _wake.get()] { wake->wake(); });
}

void SpoolwiseAPIServer::_unwatch_board()
{
    if (_board)
        _board->unsubscribe(_board_listener);
    _board.reset();
}

void SpoolwiseAPIServer::_serve()
{
    std::vector<std::unique_ptr<Connection>> connections;
    Poller poller;
    std::vector<Ready> ready;
    AddressBook book;
    Clock::time_point accept_paused_until{};
    const int listen_fd = _listener.impl()->sockfd();
    std::optional<EventFeed> feed;
    ReadTally reads(_read_summary_interval);
    if (_board)
        feed.emplace(_board, _feed_options, Clock::now());

    while (!_stopping) {
        try {
            auto now = Clock::now();
            const bool accepting = connections.size() < MAX_CONNECTIONS && now >= accept_paused_until;
            Clock::time_point wake_at = now + POLL_INTERVAL;
            if (!accepting && connections.size() < MAX_CONNECTIONS)
                wake_at = std::min(wake_at, accept_paused_until);
            if (_feed_clients > 0)
                wake_at = std::min(wake_at, feed->next_due());
            wake_at = std::min(wake_at, reads.due());
            poller.clear();
            const size_t wake_item = poller.add(_wake->fd(), true, false);
            const size_t listen_item = poller.add(accepting ? listen_fd : -1, true, false);
            const size_t first_connection = listen_item + 1;
            for (const auto& connection : connections) {
                poller.add(connection->fd(), true, connection->wants_to_write());
                wake_at = std::min(wake_at, connection->deadline);
            }

            if (!poller.wait(poll_timeout_ms(now, wake_at)))
                throw std::runtime_error("poll failed");
            if (_stopping)
                break;
            // Drained before the work it announces: a change published while this round
            // runs leaves its own wake-up for the next poll.
            if (poller.readable(wake_item))
                _wake->drain();

            // Connections first, in the order they were accepted, so new ones queue behind.
            ready.clear();
            for (size_t i = 0; i < connections.size(); ++i) {
                Connection& connection = *connections[i];
                const size_t item = first_connection + i;
                if (poller.writable(item) && !connection.flush()) {
                    connection.close();
                    continue;
                }
                if (!poller.readable(item))
                    continue;
                if (!connection.receive())
                    connection.close();
                else if (connection.stage() == Stage::complete)
                    ready.push_back(parse(connection));
            }

            if (poller.readable(listen_item)) {
                for (int n = 0; n < MAX_ACCEPTS_PER_ROUND && connections.size() < MAX_CONNECTIONS; ++n) {
                    int fd = -1;
                    PeerAddress peer;
                    const AcceptResult accepted = accept_connection(listen_fd, fd, peer);
                    if (accepted == AcceptResult::retry)
                        continue;
                    if (accepted == AcceptResult::failed)
                        // Out of descriptors or another failure: try again shortly rather
                        // than spin on a listener that stays readable.
                        accept_paused_until = Clock::now() + ACCEPT_RETRY;
                    if (accepted != AcceptResult::accepted)
                        break;
                    AddressUse& use = book[peer.ip];
                    if (use.connections >= MAX_PER_ADDRESS) {
                        refuse_crowded(fd, peer, use);
                        continue;
                    }
                    ++use.connections;
                    auto connection = std::make_unique<Connection>(fd, peer.ip, format_client(peer.ip, peer.port));
                    connection->deadline = Clock::now() + _head_timeout;
                    // A client usually sends its request with the connection: reading now
                    // saves a trip through poll.
                    if (!connection->receive())
                        connection->close();
                    else if (connection->stage() == Stage::complete)
                        ready.push_back(parse(*connection));
                    connections.push_back(std::move(connection));
                }
            }

            // A button press goes ahead of the state reads waiting with it. Most rounds have
            // them in order already, and the stable partition would copy them all to a buffer.
            const auto is_action = [](const Ready& r) { return !r.read; };
            if (!std::is_partitioned(ready.begin(), ready.end(), is_action))
                std::stable_partition(ready.begin(), ready.end(), is_action);
            for (const Ready& r : ready) {
                if (_stopping)
                    break;
                try {
                    answer(_app, _guard, book, reads, *r.connection, r, _answer_timeout);
                    ++_answered;
                } catch (const std::exception& e) {
                    log_error("HTTP API server", e);
                    r.connection->close();
                }
            }

            if (feed)
                feed_streams(*feed, connections, _feed_options.max_backlog, _feed_dropped);

            now = Clock::now();
            size_t streams = 0;
            for (auto& connection : connections) {
                if (connection->stage() != Stage::closed && now >= connection->deadline)
                    connection->close();
                if (connection->stage() == Stage::closed)
                    book.closed(*connection, connection->streamed());
                else if (connection->stage() == Stage::streaming)
                    ++streams;
            }
            std::erase_if(connections, [](const auto& c) { return c->stage() == Stage::closed; });
            _feed_clients = streams;
            _connections = connections.size();
            if (auto summary = reads.take_due(now))
                log_error(READ_SUMMARY_CONTEXT, *summary);
        } catch (const std::exception& e) {
            log_error("HTTP API server", e);
        }
    }
    if (auto summary = reads.take_all())
        log_error(READ_SUMMARY_CONTEXT, *summary);
}
