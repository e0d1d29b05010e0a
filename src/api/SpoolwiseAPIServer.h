#pragma once

#include "api/ApiPort.h"
#include "api/DeckControl.h"
#include "api/EventFeed.h"
#include "api/RequestGuard.h"

#include <Poco/Net/ServerSocket.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

// The HTTP control API that button panels call (GET /play?deck=2 and the like).
//
// One thread serves every connection: it polls them all, collects each request head and
// answers complete requests one at a time, in the order they completed. A client that is
// slow to send is cut after HEAD_TIMEOUT and cannot hold up the others; a client that does
// not read its answer costs at most SEND_TIMEOUT.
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
    static constexpr std::chrono::seconds HEAD_TIMEOUT{5};
    static constexpr std::chrono::seconds SEND_TIMEOUT{1};
    // After the answer, what the client still sends is read and dropped for this long, so
    // closing does not reset the connection before the client has read the answer.
    static constexpr std::chrono::seconds LINGER_TIMEOUT{2};
    // Beyond this many open connections new ones wait in the listen backlog.
    static constexpr std::size_t MAX_CONNECTIONS = 256;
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

    // The access settings; may be called from any thread, and applies from the next request.
    void set_access(const ApiAccess& access) { _guard.set_access(access); }

    bool bound() const { return _bound; }
    // The port being served (the one chosen when constructed with 0), else the one asked for.
    std::uint16_t port() const { return _port; }
    // /events clients connected now, and those dropped so far for not reading.
    std::size_t feed_clients() const { return _feed_clients; }
    std::uint64_t feed_dropped() const { return _feed_dropped; }

private:
    void _serve();
    void _close_wake_pipe();
    void _watch_board();
    void _unwatch_board();

    DeckControl& _app;
    RequestGuard _guard;
    const std::uint16_t _requested_port;
    const std::string _bind_address;
    std::atomic<std::uint16_t> _port;
    std::chrono::milliseconds _head_timeout{HEAD_TIMEOUT};
    std::atomic<bool> _bound{false};
    std::atomic<bool> _stopping{false};
    Poco::Net::ServerSocket _listener;
    // stop() writes to this pipe so the serving thread wakes at once instead of at its next poll.
    int _wake_read = -1;
    int _wake_write = -1;
    // The board's changes wake the serving thread through this pipe: the other one means stop.
    const FeedOptions _feed_options;
    std::shared_ptr<DeckStateBoard> _board;
    std::uint64_t _board_listener = 0;
    int _feed_wake_read = -1;
    int _feed_wake_write = -1;
    std::atomic<std::size_t> _feed_clients{0};
    std::atomic<std::uint64_t> _feed_dropped{0};
    std::thread _thread;
};
