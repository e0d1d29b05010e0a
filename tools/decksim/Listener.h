#pragma once

#include "core/platform/WakePipe.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace decksim {

// The deck's listening socket and the thread that accepts on it.
class Listener {
public:
    // Gets each accepted socket, non-blocking, and owns it from then on.
    using OnAccept = std::function<void(int fd)>;

    // Binds and listens; port 0 takes a free one. Throws std::runtime_error when the
    // address cannot be resolved or had.
    Listener(const std::string& address, std::uint16_t port);
    // Stops accepting; the socket closes only here, so a client that comes after stop()
    // waits in the backlog until then.
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    std::uint16_t port() const { return port_; }

    void start(OnAccept on_accept);
    // Wakes the accept thread and joins it. Idempotent.
    void stop();

private:
    void accept_loop();

    ::WakePipe wake_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    OnAccept on_accept_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace decksim
