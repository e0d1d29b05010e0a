#pragma once

#include "device/DeckConnection.h"
#include "device/FtpSession.h"
#include "protocol/Commands.h"
#include "protocol/ReplyParsing.h"
#include "protocol/SlotInfo.h"
#include "protocol/TransportInfo.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::uint16_t DECK_PORT = 9993;

// A transport notification: only the fields that changed.
using TransportCallback = std::function<void(const TransportInfo&)>;
// A slot's status or media changed (what the deck's slot info block said).
using SlotCallback = std::function<void(const SlotInfo&)>;
// The deck's display timecode as it sent it, and when it arrived.
using TimecodeCallback = std::function<void(const std::string& timecode, std::chrono::steady_clock::time_point at)>;
// The connection ended without a disconnect: why, and the failure's text.
using LinkLostCallback = std::function<void(LinkLoss loss, const std::string& text)>;

// What a deck's share listens to: every asynchronous block the deck sends (on the
// connection's reader, as it came), and the link going up or down (on any thread).
struct DeckTap {
    std::function<void(const DeckMessage& message)> on_notification;
    std::function<void(bool up)> on_link;
};

// The client of one deck: its control connection (see DeckConnection), the commands and
// queries the program sends, transport notifications handed to a callback, and the FTP
// delete of a listed clip. Every member may be called from any thread.
class HyperDeck {
public:
    static constexpr size_t MAX_REPLY = ReplyFramer::MAX_MESSAGE;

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
    // Closes the connection (if any) and connects again; raises like connect.
    void reconnect();
    // Hands every transport notification to the callback (on the connection's reader) and
    // asks the deck for them; with a slot callback, slot notifications too. Each request
    // waits for its answer before the next is written.
    void enable_notify(TransportCallback callback, SlotCallback on_slot = {});
    // Asks the deck to send its display timecode whenever it changes, handed to callback on
    // the connection's reader. True when the deck agreed; older decks refuse, and must be
    // asked for their transport info instead. Waits for the answer.
    bool notify_display_timecode(TimecodeCallback callback);
    // The deck agreed to send its display timecode on the current connection.
    bool sends_display_timecode() const { return _sends_timecode.load(); }
    // Tells callback (on the connection's reader) when the current connection ends by
    // itself: the deck closed it, stopped answering, or a read failed. Once per connection.
    void on_link_lost(LinkLostCallback callback);
    // What the operator asked for (the commands' actions, "Play") that the deck never answered
    // before it fell silent and its connection was reset, as of the last connection lost.
    std::vector<std::string> not_carried_out() const;

    // Sends a command without waiting for its answer. Never raises; false when it did not
    // go out (the channel is down, the write failed, or a value would break the line).
    bool send(const DeckCommand& command);
    // Which connection a command went out on, and how many of the operator's commands had
    // gone on it by then.
    struct CommandMark {
        std::uint64_t connection = 0;
        std::uint64_t written = 0;
    };
    // Sends a command at once when that costs no wait: the writer is free and the socket
    // takes the line whole (see DeckConnection::send_now); its mark when it went. Nothing
    // when it has to go the ordinary way (send), which also meets and logs what went wrong.
    std::optional<CommandMark> send_at_once(const DeckCommand& command);
    // No command of the operator's went to the deck after the one marked, on its connection.
    bool still_last(const CommandMark& mark) const;
    // A command line given as text; for tools and tests.
    bool send(std::string_view line);
    // A command's line made beforehand, for a moment when nothing but the write may be left
    // to do (several decks started together). Nothing, logged, when a value would break it.
    static std::optional<WireCommand> prepare(const DeckCommand& command);
    bool send(const WireCommand& prepared);
    // Sends a command and waits for its answer, at most the command timeout; true when the
    // deck said it was done.
    bool confirm(const DeckCommand& command);
    // Sends a command and waits for its own answer, at most the command timeout. Never
    // raises; nothing when no answer came. The text is the answer as the deck sent it.
    std::optional<std::string> query(const DeckCommand& command);
    std::optional<std::string> query(std::string_view line);

    ReplyFields get_device_info();
    // The current slot as the deck describes it; nothing when it did not answer.
    std::optional<SlotInfo> get_slot_info();
    // The deck's whole transport; nothing when it did not answer.
    std::optional<TransportInfo> get_transport_info();
    // The deck's clip list, logged (raw and parsed, as "get_clips"); nothing when the deck did
    // not send it whole within the command timeout (an empty list is a deck that has no clips).
    std::optional<std::vector<ClipEntry>> read_clips();
    const DeckTimeouts& timeouts() const { return _timeouts; }
    // The deck's clip list as it is now, without logging it; nothing when the deck did not
    // answer in full. For looking a clip up by name before acting on it: ids are positions
    // on the timeline and move when a file is added or removed.
    std::optional<std::vector<ClipEntry>> current_clips();

    enum class DeleteOutcome { deleted, not_listed, failed };
    // Deletes exactly the file called name from the slot's folder over FTP, once the deck's
    // list still holds it. Never raises; a failure is logged.
    DeleteOutcome delete_clip(const std::string& name, const std::string& slot_id);

    // The deck's greeting on the current connection as it sent it ("500 connection info:" …);
    // empty when it sent none.
    std::string greeting() const;
    // Another controller's command, on the current connection in its turn among ours; the
    // deck's answer goes to done on the reader (see DeckConnection::request_async). False
    // when the link is down.
    bool forward(const WireCommand& command, DeckConnection::Answered done);
    // Hands every notification and link change to tap from now on; nullptr stops that. A
    // call already under way may still finish after it.
    void set_tap(std::shared_ptr<const DeckTap> tap);

    std::uint16_t port() const { return _port; }
    std::uint16_t ftp_port() const { return _ftp_port; }
    // The connection's reader is running (from connect until the connection ends).
    bool reader_running() const;
    // Why the current connection ended by itself; none while it is up (its reader then
    // tells the link-lost callback).
    LinkLoss link_loss() const;

private:
    friend class DeckReleaseLine; // writes on the current connection as _post does

    std::shared_ptr<DeckConnection> _connection() const;
    void _connect_locked();
    void _note_down(const std::shared_ptr<DeckConnection>& conn);
    // A command's line, or nothing (logged) when a value would break it.
    static std::optional<WireCommand> _wire(const DeckCommand& command);
    // The one way out for every command and query: on the current connection, which a
    // failed write marks down.
    bool _post(const std::optional<WireCommand>& wire);
    std::optional<DeckMessage> _request(const std::optional<WireCommand>& wire);
    std::optional<std::string> _query(const std::optional<WireCommand>& wire);
    std::optional<std::vector<ClipEntry>> _clip_list(bool logged);
    void _on_async(const DeckMessage& message);
    // Hands a notification to the callback now set in `slot` (read under the guard), if any;
    // a callback that throws is logged, never passed on to the reader.
    template <class Callback, class... Args>
    void _notify(const std::shared_ptr<const Callback>& slot, const Args&... args);
    void _lost(std::uint64_t generation, LinkLoss loss, const std::string& text,
               const std::vector<std::string>& not_done);
    // Logs values no deck can mean, the first time this deck sends any.
    void _ignored(const std::vector<std::string>& values);
    void _tell_link(bool up);

    const std::uint16_t _port;
    const std::uint16_t _ftp_port;
    const DeckTimeouts _timeouts;

    mutable std::mutex _guard; // the connection handle, its generation and the callback
    std::shared_ptr<DeckConnection> _conn;
    std::uint64_t _generation = 0; // moved on by every disconnect
    std::uint64_t _connections = 0; // moved on by every connection made current
    std::shared_ptr<const TransportCallback> _transport_callback;
    std::shared_ptr<const SlotCallback> _slot_callback;
    std::shared_ptr<const LinkLostCallback> _lost_callback;
    std::shared_ptr<const TimecodeCallback> _timecode_callback;
    std::shared_ptr<const DeckTap> _tap;
    std::string _greeting;
    std::atomic<bool> _sends_timecode{false};
    std::vector<std::string> _not_carried_out; // under _guard
    std::atomic<bool> _ignored_logged{false};
    std::mutex _connecting; // one connect or reconnect at a time
};
