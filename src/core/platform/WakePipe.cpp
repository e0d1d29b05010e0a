/*
 * A byte written to one end keeps the other readable until it is drained, so several wakes before
 * a drain count as one.
 */
#include "core/platform/WakePipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

WakePipe::WakePipe()
{
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        throw std::runtime_error("cannot create a wake pipe: " + std::string(std::strerror(errno)));
    read_ = fds[0];
    write_ = fds[1];
}

WakePipe::~WakePipe()
{
    ::close(read_);
    ::close(write_);
}

void WakePipe::wake()
{
    const char b = 1;
    // A full pipe already means a wake-up is pending.
    [[maybe_unused]] const auto n = ::write(write_, &b, 1);
}

void WakePipe::drain()
{
    char buf[64];
    // The read end is non-blocking, so an empty pipe ends the loop instead of waiting.
    while (::read(read_, buf, sizeof buf) > 0) { }
}
