#pragma once

#include "WaitUntil.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

// A peer that sends exactly the bytes and chunk boundaries a test asks for and records
// what it receives, for the framing cases the simulator cannot pin down.
class ScriptedDeck {
public:
    explicit ScriptedDeck(std::string greeting = "500 connection info:\r\nprotocol version: 1.11\r\n\r\n");
    ~ScriptedDeck();

    std::uint16_t port() const { return _port; }
    // Waits for the client's connection (the greeting is sent on accept).
    bool wait_connected(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Sends one chunk; each call is one send on the socket.
    void send_chunk(std::string_view bytes);
    void close_client();
    std::string received();
    // Waits until the received text contains the given text.
    bool wait_received(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    int connections();
    // From the client's first line on, sends `chunk` again and again, `total` bytes in all,
    // as fast as the client takes them: a reply that never ends. Then closes the connection.
    // Set before the client connects.
    void flood_after_first_line(std::string chunk, std::size_t total);

private:
    void _run();
    void _flood(Poco::Net::StreamSocket& client, const std::string& chunk, std::size_t total);
    bool _stopping_now();

    Poco::Net::ServerSocket _server;
    std::uint16_t _port = 0;
    std::string _greeting;
    std::mutex _mutex;
    std::condition_variable _changed;
    Poco::Net::StreamSocket _client;
    bool _has_client = false;
    int _connections = 0;
    std::string _received;
    std::string _flood_chunk;
    std::size_t _flood_total = 0;
    bool _stopping = false;
    std::thread _thread;
};
