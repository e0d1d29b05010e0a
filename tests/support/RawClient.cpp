#include "RawClient.h"

#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>

#include <netinet/in.h>
#include <sys/socket.h>

namespace {

Poco::Timespan timespan(std::chrono::milliseconds duration)
{
    return Poco::Timespan(std::chrono::duration_cast<std::chrono::microseconds>(duration).count());
}

} // namespace

RawClient::RawClient(std::uint16_t port, int receive_buffer) : RawClient(port, Options{receive_buffer, {}, {}}) { }

RawClient::RawClient(std::uint16_t port, const Options& options) : _socket(Poco::Net::SocketAddress::IPv4)
{
    // The buffer size must be set before connect, because TCP settles its window scaling in the
    // handshake.
    if (options.receive_buffer > 0)
        _socket.setReceiveBufferSize(options.receive_buffer);
    if (!options.source.empty()) {
        // The port is picked at connect, for the pair of addresses: thousands of clients
        // do not run out of ports the way bind's own choice would.
        _socket.setOption(IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, 1);
        // Binding has to come before connect, which would otherwise choose the source address
        // itself.
        _socket.impl()->bind(Poco::Net::SocketAddress(options.source, 0));
    }
    const Poco::Net::SocketAddress server("127.0.0.1", port);
    if (options.timeout.count() > 0) {
        _socket.connect(server, timespan(options.timeout));
        _socket.setSendTimeout(timespan(options.timeout));
    } else {
        _socket.connect(server);
    }
}

void RawClient::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // One call may take only part of the bytes, so the loop sends what remains. MSG_NOSIGNAL
        // makes a send to a closed connection fail with an error instead of raising SIGPIPE, which
        // would end the test program.
        const int n = _socket.sendBytes(bytes.data(), static_cast<int>(bytes.size()), MSG_NOSIGNAL);
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

std::optional<std::string> RawClient::read_to_end(std::chrono::milliseconds timeout)
{
    // One deadline covers the whole read: a server that trickles bytes does not start the timeout
    // again with each piece.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string received;
    char buffer[65536];
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !_socket.poll(Poco::Timespan(left.count()), Poco::Net::Socket::SELECT_READ))
            return std::nullopt;
        int n;
        try {
            n = _socket.receiveBytes(buffer, sizeof buffer);
        } catch (const Poco::Net::ConnectionResetException&) {
            // What came before the reset is still returned.
            return received;
        }
        if (n <= 0)
            return received;
        received.append(buffer, static_cast<size_t>(n));
    }
}

std::optional<std::string> RawClient::read_some(std::chrono::milliseconds timeout)
{
    if (!_socket.poll(timespan(timeout), Poco::Net::Socket::SELECT_READ))
        return std::nullopt;
    char buffer[65536];
    try {
        const int n = _socket.receiveBytes(buffer, sizeof buffer);
        // A negative count would turn into a huge length as size_t, so it is raised to 0 and reads
        // as the end of the stream.
        return std::string(buffer, static_cast<size_t>(std::max(n, 0)));
    } catch (const Poco::Net::ConnectionResetException&) {
        return std::string();
    }
}

bool RawClient::readable(std::chrono::milliseconds timeout)
{
    // Polling consumes nothing; the next read still gets the bytes.
    return _socket.poll(timespan(timeout), Poco::Net::Socket::SELECT_READ);
}

std::string RawClient::client_text() const
{
    const Poco::Net::SocketAddress self = _socket.address();
    return "('" + self.host().toString() + "', " + std::to_string(self.port()) + ")";
}

int RawClient::fd() const
{
    return _socket.impl()->sockfd();
}

RawAnswer split_answer(const std::string& answer)
{
    RawAnswer split;
    const size_t head_end = answer.find("\r\n\r\n");
    // Without a blank line head_end is npos, so the whole answer is taken as the head and the body
    // stays empty.
    const std::string head = answer.substr(0, head_end);
    if (head_end != std::string::npos)
        split.body = answer.substr(head_end + 4);
    size_t start = 0;
    for (bool first = true;; first = false) {
        const size_t end = head.find("\r\n", start);
        // The last head line has no line end, as the cut fell before it. "HTTP/1.1 200 OK\r\nA:
        // 1\r\n\r\nhi" gives that status line, the header "A: 1" and the body "hi".
        std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (first)
            split.status_line = std::move(line);
        else
            split.headers.push_back(std::move(line));
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    return split;
}
