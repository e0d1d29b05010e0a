/*
 * Sends a single blocking GET over a fresh socket and reads until the peer closes, which is how an
 * HTTP/1.0 answer ends.
 */
#include "LoopbackGet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

std::string loopback_get(std::uint16_t port, const std::string& target)
{
    std::string answer;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return answer;
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string wire = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        // Without MSG_NOSIGNAL, a peer that has already closed could raise SIGPIPE here.
        if (::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(wire.size())) {
            char buf[16384];
            ssize_t n;
            // Zero means the peer closed, a negative value an error or five seconds without data;
            // either way, what arrived so far is returned.
            while (answer.size() < (1u << 20) && (n = ::recv(fd, buf, sizeof buf, 0)) > 0)
                answer.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return answer;
}
