/*
 * Moves one client through its stages: receive gathers the head until it is complete, answer or
 * stream fills the output buffer, and flush drains it. After an answer flush goes on to lingering,
 * while a stream stays open for more queued bytes. A false result only reports that the connection
 * must go; it does not close it.
 */
#include "api/HttpConnection.h"

#include "api/RequestHead.h"
#include "core/platform/SocketCalls.h"

namespace {

constexpr std::size_t RECEIVE_CHUNK = 16 * 1024;
// What a lingering client may still send before it is simply closed.
constexpr std::size_t MAX_LINGER_BYTES = 1024 * 1024;

} // namespace

HttpConnection::HttpConnection(int fd, std::string ip, std::string client)
    : _fd(fd), _ip(std::move(ip)), _client(std::move(client))
{
}

HttpConnection::~HttpConnection()
{
    close();
}

void HttpConnection::close()
{
    _stage = Stage::closed;
    close_socket(_fd);
    // Forgetting the descriptor keeps the destructor's second close away from a number the system
    // may have reused.
    _fd = -1;
}

bool HttpConnection::receive()
{
    char buffer[RECEIVE_CHUNK];
    const IoResult result = receive_some(_fd, buffer, sizeof buffer);
    if (result.status == IoStatus::would_block)
        return true;
    if (result.status == IoStatus::ended)
        return false;
    if (_stage == Stage::reading) {
        const std::size_t before = _data.size();
        _data.append(buffer, result.bytes);
        _head_end = find_head_end(_data, before);
        // An oversized head also completes, with _head_end still npos, so that it can be answered.
        if (_head_end != std::string::npos || _data.size() > RequestHead::MAX_SIZE)
            _stage = Stage::complete;
        return true;
    }
    // Whatever else a client sends after its head (a body, a second request) is dropped.
    _lingered += result.bytes;
    // Counts input in every stage after reading, streaming included.
    return _lingered <= MAX_LINGER_BYTES;
}

void HttpConnection::answer(std::string bytes, Clock::time_point answer_deadline, Clock::duration linger)
{
    _data = std::string();
    _out = std::move(bytes);
    _sent = 0;
    _stage = Stage::answering;
    _linger = linger;
    deadline = answer_deadline;
}

void HttpConnection::stream(std::string head, int deck)
{
    _data = std::string();
    _out = std::move(head);
    _sent = 0;
    _stage = Stage::streaming;
    _streamed = true;
    fresh = true;
    feed_deck = deck;
    deadline = Clock::time_point::max();
}

bool HttpConnection::flush()
{
    while (_sent < _out.size()) {
        const IoResult result = send_some(_fd, _out.data() + _sent, _out.size() - _sent);
        if (result.status == IoStatus::ended)
            return false;
        if (result.status == IoStatus::would_block)
            break;
        _sent += result.bytes;
    }
    if (_sent == _out.size()) {
        _out.clear();
        _sent = 0;
        if (_stage == Stage::answering) {
            // The whole answer is out: closing our side ends its body.
            shutdown_sending(_fd);
            // Closing with input unread can make TCP reset the connection and cost the client the
            // end of its answer.
            _stage = Stage::lingering;
            deadline = Clock::now() + _linger;
        }
    } else if (_sent > _out.size() / 2) {
        // Erased only past the halfway mark, so fewer bytes move than were sent: with 300 of 500
        // gone, 200 move up.
        _out.erase(0, _sent);
        _sent = 0;
    }
    return true;
}
