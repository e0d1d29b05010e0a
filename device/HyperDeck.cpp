#include "HyperDeck.h"

#include "ErrorLog.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>

#include <sys/socket.h>

#include <thread>

using Poco::Net::Socket;
using Poco::Net::SocketAddress;
using Poco::Net::StreamSocket;

namespace {

Poco::Timespan to_timespan(std::chrono::milliseconds ms)
{
    return Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(ms.count()) * 1000);
}

void send_all(StreamSocket& sock, const std::string& data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        int n = sock.sendBytes(data.data() + sent, static_cast<int>(data.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            throw Poco::Net::NetException("connection closed while sending");
        sent += static_cast<size_t>(n);
    }
}

// The reply ends with a blank line, or its last line is empty or only white space.
bool reply_complete(std::string_view gathered)
{
    if (gathered.ends_with("\r\n\r\n") || gathered.ends_with("\n\n"))
        return true;
    auto lines = split_lines(gathered);
    return !lines.empty() && trim(lines.back()).empty();
}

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
    connected = true;
}

void HyperDeck::disconnect()
{
    connected = false;
    ++_generation;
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
    std::unique_lock lock(_lock);
    if (!connected)
        return std::nullopt;
    StreamSocket sock = _socket();
    try {
        sock.setReceiveTimeout(to_timespan(_timeouts.command));
        sock.setSendTimeout(to_timespan(_timeouts.command));
        std::string line(cmd);
        line += '\n';
        send_all(sock, line);
        if (!expect_reply)
            return std::nullopt;

        std::string gathered;
        std::string chunk(REPLY_CHUNK, '\0');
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
                std::string decoded = utf8_sanitize(bytes);
                if (trim(decoded).substr(0, 3) == "508") {
                    // Notifications in front of the reply go to the listener; the reply
                    // behind them in the same chunk is still ours.
                    auto split = split_leading_notifications(decoded);
                    _buffer_append(split.notifications);
                    _buffer_pending = true;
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
            if (!gathered.empty() && reply_complete(gathered))
                break;
        }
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
    StreamSocket sock = _socket();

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
    if (!lock.try_lock_for(_timeouts.lock_attempt))
        return true;
    if (_generation != generation)
        return false;

    bool ended = false;
    try {
        // A query may have taken the data while we waited for the lock.
        if (readable && sock.poll(Poco::Timespan(0), Socket::SELECT_READ)) {
            sock.setReceiveTimeout(to_timespan(_timeouts.listen));
            char data[LISTEN_CHUNK];
            int n = sock.receiveBytes(data, static_cast<int>(sizeof data));
            if (n <= 0)
                ended = true;
            else
                _buffer_append(utf8_sanitize(std::string_view(data, static_cast<size_t>(n))));
        }
    } catch (const Poco::TimeoutException&) {
    } catch (...) {
        if (!connected)
            return false;
    }
    _buffer_pending = false;
    std::vector<std::string> blocks = _buffer.take_blocks();
    lock.unlock();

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
