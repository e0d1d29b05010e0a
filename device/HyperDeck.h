#pragma once

#include "FtpSession.h"
#include "NotificationBuffer.h"
#include "ReplyParsing.h"

#include <Poco/Net/StreamSocket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::uint16_t DECK_PORT = 9993;

// How long the command channel waits. The defaults are the deck's; tests shorten them.
struct DeckTimeouts {
    std::chrono::milliseconds command{5000};     // connect, greeting, each send and receive; a whole reply
    std::chrono::milliseconds listen{500};       // one listener receive
    std::chrono::milliseconds lock_attempt{200}; // one listener attempt on the lock
};

// A deck refused us in its greeting (e.g. "120 connection rejected").
class DeckRejected : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using TransportCallback = std::function<void(const ReplyFields&)>;

// The client of one deck: its control connection, a command channel any thread may use,
// and a listener thread that hands the deck's transport notifications to a callback.
// Create it with std::make_shared: the listener holds a weak reference to it.
class HyperDeck : public std::enable_shared_from_this<HyperDeck> {
public:
    static constexpr size_t GREETING_SIZE = 4096;
    static constexpr size_t REPLY_CHUNK = 65536;
    static constexpr size_t LISTEN_CHUNK = 4096;
    static constexpr size_t MAX_REPLY = 16 * 1024 * 1024;
    // The longest a command waits for the channel before it is queued (see send).
    static constexpr std::chrono::milliseconds COMMAND_WAIT{250};

    explicit HyperDeck(std::string ip, std::uint16_t port = DECK_PORT, DeckTimeouts timeouts = {},
                       std::uint16_t ftp_port = FTP_PORT);
    ~HyperDeck();
    HyperDeck(const HyperDeck&) = delete;
    HyperDeck& operator=(const HyperDeck&) = delete;

    const std::string ip;
    std::atomic<bool> connected{false};

    // Raises on failure with the failure's text; the deck's greeting is read and ignored.
    void connect();
    void disconnect();
    void reconnect();
    void enable_notify(TransportCallback callback);
    // Never raises. With expect_reply, returns the reply text (or what came before the
    // receive timed out, or before the command timeout passed while the deck kept sending);
    // otherwise, or when nothing came, nothing. A command without a reply that finds the
    // channel busy for COMMAND_WAIT (a query waiting on a slow deck) returns at once and
    // goes out later, after the commands queued before it and with the gaps the caller
    // left between them; queries go after the queued commands.
    std::optional<std::string> send(std::string_view cmd, bool expect_reply = false);

    void stop();
    void goto_clip(int clip_id);
    void select_slot(std::string_view slot_id);
    void shuttle(int speed);
    void goto_forward();
    void goto_backward();
    void record();

    ReplyFields get_device_info();
    ReplyFields get_slot_info();
    std::vector<ClipEntry> get_clips();
    // Deletes the listed clip's file from the slot's folder over FTP. Never raises; false
    // when the clip is not listed or the deletion failed (logged).
    bool delete_clip(int clip_id, const std::string& slot_id = "1");

    std::uint16_t port() const { return _port; }
    std::uint16_t ftp_port() const { return _ftp_port; }
    bool listener_running() const;
    // The deck ended the current connection (its listener met the end of the stream).
    bool deck_hung_up() const { return _hung_up; }
    std::string buffered_text();

private:
    struct ListenerState {
        std::atomic<bool> running{true};
    };
    struct QueuedCommand {
        std::string line;
        std::chrono::steady_clock::time_point at;
        std::uint64_t generation = 0;
        std::uint64_t seq = 0;
    };

    static void _listen_loop(std::weak_ptr<HyperDeck> weak, std::uint64_t generation,
                             std::shared_ptr<ListenerState> state);
    // One listener cycle; false when the listener must end.
    bool _listen_cycle(std::uint64_t generation);
    void _parse_async_message(const std::string& block);
    void _buffer_append(std::string_view text);
    Poco::Net::StreamSocket _socket();
    // A copy of the socket for one exchange, released under the socket guard.
    struct SocketHold {
        HyperDeck& deck;
        Poco::Net::StreamSocket sock;
        ~SocketHold();
    };
    ReplyFields _query_fields(std::string_view cmd);
    std::optional<std::string> _send_locked(std::unique_lock<std::timed_mutex>& lock, std::string_view cmd,
                                            bool expect_reply);
    // Queues the command when others are queued already, or when channel_busy and a thread
    // can be started to send them; false when the caller is to send it itself.
    bool _queue_command(std::string_view cmd, bool channel_busy);
    static void _drain_outbox(std::shared_ptr<HyperDeck> self);

    const std::uint16_t _port;
    const std::uint16_t _ftp_port;
    const DeckTimeouts _timeouts;

    mutable std::mutex _sock_guard; // guards the handle only; _lock owns its use
    Poco::Net::StreamSocket _sock;
    bool _has_sock = false;

    std::timed_mutex _lock;
    NotificationBuffer _buffer;
    // Set when a query put notifications into the buffer, so the listener cuts them
    // without waiting for the deck's next data.
    std::atomic<bool> _buffer_pending{false};
    std::atomic<std::uint64_t> _generation{0};
    std::atomic<bool> _hung_up{false};

    // Commands that found the channel busy, oldest first, and whether a thread sends them.
    std::mutex _outbox_guard;
    std::condition_variable _outbox_empty;
    std::deque<QueuedCommand> _outbox;
    bool _draining = false;
    std::uint64_t _queued = 0;

    std::mutex _callback_guard;
    std::shared_ptr<const TransportCallback> _transport_callback;
    std::shared_ptr<ListenerState> _listener_thread;
};
