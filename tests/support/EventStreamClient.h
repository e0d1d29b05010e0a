#pragma once

#include "RawClient.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One message of an event stream: the lines up to a blank line.
struct StreamMessage {
    std::string text; // exactly as received, the blank line included
    std::string event;
    std::string data;
    std::vector<std::string> comments; // without the leading ':'
};

// A client of the API's /events on a real socket: sends the request at once, then reads
// the answer's head and the stream one message at a time.
class EventStreamClient {
public:
    explicit EventStreamClient(std::uint16_t port, const std::string& target = "/events",
                               const RawClient::Options& options = {});

    // The status line and the header lines; empty when no head came within the timeout.
    std::vector<std::string> head(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // The next message, or nothing when none came within the timeout or the stream ended.
    std::optional<StreamMessage> next(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // The next "deck" event, other messages skipped.
    std::optional<StreamMessage> next_deck(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // The server closed the stream (seen by head or next).
    bool ended() const { return _ended; }
    // Bytes received so far, head included.
    std::size_t received() const { return _received; }

private:
    // Reads more until the buffer holds `marker`; false on timeout or at the end.
    bool _read_until(const std::string& marker, std::chrono::steady_clock::time_point deadline);

    RawClient _client;
    std::string _buffer;
    bool _head_read = false;
    std::vector<std::string> _head;
    bool _ended = false;
    std::size_t _received = 0;
};
