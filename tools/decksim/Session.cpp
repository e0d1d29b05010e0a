#include "Session.h"

#include "CommandParser.h"
#include "FaultSwitches.h"
#include "ReceivedLog.h"
#include "Reply.h"
#include "core/platform/Poller.h"
#include "protocol/ReplyParsing.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <utility>
#include <vector>

namespace decksim {

std::shared_ptr<Session> Session::open(int fd, const Shared& shared)
{
    try {
        return std::shared_ptr<Session>(new Session(fd, shared));
    } catch (const std::runtime_error&) {
        ::close(fd);
        return nullptr;
    }
}

void Session::reject(int fd)
{
    static constexpr char kRejected[] = "120 connection rejected\r\n";
    [[maybe_unused]] const auto n = ::send(fd, kRejected, sizeof kRejected - 1, MSG_NOSIGNAL);
    ::close(fd);
}

Session::Session(int fd, const Shared& shared) : fd_(fd), shared_(shared)
{
    // Replies and notifications are small writes in quick succession; without
    // this the second one waits for the client's delayed ACK.
    const int yes = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    // The kernel's arrival stamp on what is read, to tell when a line reached the deck
    // apart from when this thread woke to read it.
    ::setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &yes, sizeof yes);
}

void Session::start(int id, std::function<void()> on_end)
{
    id_ = id;
    thread_ = std::thread([this, on_end = std::move(on_end)] {
        run();
        on_end();
    });
}

void Session::join()
{
    thread_.join();
}

void Session::post(NotifyTopic topic, const std::string& block)
{
    {
        std::lock_guard lk(mutex_);
        outbox_.emplace_back(topic, block);
    }
    wake_.wake();
}

void Session::request_close()
{
    {
        std::lock_guard lk(mutex_);
        closing_ = true;
    }
    cv_.notify_all();
    wake_.wake();
}

void Session::run()
{
    bool ok = shared_.faults.no_greeting() || send_out(shared_.commands.greeting());
    CommandParser parser;
    std::string inbuf;
    while (ok && !closing_) {
        wake_.drain();
        wait_while_hung();
        // Notifications go out only here, between replies, never inside one.
        ok = flush_outbox() && answer_lines(parser, inbuf) && !closing_ && receive(parser, inbuf);
    }
    ::close(fd_);
}

bool Session::answer_lines(CommandParser& parser, std::string& inbuf)
{
    std::size_t nl;
    while (!closing_ && (nl = inbuf.find('\n')) != std::string::npos) {
        wait_while_hung();
        std::string line = inbuf.substr(0, nl);
        inbuf.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A command that arrives during a stall is never answered, even if
        // the stall is over by the time its reply would be ready.
        const bool unanswered = shared_.faults.stalled();
        auto cmd = parser.feed(line);
        shared_.log.record(id_, std::move(line), arrived_);
        if (cmd && !(deliver(shared_.commands.handle(*cmd, notify_), unanswered) && flush_outbox()))
            return false;
    }
    return true;
}

bool Session::receive(const CommandParser& parser, std::string& inbuf)
{
    const auto in = wait_input(-1);
    if (in.failed)
        return false;
    if (!in.socket)
        return true;
    if (read_some(inbuf) == Read::gone)
        return false;
    // Every whole line before this read has been answered: what is left is the start of
    // one command, and the read is judged with it.
    if (shared_.faults.one_command_per_packet() && parser.holds_several(inbuf)) {
        send_all("100 syntax error\r\n");
        return false;
    }
    // Nobody sends a megabyte without a newline; treat it as a broken peer.
    return inbuf.size() <= (1u << 20) || inbuf.find('\n') != std::string::npos;
}

Session::Readiness Session::wait_input(int timeout_ms)
{
    Poller poller;
    const std::size_t socket = poller.add(fd_, true, false);
    const std::size_t woken = poller.add(wake_.fd(), true, false);
    if (!poller.wait(timeout_ms))
        return {true, false, false};
    return {false, poller.readable(socket), poller.readable(woken)};
}

std::optional<Session::Clock::time_point> Session::arrival_of(msghdr& msg)
{
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS)
            continue;
        timespec ts{};
        std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
        // The stamp is wall-clock time: carried over to the steady clock by how long ago it was.
        timespec wall{};
        ::clock_gettime(CLOCK_REALTIME, &wall);
        const auto steady = Clock::now();
        const auto ago
            = std::chrono::seconds(wall.tv_sec - ts.tv_sec) + std::chrono::nanoseconds(wall.tv_nsec - ts.tv_nsec);
        return steady - std::chrono::duration_cast<Clock::duration>(ago);
    }
    return std::nullopt;
}

Session::Read Session::read_some(std::string& into)
{
    char buf[4096];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    iovec iov{buf, sizeof buf};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const auto n = ::recvmsg(fd_, &msg, 0);
    if (n > 0) {
        into.append(buf, static_cast<std::size_t>(n));
        arrived_ = arrival_of(msg);
        return Read::data;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return Read::nothing;
    return Read::gone;
}

bool Session::deliver(const Reply& r, bool unanswered)
{
    if (const int ms = shared_.faults.slow_reply_ms(); ms > 0) {
        std::unique_lock lk(mutex_);
        if (cv_.wait_for(lk, std::chrono::milliseconds(ms), [&] { return closing_.load(); }))
            return false;
    }
    if (unanswered || shared_.faults.stalled())
        return !r.close_after;
    if (shared_.faults.take_garbage_reply())
        return send_all(FaultSwitches::garbage_line()) && !r.close_after;
    if (r.multi_line) {
        if (shared_.faults.take_close_mid_reply()) {
            send_all(std::string_view(r.text).substr(0, r.text.size() / 2));
            return false;
        }
        if (shared_.faults.take_endless_reply()) {
            run_endless(r);
            return false;
        }
    }
    return send_all(r.text) && !r.close_after;
}

void Session::run_endless(const Reply& r)
{
    std::vector<std::string> lines;
    for (const auto line : split_lines(r.text))
        if (!line.empty())
            lines.emplace_back(line);
    if (lines.empty() || !send_all(lines.front() + "\r\n"))
        return;
    const auto interval = shared_.faults.endless_line_interval();
    auto next = Clock::now() + interval;
    for (std::size_t k = 1;; ++k) {
        if (!idle_until(next))
            return;
        const std::string line
            = k < lines.size() ? lines[k] : "field " + std::to_string(k) + ": value " + std::to_string(k);
        if (!send_all(line + "\r\n"))
            return;
        next += interval;
    }
}

bool Session::idle_until(Clock::time_point until)
{
    // Watches for the client hanging up and for stop(); what the client sends meanwhile is dropped.
    while (!closing_) {
        const auto now = Clock::now();
        if (now >= until)
            return true;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now);
        const auto in = wait_input(static_cast<int>(wait.count()));
        if (in.failed)
            return false;
        if (in.woken)
            wake_.drain();
        std::string dropped;
        if (in.socket && read_some(dropped) == Read::gone)
            return false;
    }
    return false;
}

bool Session::send_all(std::string_view data)
{
    std::size_t off = 0;
    while (off < data.size()) {
        if (closing_)
            return false;
        const auto n = ::send(fd_, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n > 0) {
            off += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A client that stops reading must not keep stop() waiting: look at
            // the closing flag between short waits.
            Poller room;
            room.add(fd_, false, true);
            room.wait(50);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
    return true;
}

bool Session::send_out(std::string_view data)
{
    if (shared_.faults.stalled())
        return true; // a stalled deck says nothing at all
    return send_all(data);
}

bool Session::flush_outbox()
{
    std::deque<std::pair<NotifyTopic, std::string>> pending;
    {
        std::lock_guard lk(mutex_);
        pending.swap(outbox_);
    }
    // A block queued just before "notify: ...: false" took effect must not follow its "200 ok".
    for (const auto& [topic, msg] : pending)
        if (wants(topic) && !send_out(msg))
            return false;
    return true;
}

void Session::wait_while_hung()
{
    while (shared_.faults.hung() && !closing_) {
        Poller woken;
        woken.add(wake_.fd(), true, false);
        woken.wait(20);
        wake_.drain();
    }
}

} // namespace decksim
