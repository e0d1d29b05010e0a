#pragma once

#include <Poco/Net/StreamSocket.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// A raw TCP peer of the simulator. Tests compare bytes, not parsed replies, so
// framing and line endings are checked exactly as a client would receive them.
// Every read waits at most until its deadline and then returns what it has.
class DeckClient {
public:
    static constexpr std::chrono::milliseconds kWait{5000};

    explicit DeckClient(std::uint16_t port, const std::string& host = "127.0.0.1");

    void send(std::string_view line, std::string_view eol = "\r\n");

    // Up to and including the next LF; "" if none arrives in time.
    std::string read_line(std::chrono::milliseconds timeout = kWait);
    // One reply: a single line, or a block through its terminating blank line.
    std::string read_reply(std::chrono::milliseconds timeout = kWait);
    // Everything until the peer closes (or the deadline passes).
    std::string read_until_closed(std::chrono::milliseconds timeout = kWait);

    bool peer_closed() const { return eof_; }
    std::chrono::steady_clock::time_point last_read_at() const { return last_read_at_; }
    void close();

private:
    bool fill(std::chrono::steady_clock::time_point deadline);

    Poco::Net::StreamSocket socket_;
    std::string buffer_;
    bool eof_ = false;
    std::chrono::steady_clock::time_point last_read_at_{};
};
