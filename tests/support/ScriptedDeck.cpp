#include "ScriptedDeck.h"

#include <Poco/Net/SocketAddress.h>

#include <sys/socket.h>

using Poco::Net::Socket;

ScriptedDeck::ScriptedDeck(std::string greeting)
    : _server(Poco::Net::SocketAddress("127.0.0.1", 0)), _greeting(std::move(greeting))
{
    _port = _server.address().port();
    _thread = std::thread(&ScriptedDeck::_run, this);
}

ScriptedDeck::~ScriptedDeck()
{
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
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
            client = _client;
        }
        if (!has_client) {
            if (!_server.poll(Poco::Timespan(20000), Socket::SELECT_READ))
                continue;
            auto accepted = _server.acceptConnection();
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
            std::lock_guard lock(_mutex);
            if (n <= 0) {
                // Dropping the handle closes it once no other copy is in use.
                _client = Poco::Net::StreamSocket();
                _has_client = false;
            } else {
                _received.append(buf, static_cast<size_t>(n));
            }
            _changed.notify_all();
        } catch (...) {
            std::lock_guard lock(_mutex);
            _has_client = false;
            _changed.notify_all();
        }
    }
}

bool ScriptedDeck::wait_connected(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, timeout, [&] { return _has_client; });
}

void ScriptedDeck::send_chunk(std::string_view bytes)
{
    Poco::Net::StreamSocket client;
    {
        std::lock_guard lock(_mutex);
        client = _client;
    }
    client.sendBytes(bytes.data(), static_cast<int>(bytes.size()), MSG_NOSIGNAL);
}

void ScriptedDeck::close_client()
{
    std::lock_guard lock(_mutex);
    if (_has_client) {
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
