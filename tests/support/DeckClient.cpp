/*
 * Sends raw lines to a deck over TCP and hands back the received bytes unparsed. fill is where the
 * socket is read: it waits until a deadline and appends what arrives to buffer_, from which the
 * read methods take their part. Bytes beyond the requested line stay there for the next call.
 */
#include "DeckClient.h"

#include <Poco/Exception.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Timespan.h>

#include <algorithm>

using Clock = std::chrono::steady_clock;

DeckClient::DeckClient(std::uint16_t port, const std::string& host)
{
    socket_.connect(Poco::Net::SocketAddress(host, port), Poco::Timespan(5, 0));
    socket_.setNoDelay(true); // block commands are several small writes
}

void DeckClient::send(std::string_view line, std::string_view eol)
{
    const std::string data = std::string(line) + std::string(eol);
    socket_.sendBytes(data.data(), static_cast<int>(data.size()));
}

bool DeckClient::fill(Clock::time_point deadline)
{
    // Once the peer has gone, later reads give up at once instead of waiting out their timeout.
    if (eof_)
        return false;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0)
        return false;
    try {
        // Running out of time returns false without setting eof_, so peer_closed tells a silent
        // peer from one that closed.
        if (!socket_.poll(Poco::Timespan(left.count()),
                          Poco::Net::Socket::SELECT_READ | Poco::Net::Socket::SELECT_ERROR))
            return false;
        char buf[4096];
        const int n = socket_.receiveBytes(buf, sizeof buf);
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        buffer_.append(buf, static_cast<std::size_t>(n));
        last_read_at_ = Clock::now();
        return true;
    } catch (const Poco::Exception&) {
        // A reset counts as the peer going away.
        eof_ = true;
        return false;
    }
}

std::string DeckClient::read_line(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (true) {
        const auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl + 1);
            buffer_.erase(0, nl + 1);
            return line;
        }
        if (!fill(deadline))
            return {};
    }
}

std::string DeckClient::read_reply(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    // One deadline covers the whole block, so each line gets what the earlier ones left. At zero,
    // read_line still returns a line already buffered.
    auto left = [&] {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    };
    std::string reply = read_line(left());
    // A first line ending in a colon, such as "500 connection info:", opens a block; other lines
    // are the whole reply. The size check keeps size() - 3 from wrapping around on the "" of a
    // timeout.
    if (reply.size() < 3 || reply.compare(reply.size() - 3, 3, ":\r\n") != 0)
        return reply;
    while (true) {
        const std::string line = read_line(left());
        reply += line;
        // An empty line means timeout or closure, and the part received so far is returned.
        if (line.empty() || line == "\r\n")
            return reply;
    }
}

std::string DeckClient::read_until_closed(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (fill(deadline)) { }
    std::string all;
    all.swap(buffer_);
    return all;
}

void DeckClient::close()
{
    socket_.close();
}
