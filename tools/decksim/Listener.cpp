/*
 * Opens a listening TCP socket on construction and, between start() and stop(), accepts
 * connections on a thread of its own, handing each descriptor to the callback. The socket outlives
 * stop() and closes in the destructor, so the port stays held and start() can follow again.
 */
#include "Listener.h"

#include "core/platform/Poller.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace decksim {

Listener::Listener(const std::string& address, std::uint16_t port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const std::string where = address + ":" + service;
    // With AI_PASSIVE a null node means the wildcard address, so an empty address listens on all
    // interfaces.
    if (const int rc = ::getaddrinfo(address.empty() ? nullptr : address.c_str(), service.c_str(), &hints, &found);
        rc != 0)
        throw std::runtime_error("decksim: cannot resolve " + where + ": " + ::gai_strerror(rc));

    int last_errno = 0;
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
        fd_ = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd_ < 0) {
            last_errno = errno;
            continue;
        }
        // The deck must come back on the same port right after stop(), with the
        // previous connections still in TIME_WAIT.
        const int yes = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // The first address that both binds and listens wins; later ones are not tried.
        if (::bind(fd_, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd_, 16) == 0)
            break;
        // Saved before close(), which may overwrite errno.
        last_errno = errno;
        ::close(fd_);
        fd_ = -1;
    }
    ::freeaddrinfo(found);
    if (fd_ < 0)
        throw std::runtime_error("decksim: cannot listen on " + where + ": " + std::strerror(last_errno));

    // Port 0 lets the system choose, so the real port is read back from the socket.
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = sa.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port)
                                     : ntohs(reinterpret_cast<sockaddr_in*>(&sa)->sin_port);
}

Listener::~Listener()
{
    // The thread polls fd_, so it is joined before the descriptor closes.
    stop();
    ::close(fd_);
}

void Listener::start(OnAccept on_accept)
{
    on_accept_ = std::move(on_accept);
    stopping_ = false;
    thread_ = std::thread([this] { accept_loop(); });
}

void Listener::stop()
{
    if (!thread_.joinable())
        return;
    // Set before the wake, so the woken thread finds it true and leaves the loop.
    stopping_ = true;
    wake_.wake();
    thread_.join();
}

void Listener::accept_loop()
{
    Poller poller;
    const std::size_t listening = poller.add(fd_, true, false);
    const std::size_t woken = poller.add(wake_.fd(), true, false);
    while (!stopping_) {
        if (!poller.wait(-1))
            break;
        if (poller.readable(woken)) {
            // Also clears a wake left over from an earlier stop(); undrained, it would keep the
            // poll returning and starve accepts after a restart.
            wake_.drain();
            continue;
        }
        if (!poller.readable(listening))
            continue;
        // The callback takes over the descriptor, as nothing here closes it. A failed accept is
        // dropped and polling resumes.
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0)
            on_accept_(fd);
    }
}

} // namespace decksim
