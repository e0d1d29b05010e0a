/*
 * Plays a TCP server on a loopback port from a background thread, which greets one client at a
 * time, records what it sends and can flood it with data. The test's calls share the client
 * handle, the received text and the connection count with that thread under _mutex, and _changed
 * wakes the calls that wait. Received text and the count carry on from one connection to the next.
 * A flood has to be set before the client's first line arrives.
 */
#include "ScriptedDeck.h"

#include <Poco/Net/SocketAddress.h>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <utility>

using Poco::Net::Socket;

ScriptedDeck::ScriptedDeck(std::string greeting)
    : _server(Poco::Net::SocketAddress("127.0.0.1", 0)), _greeting(std::move(greeting))
{
    // Port 0 made the system pick a free port, which is read back here. The thread starts last,
    // when the members it uses are ready.
    _port = _server.address().port();
    _thread = std::thread(&ScriptedDeck::_run, this);
}

ScriptedDeck::~ScriptedDeck()
{
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    // The lock is given up before the join: _run needs it to see _stopping, so holding it here
    // would deadlock.
    _thread.join();
    std::lock_guard lock(_mutex);
    _client = Poco::Net::StreamSocket();
}

void ScriptedDeck::_run()
{
    char buf[65536];
    for (;;) {
        {
            std::lock_guard lock(_mutex);
            if (_stopping)
                return;
        }
        bool has_client;
        Poco::Net::StreamSocket client;
        {
            std::lock_guard lock(_mutex);
            has_client = _has_client;
            // Copies of the handle share one socket. Polling and reading on a copy leaves the
            // mutex free for the test's calls.
            client = _client;
        }
        if (!has_client) {
            // The wait is 20000 microseconds, or 20 ms, so that the stop flag is looked at again
            // soon.
            if (!_server.poll(Poco::Timespan(20000), Socket::SELECT_READ))
                continue;
            auto accepted = _server.acceptConnection();
            // The greeting goes out before _has_client is set, so a chunk sent after
            // wait_connected cannot overtake it.
            if (!_greeting.empty())
                accepted.sendBytes(_greeting.data(), static_cast<int>(_greeting.size()), MSG_NOSIGNAL);
            std::lock_guard lock(_mutex);
            _client = accepted;
            _has_client = true;
            ++_connections;
            _changed.notify_all();
            continue;
        }
        try {
            if (!client.poll(Poco::Timespan(20000), Socket::SELECT_READ))
                continue;
            int n = client.receiveBytes(buf, sizeof buf);
            std::unique_lock lock(_mutex);
            if (n > 0)
                _received.append(buf, static_cast<size_t>(n));
            // The search covers all the text so far, since a line may arrive in several reads.
            if (n > 0 && _flood_total > 0 && _received.find('\n') != std::string::npos) {
                // Taking the settings out makes the flood run once. The lock must be released for
                // it, because _flood calls _stopping_now, which takes the same mutex.
                const std::string chunk = std::exchange(_flood_chunk, {});
                const std::size_t total = std::exchange(_flood_total, 0);
                lock.unlock();
                _flood(client, chunk, total);
                lock.lock();
                // _flood has closed the socket; 0 leads into the same cleanup as a close by the
                // client.
                n = 0;
            }
            if (n <= 0) {
                // Dropping the handle closes it once no other copy is in use.
                _client = Poco::Net::StreamSocket();
                _has_client = false;
            }
            _changed.notify_all();
        } catch (...) {
            std::lock_guard lock(_mutex);
            _has_client = false;
            _changed.notify_all();
        }
    }
}

bool ScriptedDeck::_stopping_now()
{
    std::lock_guard lock(_mutex);
    return _stopping;
}

void ScriptedDeck::flood_after_first_line(std::string chunk, std::size_t total)
{
    std::lock_guard lock(_mutex);
    _flood_chunk = std::move(chunk);
    _flood_total = total;
}

void ScriptedDeck::_flood(Poco::Net::StreamSocket& client, const std::string& chunk, std::size_t total)
{
    // Sends that never block, so that a client which stops reading cannot hold the peer
    // past its end.
    const int fd = client.impl()->sockfd();
    std::size_t sent = 0;
    while (sent < total && !_stopping_now()) {
        if (!client.poll(Poco::Timespan(20000), Socket::SELECT_WRITE))
            continue;
        // The last send is trimmed to the total: a chunk of 1000 with a total of 2500 ends with
        // 500 bytes.
        const auto n = ::send(fd, chunk.data(), std::min(chunk.size(), total - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        // EAGAIN and EINTR only mean trying again; any other error, such as a reset, ends the
        // flood.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        if (n > 0)
            sent += static_cast<std::size_t>(n);
    }
    client.close();
}

bool ScriptedDeck::wait_connected(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(_mutex);
    // The condition is checked before waiting, so a client that is already connected returns true
    // at once.
    return _changed.wait_for(lock, timeout, [&] { return _has_client; });
}

void ScriptedDeck::send_chunk(std::string_view bytes)
{
    Poco::Net::StreamSocket client;
    {
        std::lock_guard lock(_mutex);
        // The send runs outside the lock, so a client that reads slowly holds up only the caller.
        // Call wait_connected first, so that there is a client to send to.
        client = _client;
    }
    client.sendBytes(bytes.data(), static_cast<int>(bytes.size()), MSG_NOSIGNAL);
}

void ScriptedDeck::close_client()
{
    std::lock_guard lock(_mutex);
    if (_has_client) {
        // This only shuts the connection down. The serving thread then reads the end of the stream
        // and clears the client, so _has_client may still be true on return.
        _client.shutdown();
    }
}

std::string ScriptedDeck::received()
{
    std::lock_guard lock(_mutex);
    return _received;
}

bool ScriptedDeck::wait_received(std::string_view text, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, timeout, [&] { return _received.find(text) != std::string::npos; });
}

int ScriptedDeck::connections()
{
    std::lock_guard lock(_mutex);
    return _connections;
}
