#include "LineReader.h"

#include "core/platform/Poller.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace decksim {

LineReader::LineReader(int fd, OnLine on_line, OnEnd on_end)
    : fd_(fd), on_line_(std::move(on_line)), on_end_(std::move(on_end)), thread_([this] { run(); })
{
}

LineReader::~LineReader()
{
    stop();
}

void LineReader::stop()
{
    if (!thread_.joinable())
        return;
    stopping_ = true;
    wake_.wake();
    thread_.join();
}

void LineReader::run()
{
    std::string pending;
    // Polled rather than read straight away, so that stop() is not held up by a terminal or
    // pipe that never says anything.
    Poller poller;
    const std::size_t input = poller.add(fd_, true, false);
    const std::size_t woken = poller.add(wake_.fd(), true, false);
    while (!stopping_) {
        if (!poller.wait(-1))
            break;
        if (poller.readable(woken) || !poller.readable(input))
            continue;
        char buf[1024];
        const auto n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;
        pending.append(buf, static_cast<std::size_t>(n));
        std::size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            on_line_(pending.substr(0, nl));
            pending.erase(0, nl + 1);
        }
    }
    if (stopping_)
        return;
    if (!pending.empty())
        on_line_(pending); // a last line without its line break
    on_end_();
}

} // namespace decksim
