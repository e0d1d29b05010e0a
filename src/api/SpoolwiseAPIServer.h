#pragma once

#include "api/ApiPort.h"
#include "api/DeckControl.h"
#include "api/EventFeed.h"
#include "api/ReadTally.h"
#include "api/RequestGuard.h"
#include "core/platform/WakePipe.h"

#include <Poco/Net/ServerSocket.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

// The HTTP control API that button panels call (GET /play?deck=2 and the like).
//
// One thread serves every connection: it polls them all, collects each request head and
// answers complete requests, actions ahead of reads. Nothing waits on a client: a client
// that is slow to send is cut HEAD_TIMEOUT after it connected, and every answer goes out
// from the connection's own buffer as fast as the client takes it; one that has not taken
// its answer within ANSWER_TIMEOUT is closed.
//
// No client address may hold more than MAX_PER_ADDRESS connections (the next is answered
// 503 and closed), nor more than MAX_STREAMS_PER_ADDRESS event streams; MAX_STREAMS streams
// in all. So neither a flood from one machine nor a crowd of dashboards locks panels out.
//
// Each action and each refusal is logged with the request; read-only requests are counted
// and logged as one summary line at most once a minute (see ReadTally), and at stop().
//
// Requests from web pages on other sites, to names that are not this machine's, or without
// the key when one is set are refused before they act (see RequestGuard).
//
// /events clients stay connected on the same thread: each change the window publishes is
// rendered once and queued to every client without waiting for any; a client that falls
// FeedOptions::max_backlog behind is dropped.
class SpoolwiseAPIServer {
public:
    static constexpr std::chrono::milliseconds POLL_INTERVAL{500};
    static constexpr std::chrono::seconds HEAD_TIMEOUT{2};
    static constexpr std::chrono::seconds ANSWER_TIMEOUT{5};
    // After the answer, what the client still sends is read and dropped for this long, so
    // closing does not reset the connection before the client has read the answer.
    static constexpr std::chrono::seconds LINGER_TIMEOUT{2};
    // Beyond this many open connections new ones wait in the listen backlog. Room for a
    // crowd that keeps every address at its limit, and the panels beside it.
    static constexpr std::size_t MAX_CONNECTIONS = 4096;
    static constexpr std::size_t MAX_PER_ADDRESS = 16;
    static constexpr std::size_t MAX_STREAMS = 256;
    static constexpr std::size_t MAX_STREAMS_PER_ADDRESS = 8;
    // Each connection's kernel send buffer: answers are a few kilobytes, and a fixed size
    // keeps clients that do not read from pinning megabytes each.
    static constexpr int SEND_BUFFER = 64 * 1024;

    // Stores its arguments and opens nothing. Port 0 takes any free port (see port()).
    explicit SpoolwiseAPIServer(DeckControl& app, std::uint16_t port = HTTP_PORT, std::string bind_address = "0.0.0.0",
                                FeedOptions feed = {});
    ~SpoolwiseAPIServer();
    SpoolwiseAPIServer(const SpoolwiseAPIServer&) = delete;
    SpoolwiseAPIServer& operator=(const SpoolwiseAPIServer&) = delete;

    // start() and stop() belong to the thread that owns the server (the UI thread).
    // Binds and starts serving. Never raises: a failure is logged and printed, and the
    // application carries on without the API. Does nothing while serving.
    void start();
    // Ends serving and closes the listening socket; returns once the serving thread has
    // finished. Safe to call more than once, or without start().
    void stop();

    // Before start(): how long a client gets to send its request head (HEAD_TIMEOUT unless
    // a test shortens it).
    void set_head_timeout(std::chrono::milliseconds timeout) { _head_timeout = timeout; }
    // Before start(): how long a client gets to take its answer (ANSWER_TIMEOUT unless a
    // test shortens it).
    void set_answer_timeout(std::chrono::milliseconds timeout) { _answer_timeout = timeout; }

    // Before start(): how often at most the count of read-only requests is logged (once a
    // minute unless a test shortens it).
    void set_read_summary_interval(std::chrono::milliseconds interval) { _read_summary_interval = interval; }

    // The access settings; may be called from any thread, and applies from the next request.
    void set_access(const ApiAccess& access) { _guard.set_access(access); }

    bool bound() const { return _bound; }
    // The port being served (the one chosen when constructed with 0), else the one asked for.
    std::uint16_t port() const { return _port; }
    // The address listened on, as constructed.
    const std::string& bind_address() const { return _bind_address; }
    // /events clients connected now, and those dropped so far for not reading.
    std::size_t feed_clients() const { return _feed_clients; }
    // Client connections open now, in any stage.
    std::size_t connections() const { return _connections; }
    std::uint64_t feed_dropped() const { return _feed_dropped; }
    // Requests answered so far; counted once the answer is on its way.
    std::uint64_t answered() const { return _answered; }

private:
    void _serve();
    void _watch_board();
    void _unwatch_board();

    DeckControl& _app;
    RequestGuard _guard;
    const std::uint16_t _requested_port;
    const std::string _bind_address;
    std::atomic<std::uint16_t> _port;
    std::chrono::milliseconds _head_timeout{HEAD_TIMEOUT};
    std::chrono::milliseconds _answer_timeout{ANSWER_TIMEOUT};
    std::chrono::milliseconds _read_summary_interval{ReadTally::DEFAULT_INTERVAL};
    std::atomic<bool> _bound{false};
    std::atomic<bool> _stopping{false};
    Poco::Net::ServerSocket _listener;
    // stop() and the board's changes wake the serving thread at once instead of at its
    // next poll.
    std::unique_ptr<WakePipe> _wake;
    const FeedOptions _feed_options;
    std::shared_ptr<DeckStateBoard> _board;
    std::uint64_t _board_listener = 0;
    std::atomic<std::size_t> _feed_clients{0};
    std::atomic<std::size_t> _connections{0};
    std::atomic<std::uint64_t> _feed_dropped{0};
    std::atomic<std::uint64_t> _answered{0};
    std::thread _thread;
};
