/*
 * Requests an event stream over a raw socket and cuts the answer into a head and messages.
 * _read_until gathers bytes in _buffer until a blank line shows up; head and next then take their
 * piece off the front and leave the rest for the next call. next reads the head first if nobody
 * has, and next_deck calls next until a "deck" event comes.
 */
#include "EventStreamClient.h"

namespace {

// A separator at the very end adds no empty line after it, while two in a row inside the text do
// give an empty one.
std::vector<std::string> split_lines(std::string_view text, std::string_view separator)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        lines.emplace_back(text.substr(start, end - start));
        start = end + separator.size();
    }
    return lines;
}

} // namespace

EventStreamClient::EventStreamClient(std::uint16_t port, const std::string& target, const RawClient::Options& options)
    : _client(port, options)
{
    _client.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

bool EventStreamClient::_read_until(const std::string& marker, std::chrono::steady_clock::time_point deadline)
{
    // The whole buffer is searched each time, so a marker split between two reads is still found.
    // The search comes before the checks for end and time, so a complete message already buffered
    // is delivered even after the stream has ended.
    while (_buffer.find(marker) == std::string::npos) {
        if (_ended)
            return false;
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        const auto more = _client.read_some(left);
        if (!more)
            return false;
        // An empty chunk marks the end of the stream, whereas no value at all leaves _ended as it
        // was.
        if (more->empty()) {
            _ended = true;
            return false;
        }
        _received += more->size();
        _buffer += *more;
    }
    return true;
}

std::vector<std::string> EventStreamClient::head(std::chrono::milliseconds timeout)
{
    if (_head_read)
        return _head;
    if (!_read_until("\r\n\r\n", std::chrono::steady_clock::now() + timeout))
        return {};
    const size_t end = _buffer.find("\r\n\r\n");
    _head = split_lines(std::string_view(_buffer).substr(0, end), "\r\n");
    _buffer.erase(0, end + 4);
    _head_read = true;
    return _head;
}

std::optional<StreamMessage> EventStreamClient::next(std::chrono::milliseconds timeout)
{
    // Taken before the head is read, so that time spent there counts against the message too.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!_head_read && head(timeout).empty())
        return std::nullopt;
    if (!_read_until("\n\n", deadline))
        return std::nullopt;
    const size_t end = _buffer.find("\n\n");
    StreamMessage message;
    message.text = _buffer.substr(0, end + 2);
    _buffer.erase(0, end + 2);
    // The text up to end leaves out the blank line. Several data lines are joined with nothing
    // between them, and lines with other prefixes remain only in text.
    for (const std::string& line : split_lines(std::string_view(message.text).substr(0, end), "\n")) {
        if (line.starts_with(":"))
            message.comments.push_back(line.substr(1));
        else if (line.starts_with("event: "))
            message.event = line.substr(7);
        else if (line.starts_with("data: "))
            message.data += line.substr(6);
    }
    return message;
}

std::optional<StreamMessage> EventStreamClient::next_deck(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Skipped messages use up the same timeout. The lower bound of zero still lets next return
        // a message that is already buffered.
        auto message = next(std::max(left, std::chrono::milliseconds(0)));
        if (!message || message->event == "deck")
            return message;
    }
}
