#include "DeckSimulator.h"

#include "CommandParser.h"
#include "FaultSwitches.h"
#include "MediaFolder.h"
#include "ReceivedLog.h"
#include "Reply.h"
#include "Transport.h"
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

using decksim::block_text;
using decksim::bool_text;
using decksim::ClipFile;
using decksim::Command;
using decksim::CommandParser;
using decksim::FaultSwitches;
using decksim::Fields;
using decksim::MediaFolder;
using decksim::Reply;
using decksim::Transport;
using decksim::TransportStatus;
using decksim::TransportView;

namespace {

constexpr const char* kProtocolVersion = "1.11";
constexpr const char* kSoftwareVersion = "8.1.1";
constexpr const char* kVideoFormat = "1080p25";
constexpr int kMaxSpeed = 5000; // percent, either direction

std::optional<bool> parse_bool(const std::string& v)
{
    if (v == "true")
        return true;
    if (v == "false")
        return false;
    return std::nullopt;
}

std::optional<long long> parse_int(const std::string& v)
{
    if (v.empty() || v.size() > 12)
        return std::nullopt;
    std::size_t i = (v[0] == '+' || v[0] == '-') ? 1 : 0;
    if (i == v.size())
        return std::nullopt;
    long long n = 0;
    for (std::size_t k = i; k < v.size(); ++k) {
        if (v[k] < '0' || v[k] > '9')
            return std::nullopt;
        n = n * 10 + (v[k] - '0');
    }
    return v[0] == '-' ? -n : n;
}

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
    std::atomic<bool> notify_transport{false};
    std::atomic<bool> closing{false};
    std::mutex mutex; // guards outbox, and pairs with cv for interruptible waits
    std::condition_variable cv;
    std::deque<std::string> outbox;
    bool finished = false; // guarded by Impl::conn_mutex
    // Only touched by the connection's own thread.
    bool notify_slot = false;
    bool notify_remote = false;
    bool notify_configuration = false;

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
    Timecode default_duration;

    std::mutex lifecycle_mutex; // start, stop, drop_all_connections
    std::atomic<bool> running{false};
    std::atomic<bool> stopping{false};
    std::atomic<std::uint16_t> bound_port{0};
    std::uint16_t restart_port = 0; // guarded by lifecycle_mutex
    int listen_fd = -1;
    int accept_wake_r = -1;
    int accept_wake_w = -1;
    std::thread accept_thread;
    std::thread timer_thread;

    FaultSwitches faults;
    // What the deck says it is; a swapped or updated deck says otherwise.
    mutable std::mutex identity_mutex;
    std::string model;
    int slot_count = 2;
    std::string current_model() const
    {
        std::lock_guard lk(identity_mutex);
        return model;
    }
    int current_slot_count() const
    {
        std::lock_guard lk(identity_mutex);
        return slot_count;
    }

    mutable std::mutex conn_mutex;
    mutable std::condition_variable conn_cv;
    std::vector<std::shared_ptr<Connection>> connections;
    int next_conn_id = 1;

    decksim::ReceivedLog log;

    // Deck state. Lock order: state_mutex, then conn_mutex, then a Connection's mutex.
    std::mutex state_mutex;
    std::condition_variable state_cv;
    bool timer_stop = false;
    Transport transport;
    std::string video_input = "SDI";
    TransportView published; // what notifications last described

    // lifecycle
    void start();
    void stop();
    void drop_all();
    void accept_loop();
    void timer_loop();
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
    std::string greeting() const;

    // commands
    Reply handle(Connection& c, const Command& cmd);
    Reply device_info() const;
    Reply slot_info(const Command& cmd);
    Reply clips_get();
    Reply transport_info();
    Reply slot_select(const Command& cmd);
    Reply go_to(const Command& cmd);
    Reply play(const Command& cmd);
    Reply shuttle(const Command& cmd);
    Reply record_cmd();
    Reply playrange_set(const Command& cmd);
    Reply configuration(const Command& cmd);
    Reply notify(Connection& c, const Command& cmd);

    // state helpers, all with state_mutex held
    std::optional<std::vector<ClipFile>> rescan_locked(Clock::time_point now);
    void sync_locked(Clock::time_point now);
    void publish_locked(Clock::time_point at);
    void changed_locked(Clock::time_point now);
};

// ---------------------------------------------------------------- construction

DeckSimulator::Impl::Impl(DeckSimOptions o) : opts(std::move(o)), faults(opts), transport(opts.time_scale)
{
    const auto d = Timecode::parse(opts.default_clip_duration);
    if (!d)
        throw std::invalid_argument("default clip duration is not HH:MM:SS:FF: " + opts.default_clip_duration);
    default_duration = *d;
    if (opts.slot_count < 1)
        throw std::invalid_argument("slot count must be at least 1");
    model = opts.model;
    slot_count = opts.slot_count;
    if (!(opts.time_scale > 0))
        throw std::invalid_argument("time scale must be positive");
    const auto now = Clock::now();
    std::lock_guard lk(state_mutex);
    rescan_locked(now);
    published = transport.view(now);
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
    {
        std::lock_guard lk(state_mutex);
        timer_stop = false;
        const auto now = Clock::now();
        rescan_locked(now);
        changed_locked(now);
    }
    if (opts.stall_ms > 0)
        faults.stall_for(opts.stall_ms);

    accept_thread = std::thread([this] { accept_loop(); });
    timer_thread = std::thread([this] { timer_loop(); });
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

    {
        std::lock_guard lk(state_mutex);
        timer_stop = true;
    }
    state_cv.notify_all();
    timer_thread.join();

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

void DeckSimulator::Impl::timer_loop()
{
    // Sleeps until the transport's next visible change (clip boundary, end of
    // play) so "stopped" is announced without anybody asking.
    std::unique_lock lk(state_mutex);
    while (!timer_stop) {
        sync_locked(Clock::now());
        if (const auto next = transport.next_event())
            state_cv.wait_until(lk, *next);
        else
            state_cv.wait(lk);
    }
}

// ---------------------------------------------------------------- connection I/O

std::string DeckSimulator::Impl::greeting() const
{
    return block_text("500 connection info", {{"protocol version", kProtocolVersion}, {"model", current_model()}});
}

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
        ok = send_out(*c, greeting());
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
                ok = deliver(*c, handle(*c, *cmd), unanswered);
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

// ---------------------------------------------------------------- state

namespace {

// The lengths the transport plays through, in frames; none for a slot without a disk.
std::vector<std::int64_t> durations_of(const std::optional<std::vector<ClipFile>>& clips)
{
    std::vector<std::int64_t> durations;
    if (clips)
        for (const auto& clip : *clips)
            durations.push_back(clip.duration.frames());
    return durations;
}

} // namespace

std::optional<std::vector<ClipFile>> DeckSimulator::Impl::rescan_locked(Clock::time_point now)
{
    const int slot = transport.view(now).slot_id;
    auto clips = MediaFolder(opts.media_root, slot).scan(default_duration);
    sync_locked(now);
    transport.load(durations_of(clips), now);
    return clips;
}

void DeckSimulator::Impl::sync_locked(Clock::time_point now)
{
    // One event at a time, each described as of its own instant, so a late
    // wake-up still announces every clip change in order.
    while (const auto when = transport.next_event()) {
        if (*when > now)
            break;
        transport.step(now);
        publish_locked(*when);
    }
}

void DeckSimulator::Impl::publish_locked(Clock::time_point at)
{
    const TransportView v = transport.view(at);
    const Fields now_fields = decksim::transport_fields(v);
    const Fields before = decksim::transport_fields(published);
    Fields changed;
    for (std::size_t i = 0; i < now_fields.size(); ++i)
        if (now_fields[i].second != before[i].second)
            changed.push_back(now_fields[i]);
    published = v;
    if (changed.empty())
        return;
    const std::string msg = block_text("508 transport info", changed);
    std::lock_guard lk(conn_mutex);
    for (const auto& c : connections) {
        if (c->finished || !c->notify_transport)
            continue;
        {
            std::lock_guard out(c->mutex);
            c->outbox.push_back(msg);
        }
        c->wake();
    }
}

void DeckSimulator::Impl::changed_locked(Clock::time_point now)
{
    publish_locked(now);
    state_cv.notify_all(); // the timer's next wake-up may have moved
}

// ---------------------------------------------------------------- commands

Reply DeckSimulator::Impl::handle(Connection& c, const Command& cmd)
{
    if (cmd.unknown || cmd.malformed)
        return Reply::line("100 syntax error");
    const std::string& n = cmd.name;
    if (n == "ping")
        return Reply::ok();
    if (n == "quit") {
        Reply r = Reply::ok();
        r.close_after = true;
        return r;
    }
    if (n == "watchdog") {
        const auto* period = cmd.find("period");
        if (!period)
            return Reply::line("100 syntax error");
        const auto v = parse_int(*period);
        return v && *v >= 0 ? Reply::ok() : Reply::line("102 invalid value");
    }
    if (n == "remote") {
        for (const auto& [name, value] : cmd.params)
            if (!parse_bool(value))
                return Reply::line("102 invalid value");
        return Reply::ok();
    }
    if (n == "device info")
        return device_info();
    if (n == "slot info")
        return slot_info(cmd);
    if (n == "clips get")
        return clips_get();
    if (n == "transport info")
        return transport_info();
    if (n == "slot select")
        return slot_select(cmd);
    if (n == "goto")
        return go_to(cmd);
    if (n == "play")
        return play(cmd);
    if (n == "stop") {
        std::lock_guard lk(state_mutex);
        const auto now = Clock::now();
        sync_locked(now);
        transport.stop(now);
        changed_locked(now);
        return Reply::ok();
    }
    if (n == "shuttle")
        return shuttle(cmd);
    if (n == "record")
        return record_cmd();
    if (n == "playrange set")
        return playrange_set(cmd);
    if (n == "playrange clear") {
        std::lock_guard lk(state_mutex);
        const auto now = Clock::now();
        sync_locked(now);
        transport.clear_range(now);
        changed_locked(now);
        return Reply::ok();
    }
    if (n == "configuration")
        return configuration(cmd);
    if (n == "notify")
        return notify(c, cmd);
    return Reply::line("100 syntax error");
}

Reply DeckSimulator::Impl::device_info() const
{
    Fields f{{"protocol version", kProtocolVersion}, {"model", current_model()}, {"unique id", opts.unique_id}};
    if (opts.report_slot_count)
        f.emplace_back("slot count", std::to_string(current_slot_count()));
    f.emplace_back("software version", kSoftwareVersion);
    return Reply::block("204 device info", f);
}

Reply DeckSimulator::Impl::slot_info(const Command& cmd)
{
    int slot;
    if (const auto* v = cmd.find("slot id")) {
        const auto id = parse_int(*v);
        if (!id)
            return Reply::line("102 invalid value");
        if (*id < 1 || *id > current_slot_count())
            return Reply::line("109 out of range");
        slot = static_cast<int>(*id);
    } else {
        std::lock_guard lk(state_mutex);
        slot = transport.view(Clock::now()).slot_id;
    }
    const auto clips = MediaFolder(opts.media_root, slot).scan(default_duration);
    Fields f{{"slot id", std::to_string(slot)}};
    if (!clips) {
        f.emplace_back("status", "empty");
        f.emplace_back("recording time", "0");
    } else {
        std::int64_t used = 0;
        for (const auto& clip : *clips)
            used += clip.duration.frames();
        const auto left
            = std::to_string(std::max<std::int64_t>(0, opts.slot_capacity_seconds - used / Timecode::DEFAULT_FPS));
        f.emplace_back("status", "mounted");
        f.emplace_back("volume name", "SSD" + std::to_string(slot));
        f.emplace_back("recording time", left);
        if (opts.free_recording_time_field)
            f.emplace_back("free recording time", left);
    }
    f.emplace_back("video format", kVideoFormat);
    return Reply::block("202 slot info", f);
}

Reply DeckSimulator::Impl::clips_get()
{
    std::lock_guard lk(state_mutex);
    const auto now = Clock::now();
    const auto clips = rescan_locked(now);
    changed_locked(now);
    if (!clips)
        return Reply::line("105 no disk");
    if (clips->empty())
        return Reply::line("107 timeline empty");
    std::string s = "205 clips info:\r\nclip count: " + std::to_string(clips->size()) + "\r\n";
    std::int64_t start = 0;
    int id = 1;
    for (const auto& clip : *clips) {
        s += std::to_string(id++) + ": " + clip.name + " ";
        if (!opts.legacy_clip_lines)
            s += Timecode(start).to_string() + " ";
        s += clip.duration.to_string() + "\r\n";
        start += clip.duration.frames();
    }
    s += "\r\n";
    return {s, true, false};
}

Reply DeckSimulator::Impl::transport_info()
{
    std::lock_guard lk(state_mutex);
    const auto now = Clock::now();
    sync_locked(now);
    const auto v = transport.view(now);
    const auto tc = Timecode(v.frame).to_string();
    Fields f = decksim::transport_fields(v);
    // 208 puts the timecodes and format between "single clip" and "loop".
    f.insert(f.end() - 1, {{"display timecode", tc}, {"timecode", tc}, {"video format", kVideoFormat}});
    return Reply::block("208 transport info", f);
}

Reply DeckSimulator::Impl::slot_select(const Command& cmd)
{
    const auto* v = cmd.find("slot id");
    if (!v)
        return Reply::line("100 syntax error");
    const auto id = parse_int(*v);
    if (!id)
        return Reply::line("102 invalid value");
    if (*id < 1 || *id > current_slot_count())
        return Reply::line("109 out of range");
    std::lock_guard lk(state_mutex);
    const auto now = Clock::now();
    sync_locked(now);
    const int slot = static_cast<int>(*id);
    transport.select_slot(slot, durations_of(MediaFolder(opts.media_root, slot).scan(default_duration)), now);
    changed_locked(now);
    return Reply::ok();
}

Reply DeckSimulator::Impl::go_to(const Command& cmd)
{
    const auto* clip = cmd.find("clip id");
    const auto* tc = cmd.find("timecode");
    if (!clip && !tc)
        return Reply::line("100 syntax error");
    std::lock_guard lk(state_mutex);
    const auto now = Clock::now();
    const auto clips = rescan_locked(now);
    changed_locked(now);
    if (!clips)
        return Reply::line("105 no disk");
    if (clips->empty())
        return Reply::line("107 timeline empty");
    std::int64_t frame;
    if (clip) {
        const auto id = parse_int(*clip);
        if (!id)
            return Reply::line("102 invalid value");
        long long target = *id;
        if ((*clip)[0] == '+' || (*clip)[0] == '-') {
            // Relative moves stop at the first and last clip instead of failing.
            target = std::clamp<long long>(transport.view(now).clip_id + *id, 1, transport.clip_count());
        } else if (target < 1 || target > transport.clip_count()) {
            return Reply::line("109 out of range");
        }
        frame = transport.clip_start(static_cast<int>(target));
    } else {
        const auto t = Timecode::parse(*tc);
        if (!t)
            return Reply::line("102 invalid value");
        if (t->frames() >= transport.total_frames())
            return Reply::line("109 out of range");
        frame = t->frames();
    }
    transport.seek(frame, now);
    changed_locked(now);
    return Reply::ok();
}

Reply DeckSimulator::Impl::play(const Command& cmd)
{
    bool single = false;
    bool loop = false;
    int speed = 100;
    if (const auto* v = cmd.find("single clip")) {
        const auto b = parse_bool(*v);
        if (!b)
            return Reply::line("102 invalid value");
        single = *b;
    }
    if (const auto* v = cmd.find("loop")) {
        const auto b = parse_bool(*v);
        if (!b)
            return Reply::line("102 invalid value");
        loop = *b;
    }
    if (const auto* v = cmd.find("speed")) {
        const auto s = parse_int(*v);
        if (!s)
            return Reply::line("102 invalid value");
        if (*s < -kMaxSpeed || *s > kMaxSpeed)
            return Reply::line("109 out of range");
        speed = static_cast<int>(*s);
    }
    std::lock_guard lk(state_mutex);
    const auto now = Clock::now();
    const auto clips = rescan_locked(now);
    changed_locked(now);
    if (!clips)
        return Reply::line("105 no disk");
    if (clips->empty())
        return Reply::line("107 timeline empty");
    transport.play(single, loop, speed, now);
    changed_locked(now);
    return Reply::ok();
}

Reply DeckSimulator::Impl::shuttle(const Command& cmd)
{
    const auto* v = cmd.find("speed");
    if (!v)
        return Reply::line("100 syntax error");
    const auto s = parse_int(*v);
    if (!s)
        return Reply::line("102 invalid value");
    if (*s < -kMaxSpeed || *s > kMaxSpeed)
        return Reply::line("109 out of range");
    std::lock_guard lk(state_mutex);
    const auto now = Clock::now();
    sync_locked(now);
    if (transport.total_frames() == 0)
        return Reply::line("107 timeline empty");
    transport.shuttle(static_cast<int>(*s), now);
    changed_locked(now);
    return Reply::ok();
}

Reply DeckSimulator::Impl::record_cmd()
{
    std::lock_guard lk(state_mutex);
    const auto now = Clock::now();
    sync_locked(now);
    if (!MediaFolder(opts.media_root, transport.view(now).slot_id).mounted())
        return Reply::line("105 no disk");
    transport.record(now);
    changed_locked(now);
    return Reply::ok();
}

Reply DeckSimulator::Impl::playrange_set(const Command& cmd)
{
    const auto* in = cmd.find("in");
    const auto* out = cmd.find("out");
    const auto* clip = cmd.find("clip id");
    std::lock_guard lk(state_mutex);
    const auto now = Clock::now();
    sync_locked(now);
    std::int64_t from;
    std::int64_t to;
    if (in && out) {
        const auto a = Timecode::parse(*in);
        const auto b = Timecode::parse(*out);
        if (!a || !b || a->frames() >= b->frames())
            return Reply::line("102 invalid value");
        from = a->frames();
        to = b->frames();
    } else if (clip && !in && !out) {
        const auto id = parse_int(*clip);
        if (!id)
            return Reply::line("102 invalid value");
        if (*id < 1 || *id > transport.clip_count())
            return Reply::line("109 out of range");
        from = transport.clip_start(static_cast<int>(*id));
        to = *id < transport.clip_count() ? transport.clip_start(static_cast<int>(*id) + 1) : transport.total_frames();
    } else {
        return Reply::line("100 syntax error");
    }
    transport.set_range(from, to, now);
    changed_locked(now);
    return Reply::ok();
}

Reply DeckSimulator::Impl::configuration(const Command& cmd)
{
    std::lock_guard lk(state_mutex);
    const auto* v = cmd.find("video input");
    if (!v)
        return Reply::block("211 configuration", {{"video input", video_input}, {"audio input", "embedded"}});
    if (*v != "SDI" && *v != "HDMI")
        return Reply::line("102 invalid value");
    video_input = *v;
    return Reply::ok();
}

Reply DeckSimulator::Impl::notify(Connection& c, const Command& cmd)
{
    if (cmd.params.empty())
        return Reply::block("209 notify",
                            {{"transport", bool_text(c.notify_transport)},
                             {"slot", bool_text(c.notify_slot)},
                             {"remote", bool_text(c.notify_remote)},
                             {"configuration", bool_text(c.notify_configuration)}});
    // Validate everything first so a bad value changes nothing.
    for (const auto& [name, value] : cmd.params)
        if (!parse_bool(value))
            return Reply::line("102 invalid value");
    for (const auto& [name, value] : cmd.params) {
        const bool on = *parse_bool(value);
        if (name == "transport")
            c.notify_transport = on;
        else if (name == "slot")
            c.notify_slot = on;
        else if (name == "remote")
            c.notify_remote = on;
        else if (name == "configuration")
            c.notify_configuration = on;
    }
    return Reply::ok();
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
    o.model = impl_->current_model();
    o.slot_count = impl_->current_slot_count();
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
    std::lock_guard lk(impl_->state_mutex);
    const auto now = Clock::now();
    impl_->sync_locked(now);
    const auto v = impl_->transport.view(now);
    TransportState s;
    s.status = decksim::to_string(v.status);
    s.speed = v.speed;
    s.slot_id = v.slot_id;
    s.clip_id = v.clip_id;
    s.single_clip = v.single_clip;
    s.loop = v.loop;
    s.timecode = Timecode(v.frame).to_string();
    s.video_input = impl_->video_input;
    if (const auto r = impl_->transport.range()) {
        s.playrange_in = Timecode(r->first).to_string();
        s.playrange_out = Timecode(r->second).to_string();
    }
    return s;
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
    if (slot_count < 1)
        throw std::invalid_argument("slot count must be at least 1");
    std::lock_guard lk(impl_->identity_mutex);
    impl_->model = model;
    impl_->slot_count = slot_count;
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
