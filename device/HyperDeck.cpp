#include "HyperDeck.h"

#include "ErrorLog.h"
#include "SocketIo.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>

#include <sys/socket.h>

#include <cctype>
#include <thread>

using Poco::Net::Socket;
using Poco::Net::SocketAddress;
using Poco::Net::StreamSocket;

namespace {

// The reply ends with a blank line, or its last line is empty or only white space. Only the
// tail is read: this runs after every chunk of a reply that may grow to MAX_REPLY.
bool reply_complete(std::string_view gathered)
{
    if (gathered.empty())
        return false;
    if (gathered.ends_with("\r\n\r\n") || gathered.ends_with("\n\n"))
        return true;
    // A break at the very end opens no further line.
    if (gathered.ends_with("\r\n"))
        gathered.remove_suffix(2);
    else if (gathered.ends_with('\n') || gathered.ends_with('\r'))
        gathered.remove_suffix(1);
    for (size_t i = gathered.size(); i > 0 && gathered[i - 1] != '\n' && gathered[i - 1] != '\r'; --i) {
        if (!std::isspace(static_cast<unsigned char>(gathered[i - 1])))
            return false;
    }
    return true;
}

// Queued commands keep the gaps their caller left between them up to this long: settle
// times are a fraction of a second, and a longer gap was the operator's, not the deck's.
constexpr std::chrono::milliseconds MAX_KEPT_GAP{1000};

// The first line of a greeting that refuses us: an error code 1xx.
std::optional<std::string> greeting_refusal(std::string_view greeting)
{
    auto lines = split_lines(trim(greeting));
    if (lines.empty())
        return std::nullopt;
    auto first = trim(lines.front());
    if (first.size() >= 3 && first[0] == '1' && std::isdigit(static_cast<unsigned char>(first[1]))
        && std::isdigit(static_cast<unsigned char>(first[2])) && (first.size() == 3 || first[3] == ' '))
        return std::string(first);
    return std::nullopt;
}

} // namespace

HyperDeck::HyperDeck(std::string ip_, std::uint16_t port, DeckTimeouts timeouts, std::uint16_t ftp_port)
    : ip(std::move(ip_)), _port(port), _ftp_port(ftp_port), _timeouts(timeouts)
{
}

HyperDeck::~HyperDeck()
{
    connected = false;
    ++_generation;
    if (_has_sock) {
        try {
            _sock.shutdown();
        } catch (...) {
        }
    }
}

StreamSocket HyperDeck::_socket()
{
    std::lock_guard guard(_sock_guard);
    return _sock;
}

HyperDeck::SocketHold::~SocketHold()
{
    // Let go under the guard: whichever holder closes the descriptor last does so after
    // every other use, in an order the race checker can follow through Poco's counters.
    std::lock_guard guard(deck._sock_guard);
    sock = StreamSocket();
}

void HyperDeck::connect()
{
    StreamSocket sock;
    try {
        SocketAddress address(SocketAddress::IPv4, ip, _port);
        sock.connect(address, to_timespan(_timeouts.command));
        sock.setReceiveTimeout(to_timespan(_timeouts.command));
        sock.setSendTimeout(to_timespan(_timeouts.command));
        char greeting[GREETING_SIZE];
        int n = sock.receiveBytes(greeting, static_cast<int>(sizeof greeting));
        if (n > 0) {
            // A single-client deck that already has a controller says so and closes.
            if (auto refusal = greeting_refusal(std::string_view(greeting, static_cast<size_t>(n))))
                throw DeckRejected(*refusal);
        }
    } catch (...) {
        connected = false;
        try {
            sock.close();
        } catch (...) {
        }
        throw;
    }
    {
        std::lock_guard guard(_sock_guard);
        _sock = sock;
        _has_sock = true;
    }
    ++_generation;
    _hung_up = false;
    connected = true;
}

void HyperDeck::disconnect()
{
    connected = false;
    ++_generation;
    {
        // Queued commands were meant for this connection.
        std::lock_guard guard(_outbox_guard);
        _outbox.clear();
        _outbox_empty.notify_all();
    }
    StreamSocket old;
    bool had = false;
    {
        std::lock_guard guard(_sock_guard);
        if (_has_sock) {
            old = _sock;
            had = true;
            _sock = StreamSocket();
            _has_sock = false;
        }
    }
    // Shut down rather than close: a listener or sender may still hold the handle; the
    // descriptor closes when the last of them lets go.
    if (had) {
        try {
            old.shutdown();
        } catch (...) {
        }
        std::lock_guard guard(_sock_guard);
        old = StreamSocket();
    }
}

void HyperDeck::reconnect()
{
    disconnect();
    {
        std::lock_guard lock(_lock);
        _buffer.clear();
        _buffer_pending = false;
    }
    {
        std::lock_guard guard(_callback_guard);
        _listener_thread.reset();
    }
    connect();
}

void HyperDeck::enable_notify(TransportCallback callback)
{
    {
        std::lock_guard guard(_callback_guard);
        _transport_callback = std::make_shared<const TransportCallback>(std::move(callback));
    }
    send("notify: transport: true");

    std::lock_guard guard(_callback_guard);
    if (_listener_thread && _listener_thread->running)
        return;
    auto state = std::make_shared<ListenerState>();
    _listener_thread = state;
    std::thread(&HyperDeck::_listen_loop, weak_from_this(), _generation.load(), state).detach();
}

bool HyperDeck::listener_running() const
{
    std::lock_guard guard(const_cast<std::mutex&>(_callback_guard));
    return _listener_thread && _listener_thread->running;
}

std::string HyperDeck::buffered_text()
{
    std::lock_guard lock(_lock);
    return _buffer.text();
}

void HyperDeck::_buffer_append(std::string_view text)
{
    if (!_buffer.append(text))
        log_error("notifications " + ip, "notification buffer exceeded 16 MiB without a complete block; emptied");
}

std::optional<std::string> HyperDeck::send(std::string_view cmd, bool expect_reply)
{
    if (!connected)
        return std::nullopt;
    std::unique_lock lock(_lock, std::defer_lock);
    if (expect_reply) {
        // Commands queued before this query go first.
        std::unique_lock guard(_outbox_guard);
        _outbox_empty.wait(guard, [&] { return _outbox.empty(); });
        guard.unlock();
        lock.lock();
    } else {
        // The caller may be the UI thread: it must not wait out a query on a deck that does
        // not answer. The command then goes out, in order, once the channel is free.
        if (_queue_command(cmd, false))
            return std::nullopt;
        // On the system clock for the same reason as in the listener.
        if (!lock.try_lock_until(std::chrono::system_clock::now() + COMMAND_WAIT)) {
            if (_queue_command(cmd, true))
                return std::nullopt;
            lock.lock();
        }
    }
    return _send_locked(lock, cmd, expect_reply);
}

bool HyperDeck::_queue_command(std::string_view cmd, bool channel_busy)
{
    std::lock_guard guard(_outbox_guard);
    if (_draining) {
        _outbox.push_back({std::string(cmd), std::chrono::steady_clock::now(), _generation.load(), ++_queued});
        return true;
    }
    if (!channel_busy)
        return false;
    // Without an owner to keep it alive, or without a thread to send it, the caller waits.
    auto self = weak_from_this().lock();
    if (!self)
        return false;
    try {
        std::thread(&HyperDeck::_drain_outbox, std::move(self)).detach();
    } catch (...) {
        return false;
    }
    _draining = true;
    _outbox.push_back({std::string(cmd), std::chrono::steady_clock::now(), _generation.load(), ++_queued});
    return true;
}

void HyperDeck::_drain_outbox(std::shared_ptr<HyperDeck> self)
{
    std::optional<std::chrono::steady_clock::time_point> last_at;
    std::chrono::steady_clock::time_point last_sent;
    for (;;) {
        QueuedCommand next;
        {
            std::lock_guard guard(self->_outbox_guard);
            if (self->_outbox.empty()) {
                self->_draining = false;
                self->_outbox_empty.notify_all();
                return;
            }
            next = self->_outbox.front();
        }
        // Keep the gap the caller left between two commands, such as a cue's settle time
        // before the play.
        if (last_at)
            std::this_thread::sleep_until(last_sent + std::min<std::chrono::steady_clock::duration>(next.at - *last_at, MAX_KEPT_GAP));
        {
            std::unique_lock lock(self->_lock);
            if (next.generation == self->_generation)
                self->_send_locked(lock, next.line, false);
        }
        last_at = next.at;
        last_sent = std::chrono::steady_clock::now();
        // A disconnect may have emptied the queue meanwhile, and new commands followed.
        std::lock_guard guard(self->_outbox_guard);
        if (!self->_outbox.empty() && self->_outbox.front().seq == next.seq)
            self->_outbox.pop_front();
    }
}

std::optional<std::string> HyperDeck::_send_locked(std::unique_lock<std::timed_mutex>& lock, std::string_view cmd,
                                                   bool expect_reply)
{
    if (!connected)
        return std::nullopt;
    SocketHold hold{*this, _socket()};
    StreamSocket& sock = hold.sock;
    try {
        sock.setReceiveTimeout(to_timespan(_timeouts.command));
        sock.setSendTimeout(to_timespan(_timeouts.command));
        std::string line(cmd);
        line += '\n';
        send_all(sock, line.data(), line.size());
        if (!expect_reply)
            return std::nullopt;

        std::string gathered;
        // A notification in front of the reply whose end has not been read yet.
        std::string unfinished;
        std::string chunk(REPLY_CHUNK, '\0');
        // A deck that keeps sending without ever ending its reply must not hold the channel
        // (and whoever waits for it) until MAX_REPLY has trickled in.
        const auto deadline = std::chrono::steady_clock::now() + _timeouts.command;
        for (;;) {
            int n = 0;
            try {
                n = sock.receiveBytes(chunk.data(), static_cast<int>(chunk.size()));
            } catch (const Poco::TimeoutException&) {
                break;
            }
            if (n <= 0)
                break;
            std::string_view bytes(chunk.data(), static_cast<size_t>(n));
            if (gathered.empty()) {
                std::string decoded = std::move(unfinished) + utf8_sanitize(bytes);
                unfinished.clear();
                if (trim(decoded).substr(0, 3) == "508") {
                    // Notifications in front of the reply go to the listener; the reply
                    // behind them in the same chunk is still ours.
                    auto split = split_leading_notifications(decoded);
                    _buffer_append(split.notifications);
                    _buffer_pending = true;
                    unfinished = std::move(split.unfinished);
                    gathered += split.reply;
                } else {
                    gathered.append(bytes);
                }
            } else {
                gathered.append(bytes);
            }
            if (gathered.size() > MAX_REPLY) {
                log_error("send(" + std::string(cmd) + ")", "reply exceeded 16 MiB without an end; cut");
                gathered.resize(MAX_REPLY);
                break;
            }
            if (reply_complete(gathered))
                break;
            if (std::chrono::steady_clock::now() >= deadline) {
                log_error("send(" + std::string(cmd) + ")",
                          "reply did not end within " + std::to_string(_timeouts.command.count()) + " ms; cut");
                break;
            }
        }
        // What is still unfinished is the listener's to complete.
        _buffer_append(unfinished);
        if (gathered.empty())
            return std::nullopt;
        return utf8_sanitize(gathered);
    } catch (const std::exception& exc) {
        connected = false;
        lock.unlock();
        log_error("send(" + std::string(cmd) + ")", exc);
        return std::nullopt;
    }
}

void HyperDeck::_listen_loop(std::weak_ptr<HyperDeck> weak, std::uint64_t generation,
                             std::shared_ptr<ListenerState> state)
{
    for (;;) {
        auto self = weak.lock();
        if (!self || !self->_listen_cycle(generation))
            break;
    }
    state->running = false;
}

bool HyperDeck::_listen_cycle(std::uint64_t generation)
{
    if (!connected || _generation != generation)
        return false;
    SocketHold hold{*this, _socket()};
    StreamSocket& sock = hold.sock;

    // Wait for data without the lock, so a command never queues behind an idle receive.
    bool readable = false;
    try {
        readable = sock.poll(to_timespan(_timeouts.listen), Socket::SELECT_READ);
    } catch (...) {
        return connected.load();
    }
    if (!readable && !_buffer_pending)
        return true;

    std::unique_lock lock(_lock, std::defer_lock);
    // try_lock_until on the system clock waits with pthread_mutex_timedlock, which
    // ThreadSanitizer follows; the steady-clock form uses a call it does not see.
    if (!lock.try_lock_until(std::chrono::system_clock::now() + _timeouts.lock_attempt))
        return true;
    if (_generation != generation)
        return false;

    bool ended = false;
    bool hung_up = false;
    try {
        // A query may have taken the data while we waited for the lock.
        if (readable && sock.poll(Poco::Timespan(0), Socket::SELECT_READ)) {
            sock.setReceiveTimeout(to_timespan(_timeouts.listen));
            char data[LISTEN_CHUNK];
            int n = sock.receiveBytes(data, static_cast<int>(sizeof data));
            if (n <= 0) {
                ended = true;
                // Our own disconnect moved the generation on before it shut the socket.
                hung_up = _generation == generation;
            } else {
                _buffer_append(utf8_sanitize(std::string_view(data, static_cast<size_t>(n))));
            }
        }
    } catch (const Poco::TimeoutException&) {
    } catch (...) {
        if (!connected)
            return false;
    }
    _buffer_pending = false;
    std::vector<std::string> blocks = _buffer.take_blocks();
    lock.unlock();
    if (hung_up) {
        _hung_up = true;
        log_error("connection " + ip, "the deck closed the connection");
    }

    for (const auto& block : blocks)
        _parse_async_message(block);
    return !ended;
}

void HyperDeck::_parse_async_message(const std::string& block)
{
    auto fields = parse_notification(block);
    if (!fields || fields->empty())
        return;
    std::shared_ptr<const TransportCallback> callback;
    {
        std::lock_guard guard(_callback_guard);
        callback = _transport_callback;
    }
    if (!callback || !*callback)
        return;
    try {
        (*callback)(*fields);
    } catch (const std::exception& exc) {
        log_error("transport callback", exc);
    } catch (...) {
        log_error("transport callback", "unknown failure");
    }
}

void HyperDeck::stop() { send("stop"); }
void HyperDeck::goto_clip(int clip_id) { send("goto: clip id: " + std::to_string(clip_id)); }
void HyperDeck::select_slot(std::string_view slot_id) { send("slot select: slot id: " + std::string(slot_id)); }
void HyperDeck::shuttle(int speed) { send("shuttle: speed: " + std::to_string(speed)); }
void HyperDeck::goto_forward() { send("goto: clip id: +1"); }
void HyperDeck::goto_backward() { send("goto: clip id: -1"); }
void HyperDeck::record() { send("record"); }

ReplyFields HyperDeck::_query_fields(std::string_view cmd)
{
    auto reply = send(cmd, true);
    if (!reply || reply->empty())
        return {};
    return parse_reply_fields(*reply);
}

ReplyFields HyperDeck::get_device_info() { return _query_fields("device info"); }
ReplyFields HyperDeck::get_slot_info() { return _query_fields("slot info"); }

std::vector<ClipEntry> HyperDeck::get_clips()
{
    auto reply = send("clips get", true);
    if (!reply || reply->empty()) {
        log_error("get_clips", "No reply from HyperDeck");
        return {};
    }
    log_error("get_clips RAW", "\n" + *reply);
    // A list cut short (the deck hung up, fell silent or never ended it) would show clips
    // that are missing or misnamed as if that were all.
    if (!reply_complete(*reply)) {
        log_error("get_clips", "clip list ended before its blank line; not shown");
        return {};
    }
    auto clips = parse_clip_list(*reply);
    log_error("get_clips PARSED", "found " + std::to_string(clips.size()) + " clips: " + format_clip_list(clips));
    return clips;
}

bool HyperDeck::delete_clip(int clip_id, const std::string& slot_id)
{
    try {
        std::string name;
        for (const auto& clip : get_clips()) {
            if (clip.id == clip_id) {
                name = clip.name;
                break;
            }
        }
        if (name.empty())
            return false;
        // Checked before connecting: a name the deck reports must not become commands.
        if (FtpSession::has_control_chars(name))
            throw std::invalid_argument("Clip name contains control characters: refusing to delete");
        if (FtpSession::has_control_chars(slot_id))
            throw std::invalid_argument("Slot id contains control characters: refusing to delete");
        FtpSession session(ip, _ftp_port);
        session.login();
        session.enter_slot_folder(slot_id);
        session.delete_file(name);
        session.quit();
        return true;
    } catch (const std::exception& exc) {
        log_error("FTP delete", FtpSession::failure_text(exc));
    } catch (...) {
        log_error("FTP delete", "unknown failure");
    }
    return false;
}
