#include "core/platform/Poller.h"

#include <poll.h>

#include <cerrno>
#include <vector>

struct Poller::Descriptors {
    std::vector<pollfd> items;
};

Poller::Poller() : _fds(std::make_unique<Descriptors>()) { }

Poller::~Poller() = default;

void Poller::clear()
{
    _fds->items.clear();
}

std::size_t Poller::add(int fd, bool want_read, bool want_write)
{
    const short events = static_cast<short>((want_read ? POLLIN : 0) | (want_write ? POLLOUT : 0));
    _fds->items.push_back({fd, events, 0});
    return _fds->items.size() - 1;
}

bool Poller::wait(int timeout_ms)
{
    std::vector<pollfd>& items = _fds->items;
    const int n = ::poll(items.data(), items.size(), timeout_ms);
    if (n >= 0)
        return true;
    // An interrupted or failed wait leaves the results untouched: nothing is ready.
    const bool interrupted = errno == EINTR;
    for (pollfd& item : items)
        item.revents = 0;
    return interrupted;
}

bool Poller::readable(std::size_t index) const
{
    // A hang-up or an error counts: reading is what tells the caller which it was.
    return (_fds->items[index].revents & ~POLLOUT) != 0;
}

bool Poller::writable(std::size_t index) const
{
    return (_fds->items[index].revents & POLLOUT) != 0;
}
