#include "DeckSimulator.h"

#include "CommandHandler.h"
#include "CommandParser.h"
#include "DeckState.h"
#include "MediaFolder.h"
#include "FaultSwitches.h"
#include "ReceivedLog.h"
#include "Reply.h"
#include "core/Timecode.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

using decksim::Command;
using decksim::CommandHandler;
using decksim::CommandParser;
using decksim::DeckState;
using decksim::FaultSwitches;
using decksim::MediaFolder;
using decksim::NotifySwitches;
using decksim::Reply;

namespace {

void drain(int fd)
{
    char buf[64];
    while (::read(fd, buf, sizeof buf) > 0) { }
}

struct Connection {
    int id = 0;
    int fd = -1;
    int wake_r = -1; // written to when there is something for the connection's thread to do
    int wake_w = -1;
    std::thread thread;
    NotifySwitches notify;
    std::atomic<bool> closing{false};
    std::mutex mutex; // guards outbox, and pairs with cv for interruptible waits
    std::condition_variable cv;
    std::deque<std::string> outbox;
    bool finished = false; // guarded by Impl::conn_mutex

    ~Connection()
    {
        if (wake_r >= 0)
            ::close(wake_r);
        if (wake_w >= 0)
            ::close(wake_w);
    }

    void wake()
    {
        const char b = 1;
        // A full pipe already means a wake-up is pending.
        [[maybe_unused]] const auto n = ::write(wake_w, &b, 1);
    }

    void request_close()
    {
        {
            std::lock_guard lk(mutex);
            closing = true;
        }
        cv.notify_all();
        wake();
    }
};

} // namespace

struct DeckSimulator::Impl {
    explicit Impl(DeckSimOptions o);

    // Set at construction and not changed afterwards.
    DeckSimOptions opts;

    std::mutex lifecycle_mutex; // start, stop, drop_all_connections
    std::atomic<bool> running{false};
    std::atomic<bool> stopping{false};
    std::atomic<std::uint16_t> bound_port{0};
    std::uint16_t restart_port = 0; // guarded by lifecycle_mutex
    int listen_fd = -1;
    int accept_wake_r = -1;
    int accept_wake_w = -1;
    std::thread accept_thread;

    FaultSwitches faults;
    mutable std::mutex conn_mutex;
    mutable std::condition_variable conn_cv;
    std::vector<std::shared_ptr<Connection>> connections;
    int next_conn_id = 1;

    decksim::ReceivedLog log;

    // Lock order: the deck's state, then conn_mutex, then a Connection's mutex.
    DeckState deck;
    CommandHandler commands;

    // lifecycle
    void start();
    void stop();
    void drop_all();
    void accept_loop();
    void announce_transport(const std::string& block);
    void reap_finished();
    int client_count() const;

    // per connection
    void run_connection(const std::shared_ptr<Connection>& c);
    bool deliver(Connection& c, const Reply& r, bool unanswered);
    void run_endless(Connection& c, const Reply& r);
    bool send_all(Connection& c, std::string_view data);
    bool send_out(Connection& c, std::string_view data);
    bool flush_outbox(Connection& c);
    void wait_while_hung(Connection& c);
};

// ---------------------------------------------------------------- construction

DeckSimulator::Impl::Impl(DeckSimOptions o)
    : opts(std::move(o)), faults(opts), deck(opts, [this](const std::string& block) { announce_transport(block); }),
      commands(opts, deck)
{
}

DeckSimulator::DeckSimulator(DeckSimOptions options) : impl_(std::make_unique<Impl>(std::move(options))) { }

DeckSimulator::~DeckSimulator()
{
    stop();
}

// ---------------------------------------------------------------- lifecycle

void DeckSimulator::Impl::start()
{
    std::lock_guard life(lifecycle_mutex);
    if (running)
        return;

    const std::uint16_t want = opts.port != 0 ? opts.port : restart_port;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(want);
    const std::string where = opts.address + ":" + service;
    if (const int rc
        = ::getaddrinfo(opts.address.empty() ? nullptr : opts.address.c_str(), service.c_str(), &hints, &found);
        rc != 0)
        throw std::runtime_error("decksim: cannot resolve " + where + ": " + ::gai_strerror(rc));

    int fd = -1;
    int last_errno = 0;
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
        fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            last_errno = errno;
            continue;
        }
        // The deck must come back on the same port right after stop(), with the
        // previous connections still in TIME_WAIT.
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, 16) == 0)
            break;
        last_errno = errno;
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(found);
    if (fd < 0)
        throw std::runtime_error("decksim: cannot listen on " + where + ": " + std::strerror(last_errno));

    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    const std::uint16_t port = sa.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port)
                                                        : ntohs(reinterpret_cast<sockaddr_in*>(&sa)->sin_port);

    int pipefd[2];
    if (::pipe2(pipefd, O_NONBLOCK | O_CLOEXEC) != 0) {
        ::close(fd);
        throw std::runtime_error("decksim: cannot create pipe: " + std::string(std::strerror(errno)));
    }

    listen_fd = fd;
    accept_wake_r = pipefd[0];
    accept_wake_w = pipefd[1];
    bound_port = port;
    restart_port = port;
    stopping = false;
    deck.start_clock();
    if (opts.stall_ms > 0)
        faults.stall_for(opts.stall_ms);

    accept_thread = std::thread([this] { accept_loop(); });
    running = true;
}

void DeckSimulator::Impl::stop()
{
    std::lock_guard life(lifecycle_mutex);
    if (!running)
        return;
    stopping = true;
    const char b = 1;
    [[maybe_unused]] const auto n = ::write(accept_wake_w, &b, 1);
    accept_thread.join();

    std::vector<std::shared_ptr<Connection>> all;
    {
        std::lock_guard lk(conn_mutex);
        all.swap(connections);
    }
    for (auto& c : all)
        c->request_close();
    for (auto& c : all)
        c->thread.join();
    conn_cv.notify_all();

    deck.stop_clock();

    ::close(listen_fd);
    ::close(accept_wake_r);
    ::close(accept_wake_w);
    listen_fd = accept_wake_r = accept_wake_w = -1;
    running = false;
}

void DeckSimulator::Impl::drop_all()
{
    std::lock_guard life(lifecycle_mutex);
    std::vector<std::shared_ptr<Connection>> all;
    {
        std::lock_guard lk(conn_mutex);
        all.swap(connections);
    }
    for (auto& c : all)
        c->request_close();
    for (auto& c : all)
        c->thread.join();
    conn_cv.notify_all();
}

void DeckSimulator::Impl::reap_finished()
{
    std::vector<std::shared_ptr<Connection>> done;
    {
        std::lock_guard lk(conn_mutex);
        auto split = std::partition(connections.begin(), connections.end(), [](const auto& c) { return !c->finished; });
        done.assign(split, connections.end());
        connections.erase(split, connections.end());
    }
    for (auto& c : done)
        c->thread.join();
}

int DeckSimulator::Impl::client_count() const
{
    std::lock_guard lk(conn_mutex);
    return static_cast<int>(
        std::count_if(connections.begin(), connections.end(), [](const auto& c) { return !c->finished; }));
}

void DeckSimulator::Impl::accept_loop()
{
    while (!stopping) {
        pollfd fds[2] = {{listen_fd, POLLIN, 0}, {accept_wake_r, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents) {
            drain(accept_wake_r);
            continue;
        }
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        reap_finished();

        if (faults.single_client() && client_count() > 0) {
            static constexpr char kRejected[] = "120 connection rejected\r\n";
            [[maybe_unused]] const auto n = ::send(fd, kRejected, sizeof kRejected - 1, MSG_NOSIGNAL);
            ::close(fd);
            continue;
        }

        auto c = std::make_shared<Connection>();
        int pipefd[2];
        if (::pipe2(pipefd, O_NONBLOCK | O_CLOEXEC) != 0) {
            ::close(fd);
            continue;
        }
        // Replies and notifications are small writes in quick succession; without
        // this the second one waits for the client's delayed ACK.
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        c->fd = fd;
        c->wake_r = pipefd[0];
        c->wake_w = pipefd[1];
        {
            // The thread is created under the lock so that nobody can take the
            // connection out of the list before it has a thread to join.
            std::lock_guard lk(conn_mutex);
            c->id = next_conn_id++;
            c->thread = std::thread([this, c] { run_connection(c); });
            connections.push_back(c);
        }
        conn_cv.notify_all();
    }
}

void DeckSimulator::Impl::announce_transport(const std::string& block)
{
    std::lock_guard lk(conn_mutex);
    for (const auto& c : connections) {
        if (c->finished || !c->notify.transport)
            continue;
        {
            std::lock_guard out(c->mutex);
            c->outbox.push_back(block);
        }
        c->wake();
    }
}

// ---------------------------------------------------------------- connection I/O

bool DeckSimulator::Impl::send_all(Connection& c, std::string_view data)
{
    std::size_t off = 0;
    while (off < data.size()) {
        if (c.closing)
            return false;
        const auto n = ::send(c.fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n > 0) {
            off += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A client that stops reading must not keep stop() waiting: look at
            // the closing flag between short waits.
            pollfd p{c.fd, POLLOUT, 0};
            ::poll(&p, 1, 50);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
    return true;
}

void DeckSimulator::Impl::wait_while_hung(Connection& c)
{
    while (faults.hung() && !c.closing) {
        pollfd p{c.wake_r, POLLIN, 0};
        ::poll(&p, 1, 20);
        drain(c.wake_r);
    }
}

bool DeckSimulator::Impl::send_out(Connection& c, std::string_view data)
{
    if (faults.stalled())
        return true; // a stalled deck says nothing at all
    return send_all(c, data);
}

bool DeckSimulator::Impl::flush_outbox(Connection& c)
{
    std::deque<std::string> pending;
    {
        std::lock_guard lk(c.mutex);
        pending.swap(c.outbox);
    }
    for (const auto& msg : pending)
        if (!send_out(c, msg))
            return false;
    return true;
}

void DeckSimulator::Impl::run_connection(const std::shared_ptr<Connection>& c)
{
    bool ok = true;
    if (!faults.no_greeting())
        ok = send_out(*c, commands.greeting());
    CommandParser parser;
    std::string inbuf;
    char buf[4096];
    while (ok && !c->closing) {
        drain(c->wake_r);
        wait_while_hung(*c);
        // Notifications go out only here, between replies, never inside one.
        if (!flush_outbox(*c))
            break;
        std::size_t nl;
        while (ok && !c->closing && (nl = inbuf.find('\n')) != std::string::npos) {
            wait_while_hung(*c);
            std::string line = inbuf.substr(0, nl);
            inbuf.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // A command that arrives during a stall is never answered, even if
            // the stall is over by the time its reply would be ready.
            const bool unanswered = faults.stalled();
            auto cmd = parser.feed(line);
            log.record(c->id, std::move(line));
            if (cmd) {
                ok = deliver(*c, commands.handle(*cmd, c->notify), unanswered);
                if (ok)
                    ok = flush_outbox(*c);
            }
        }
        if (!ok || c->closing)
            break;

        pollfd fds[2] = {{c->fd, POLLIN, 0}, {c->wake_r, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const auto n = ::recv(c->fd, buf, sizeof buf, 0);
            if (n == 0)
                break;
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    continue;
                break;
            }
            inbuf.append(buf, static_cast<std::size_t>(n));
            // Nobody sends a megabyte without a newline; treat it as a broken peer.
            if (inbuf.size() > (1u << 20) && inbuf.find('\n') == std::string::npos)
                break;
        }
    }
    ::close(c->fd);
    {
        std::lock_guard lk(conn_mutex);
        c->finished = true;
    }
    conn_cv.notify_all();
}

bool DeckSimulator::Impl::deliver(Connection& c, const Reply& r, bool unanswered)
{
    if (const int ms = faults.slow_reply_ms(); ms > 0) {
        std::unique_lock lk(c.mutex);
        if (c.cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return c.closing.load(); }))
            return false;
    }
    if (unanswered || faults.stalled())
        return !r.close_after;
    if (faults.take_garbage_reply())
        return send_all(c, FaultSwitches::garbage_line()) && !r.close_after;
    if (r.multi_line) {
        if (faults.take_close_mid_reply()) {
            send_all(c, std::string_view(r.text).substr(0, r.text.size() / 2));
            return false;
        }
        if (faults.take_endless_reply()) {
            run_endless(c, r);
            return false;
        }
    }
    return send_all(c, r.text) && !r.close_after;
}

void DeckSimulator::Impl::run_endless(Connection& c, const Reply& r)
{
    std::vector<std::string> lines;
    for (std::size_t from = 0; from < r.text.size();) {
        const auto end = r.text.find("\r\n", from);
        if (end == std::string::npos)
            break;
        if (end > from)
            lines.push_back(r.text.substr(from, end - from));
        from = end + 2;
    }
    if (lines.empty() || !send_all(c, lines.front() + "\r\n"))
        return;
    const auto interval = faults.endless_line_interval();
    auto next = Clock::now() + interval;
    for (std::size_t k = 1;; ++k) {
        // Between lines, watch for the client hanging up and for stop().
        while (true) {
            if (c.closing)
                return;
            const auto now = Clock::now();
            if (now >= next)
                break;
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now);
            pollfd fds[2] = {{c.fd, POLLIN, 0}, {c.wake_r, POLLIN, 0}};
            if (::poll(fds, 2, static_cast<int>(wait.count())) < 0 && errno != EINTR)
                return;
            if (fds[1].revents)
                drain(c.wake_r);
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buf[1024];
                const auto n = ::recv(c.fd, buf, sizeof buf, 0);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                    return;
            }
        }
        const std::string line
            = k < lines.size() ? lines[k] : "field " + std::to_string(k) + ": value " + std::to_string(k);
        if (!send_all(c, line + "\r\n"))
            return;
        next += interval;
    }
}

// ---------------------------------------------------------------- public API

void DeckSimulator::start()
{
    impl_->start();
}

void DeckSimulator::stop()
{
    impl_->stop();
}

bool DeckSimulator::running() const
{
    return impl_->running;
}

std::uint16_t DeckSimulator::port() const
{
    const auto p = impl_->bound_port.load();
    return p != 0 ? p : impl_->opts.port;
}

std::string DeckSimulator::address() const
{
    return impl_->opts.address;
}

DeckSimOptions DeckSimulator::options() const
{
    DeckSimOptions o = impl_->opts;
    o.model = impl_->deck.model();
    o.slot_count = impl_->deck.slot_count();
    impl_->faults.describe(o);
    return o;
}

int DeckSimulator::client_count() const
{
    return impl_->client_count();
}

bool DeckSimulator::wait_for_client_count(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lk(impl_->conn_mutex);
    return impl_->conn_cv.wait_for(lk, timeout, [&] {
        return std::count_if(impl_->connections.begin(), impl_->connections.end(),
                             [](const auto& c) { return !c->finished; })
            == count;
    });
}

void DeckSimulator::drop_all_connections()
{
    impl_->drop_all();
}

std::vector<DeckSimulator::ReceivedLine> DeckSimulator::received() const
{
    return impl_->log.lines();
}

bool DeckSimulator::received_contains(const std::string& text) const
{
    return impl_->log.contains(text);
}

bool DeckSimulator::wait_for_received(const std::string& text, std::chrono::milliseconds timeout) const
{
    return impl_->log.wait_for(text, timeout);
}

void DeckSimulator::clear_received()
{
    impl_->log.clear();
}

DeckSimulator::TransportState DeckSimulator::transport_state() const
{
    return impl_->deck.look([](const DeckState::Locked& d) {
        const auto v = d.transport().view(d.now());
        TransportState s;
        s.status = decksim::to_string(v.status);
        s.speed = v.speed;
        s.slot_id = v.slot_id;
        s.clip_id = v.clip_id;
        s.single_clip = v.single_clip;
        s.loop = v.loop;
        s.timecode = Timecode(v.frame).to_string();
        s.video_input = d.video_input();
        if (const auto r = d.transport().range()) {
            s.playrange_in = Timecode(r->first).to_string();
            s.playrange_out = Timecode(r->second).to_string();
        }
        return s;
    });
}

void DeckSimulator::set_no_greeting(bool on)
{
    impl_->faults.set_no_greeting(on);
}

void DeckSimulator::set_single_client(bool on)
{
    impl_->faults.set_single_client(on);
}

void DeckSimulator::set_close_mid_reply(bool armed)
{
    impl_->faults.arm_close_mid_reply(armed);
}

void DeckSimulator::set_garbage_reply(bool armed)
{
    impl_->faults.arm_garbage_reply(armed);
}

void DeckSimulator::set_endless_reply(bool armed)
{
    impl_->faults.arm_endless_reply(armed);
}

void DeckSimulator::set_slow_reply_ms(int ms)
{
    impl_->faults.set_slow_reply_ms(ms);
}

void DeckSimulator::set_stall_ms(int ms)
{
    impl_->faults.stall_for(ms);
}

void DeckSimulator::set_identity(const std::string& model, int slot_count)
{
    impl_->deck.set_identity(model, slot_count);
}

void DeckSimulator::set_hung(bool on)
{
    impl_->faults.set_hung(on);
}

bool DeckSimulator::hung() const
{
    return impl_->faults.hung();
}

bool DeckSimulator::stalled() const
{
    return impl_->faults.stalled();
}

void DeckSimulator::make_sample_media(const std::filesystem::path& root, int slots,
                                      const std::vector<SampleClip>& clips)
{
    std::vector<std::pair<std::string, Timecode>> parsed;
    for (const auto& clip : clips) {
        const auto d = Timecode::parse(clip.duration);
        if (!d)
            throw std::invalid_argument("sample clip duration is not HH:MM:SS:FF: " + clip.duration);
        parsed.emplace_back(clip.name, *d);
    }
    for (int slot = 1; slot <= slots; ++slot) {
        const MediaFolder folder(root, slot);
        std::filesystem::create_directories(folder.path());
        for (const auto& [name, duration] : parsed)
            folder.add_clip(name, duration);
    }
}
