/*
 * Wraps socket system calls and folds their return values and errno into small enums, so that
 * callers need not read errno. Accepted sockets come back non-blocking and close-on-exec, with the
 * peer's address already turned into text. Receiving and sending repeat an interrupted call
 * themselves and read other failures the same way; each moves at most what one call takes, so a
 * caller with more to move calls again.
 */
#include "core/platform/SocketCalls.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace {

// The dotted quad written directly: inet_ntop goes through sprintf, which was a good part
// of what accepting a connection cost.
std::string ipv4_text(const in_addr& address)
{
    // s_addr is in network order, so its bytes in memory run from left to right in the quad on any
    // machine.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address.s_addr);
    char text[INET_ADDRSTRLEN];
    char* end = text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            *end++ = '.';
        end = std::to_chars(end, text + sizeof text, bytes[i]).ptr;
    }
    return std::string(text, end);
}

PeerAddress peer_of(const sockaddr_storage& peer)
{
    PeerAddress out;
    if (peer.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(peer);
        out.ip = ipv4_text(in.sin_addr);
        out.port = ntohs(in.sin_port);
    } else if (peer.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(peer);
        char ip[INET6_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET6, &in6.sin6_addr, ip, sizeof ip);
        out.ip = ip;
        out.port = ntohs(in6.sin6_port);
    }
    return out;
}

// Reads errno, so it must come right after the failed call. EINTR does not get here, as both
// callers loop on it.
IoStatus failure_status()
{
    return errno == EAGAIN || errno == EWOULDBLOCK ? IoStatus::would_block : IoStatus::ended;
}

} // namespace

AcceptResult accept_connection(int listen_fd, int& fd, PeerAddress& peer)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&address), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
        peer = peer_of(address);
        return AcceptResult::accepted;
    }
    if (errno == EINTR || errno == ECONNABORTED)
        return AcceptResult::retry;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return AcceptResult::none_waiting;
    return AcceptResult::failed;
}

IoResult receive_some(int fd, char* buffer, std::size_t size)
{
    ssize_t n;
    do {
        n = ::recv(fd, buffer, size, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n > 0)
        return {IoStatus::moved, static_cast<std::size_t>(n)};
    // A size of 0 would also make recv return 0 and read as ended, so the buffer needs room for at
    // least one byte.
    return {n == 0 ? IoStatus::ended : failure_status(), 0};
}

IoResult send_some(int fd, const char* data, std::size_t size)
{
    ssize_t n;
    do {
        n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n > 0)
        return {IoStatus::moved, static_cast<std::size_t>(n)};
    // A send of 0 bytes sets no errno, so it is not looked up as a failure.
    return {n == 0 ? IoStatus::would_block : failure_status(), 0};
}

void shutdown_sending(int fd)
{
    ::shutdown(fd, SHUT_WR);
}

void close_socket(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

void set_send_buffer(int fd, int bytes)
{
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

std::size_t raise_descriptor_limit(std::size_t want)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < want) {
        rlimit raised = limit;
        // The soft limit may not pass the hard one: wanting 8192 under a hard limit of 4096 asks
        // for 4096.
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? want : std::min<rlim_t>(want, limit.rlim_max);
        // limit changes only on success, so a refusal returns the old soft limit.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return static_cast<std::size_t>(limit.rlim_cur);
}
