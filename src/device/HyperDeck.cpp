/*
 * Keeps one replaceable connection to a deck and passes commands, queries and incoming
 * notifications between it and the callers. A caller takes a shared copy of the connection handle
 * under _guard and does its network work with the lock released, so a disconnect can swap the
 * handle out while a request is still running on it. Connecting is serialized by _connecting,
 * taken before _guard, while a generation number lets a disconnect overrule a connect in progress.
 * Incoming blocks go through _on_async, which splits them into greeting, timecode, transport and
 * slot news and calls the callback registered for each. Notifications must be asked for again
 * after a new connection, since connecting sends no such request.
 */
#include "device/HyperDeck.h"

#include "core/LogQuote.h"
#include "protocol/AbsurdValues.h"
#include "protocol/ControllerCommand.h"

#include "core/ErrorLog.h"
#include "device/FtpClient.h"

#include <algorithm>
#include <utility>

HyperDeck::HyperDeck(std::string ip_, std::uint16_t port, DeckTimeouts timeouts, std::uint16_t ftp_port)
    : ip(std::move(ip_)), _port(port), _ftp_port(ftp_port), _timeouts(timeouts)
{
}

// The connection's callbacks hold a plain pointer to this object, so the connection is closed
// here, while the mutexes and callbacks they use still exist.
HyperDeck::~HyperDeck()
{
    disconnect();
}

std::shared_ptr<DeckConnection> HyperDeck::_connection() const
{
    std::lock_guard guard(_guard);
    return _conn;
}

void HyperDeck::connect()
{
    std::lock_guard connecting(_connecting);
    _connect_locked();
}

// The caller must hold _connecting. Opening happens outside _guard, so other threads can still
// read state or disconnect while the deck is slow to answer.
void HyperDeck::_connect_locked()
{
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(_guard);
        generation = _generation;
    }
    // The loss callback carries the generation seen at the start, so a loss reported after a later
    // disconnect can be told apart and dropped.
    auto conn = std::make_shared<DeckConnection>(
        ip, _port, _timeouts, [this](const DeckMessage& message) { _on_async(message); },
        [this, generation](LinkLoss loss, const std::string& text, const std::vector<std::string>& not_done) {
            _lost(generation, loss, text, not_done);
        });
    try {
        conn->open();
    } catch (...) {
        connected = false;
        throw;
    }
    std::shared_ptr<DeckConnection> old;
    bool superseded = false;
    {
        std::lock_guard guard(_guard);
        // If the generation was 4 at the start and a disconnect came during open(), it is now 5
        // and the new connection must not become current.
        if (_generation != generation) {
            superseded = true;
        } else {
            // The old connection is only swapped out here and closed after the guard is released,
            // because close() joins a reader that may itself be waiting for _guard.
            old = std::exchange(_conn, conn);
            ++_connections;
            _not_carried_out.clear();
            // A deck that hung up while greeting us is not connected; the reader has told.
            connected = conn->loss() == LinkLoss::none;
        }
    }
    if (superseded) {
        // Disconnected while the deck was greeting us: the new connection is not wanted.
        conn->close();
        throw std::runtime_error("disconnected while connecting");
    }
    if (old)
        old->close();
    if (connected)
        _tell_link(true);
}

// Tells the tap the link is down even when there was no connection to close.
void HyperDeck::disconnect()
{
    // Never waits for a connect in progress (that may take the whole timeout): the
    // generation tells it to give its connection up.
    std::shared_ptr<DeckConnection> old;
    {
        std::lock_guard guard(_guard);
        ++_generation;
        connected = false;
        _sends_timecode = false;
        old = std::move(_conn);
        _conn.reset();
    }
    // Joins its reader; a query still holding it gets its answer of nothing.
    if (old)
        old->close();
    _tell_link(false);
}

// Holds _connecting across both steps so no other connect slips in between. The disconnect moves
// the generation on before _connect_locked reads it, so it does not overrule its own new
// connection. Calling connect() here would lock the same non-recursive mutex twice.
void HyperDeck::reconnect()
{
    std::lock_guard connecting(_connecting);
    disconnect();
    _connect_locked();
}

void HyperDeck::_note_down(const std::shared_ptr<DeckConnection>& conn)
{
    // Only the current connection speaks for the channel: a query that ran on one replaced
    // meanwhile must not mark the new one down.
    bool went_down = false;
    {
        std::lock_guard guard(_guard);
        // The exchange gives true only to the thread that turned the flag off, so several requests
        // failing together report one link change.
        if (conn == _conn && !conn->up())
            went_down = connected.exchange(false);
    }
    if (went_down)
        _tell_link(false);
}

// The tap is copied under the guard and called outside it, so it may call back into this object
// without locking _guard twice.
void HyperDeck::_tell_link(bool up)
{
    std::shared_ptr<const DeckTap> tap;
    {
        std::lock_guard guard(_guard);
        tap = _tap;
    }
    if (tap && tap->on_link)
        tap->on_link(up);
}

std::string HyperDeck::greeting() const
{
    std::lock_guard guard(_guard);
    return _greeting;
}

// Checks the connection itself rather than the connected flag. A refused request is also the
// moment to notice that the link went down.
bool HyperDeck::forward(const WireCommand& command, DeckConnection::Answered done)
{
    auto conn = _connection();
    if (!conn || !conn->up())
        return false;
    if (conn->request_async(command, std::move(done)))
        return true;
    _note_down(conn);
    return false;
}

void HyperDeck::set_tap(std::shared_ptr<const DeckTap> tap)
{
    std::lock_guard guard(_guard);
    _tap = std::move(tap);
}

void HyperDeck::enable_notify(TransportCallback callback, SlotCallback on_slot)
{
    // Read before on_slot is moved from below, since a moved-from function no longer says whether
    // it held anything.
    const bool slots = static_cast<bool>(on_slot);
    {
        std::lock_guard guard(_guard);
        // Both callbacks are in place before the deck is asked, so a notification that comes right
        // behind the answer finds them. Leaving out the slot callback replaces an earlier one with
        // an empty one.
        _transport_callback = std::make_shared<const TransportCallback>(std::move(callback));
        _slot_callback = std::make_shared<const SlotCallback>(std::move(on_slot));
    }
    // Each after the answer to the one before: a deck, or a server library standing in for
    // one, may take each packet for one command. Only the connect waits on these.
    _request(_wire(NotifyTransport{}));
    if (slots)
        _request(_wire(NotifySlot{}));
}

bool HyperDeck::notify_display_timecode(TimecodeCallback callback)
{
    {
        std::lock_guard guard(_guard);
        _timecode_callback = std::make_shared<const TimecodeCallback>(std::move(callback));
    }
    const auto answer = _request(_wire(NotifyDisplayTimecode{}));
    // Any code from 200 to 299 counts as agreement; no answer, or a code such as 100 or 500,
    // counts as refusal.
    const bool agreed = answer && answer->code >= 200 && answer->code < 300;
    _sends_timecode = agreed;
    return agreed;
}

void HyperDeck::on_link_lost(LinkLostCallback callback)
{
    std::lock_guard guard(_guard);
    _lost_callback = std::make_shared<const LinkLostCallback>(std::move(callback));
}

void HyperDeck::_lost(std::uint64_t generation, LinkLoss loss, const std::string& text,
                      const std::vector<std::string>& not_done)
{
    std::shared_ptr<const LinkLostCallback> callback;
    {
        std::lock_guard guard(_guard);
        // A connection already replaced or disconnected speaks for nothing.
        if (generation != _generation)
            return;
        // The state is updated before the tap and callback run, so either of them already sees the
        // link down and can read not_carried_out().
        connected = false;
        _not_carried_out = not_done;
        callback = _lost_callback;
    }
    _tell_link(false);
    if (callback && *callback)
        (*callback)(loss, text);
}

std::vector<std::string> HyperDeck::not_carried_out() const
{
    std::lock_guard guard(_guard);
    return _not_carried_out;
}

bool HyperDeck::reader_running() const
{
    auto conn = _connection();
    return conn && conn->reader_running();
}

LinkLoss HyperDeck::link_loss() const
{
    auto conn = _connection();
    return conn ? conn->loss() : LinkLoss::none;
}

std::optional<WireCommand> HyperDeck::_wire(const DeckCommand& command)
{
    auto wire = to_wire(command);
    if (!wire)
        log_error("send", "command refused: a value holds a line break or control character");
    return wire;
}

// Returns false for a missing line as well as a dead link, so callers can pass the result of _wire
// straight in.
bool HyperDeck::_post(const std::optional<WireCommand>& wire)
{
    auto conn = _connection();
    if (!wire || !connected || !conn)
        return false;
    bool sent = conn->post(*wire);
    _note_down(conn);
    return sent;
}

// Blocks until the connection returns a reply or gives up. The reply may be incomplete, so callers
// that need the whole of it must check its complete flag.
std::optional<DeckMessage> HyperDeck::_request(const std::optional<WireCommand>& wire)
{
    auto conn = _connection();
    if (!wire || !connected || !conn)
        return std::nullopt;
    auto reply = conn->request(*wire);
    _note_down(conn);
    return reply;
}

bool HyperDeck::send(const DeckCommand& command)
{
    return _post(_wire(command));
}

std::optional<HyperDeck::CommandMark> HyperDeck::send_at_once(const DeckCommand& command)
{
    std::shared_ptr<DeckConnection> conn;
    CommandMark mark;
    {
        std::lock_guard guard(_guard);
        conn = _conn;
        // Read under the same lock as the handle, so the number belongs to exactly this
        // connection.
        mark.connection = _connections;
    }
    if (!connected || !conn)
        return std::nullopt;
    const auto wire = to_wire(command); // one refused is logged on the ordinary way
    if (!wire)
        return std::nullopt;
    const auto outcome = conn->send_now(*wire, &mark.written);
    _note_down(conn);
    if (outcome != DeckConnection::SendNow::sent)
        return std::nullopt;
    return mark;
}

// With a mark of connection 3 and 7 written, one more operator command makes the count 8 and the
// answer false. After a reconnect the connection number is 4, so a new count that also reaches 7
// is not mistaken for the old one.
bool HyperDeck::still_last(const CommandMark& mark) const
{
    std::lock_guard guard(_guard);
    return _conn && _connections == mark.connection && _conn->actions_written() == mark.written;
}

bool HyperDeck::send(std::string_view line)
{
    return _post(raw_command(std::string(line)));
}

std::optional<WireCommand> HyperDeck::prepare(const DeckCommand& command)
{
    return _wire(command);
}

bool HyperDeck::send(const WireCommand& prepared)
{
    return _post(prepared);
}

// Stricter than query(): the answer must be complete and carry exactly the reply code the command
// expects.
bool HyperDeck::confirm(const DeckCommand& command)
{
    const auto wire = _wire(command);
    const auto answer = _request(wire);
    return wire && answer && answer->complete && answer->code == wire->reply_code;
}

// An empty text counts as no answer, but a reply cut short is still returned as far as it came.
std::optional<std::string> HyperDeck::_query(const std::optional<WireCommand>& wire)
{
    auto reply = _request(wire);
    if (!reply || reply->text.empty())
        return std::nullopt;
    return std::move(reply->text);
}

std::optional<std::string> HyperDeck::query(const DeckCommand& command)
{
    return _query(_wire(command));
}

std::optional<std::string> HyperDeck::query(std::string_view line)
{
    return _query(raw_command(std::string(line)));
}

// Takes the member by reference and copies it under the guard, so a callback replaced meanwhile
// stays alive until its call ends. The call runs without the lock, so it may use this object.
template <class Callback, class... Args>
void HyperDeck::_notify(const std::shared_ptr<const Callback>& slot, const Args&... args)
{
    std::shared_ptr<const Callback> callback;
    {
        std::lock_guard guard(_guard);
        callback = slot;
    }
    if (!callback || !*callback)
        return;
    try {
        (*callback)(args...);
    } catch (const std::exception& exc) {
        log_error("transport callback", exc);
    } catch (...) {
        log_error("transport callback", "unknown failure");
    }
}

void HyperDeck::_on_async(const DeckMessage& message)
{
    std::shared_ptr<const DeckTap> tap;
    {
        std::lock_guard guard(_guard);
        // The greeting is stored for greeting() and goes no further, not even to the tap.
        if (is_greeting(message.text)) {
            _greeting = message.text;
            return;
        }
        tap = _tap;
    }
    // The tap gets the block before any filtering, including values dropped below.
    if (tap && tap->on_notification)
        tap->on_notification(message);
    // The most frequent block by far: every frame while the deck plays.
    if (auto timecode = parse_display_timecode_notification(message.text)) {
        if (!is_meaningful_timecode(*timecode)) {
            _ignored({"display timecode " + log_quote(*timecode)});
            return;
        }
        _notify(_timecode_callback, *timecode, std::chrono::steady_clock::now());
        return;
    }
    if (auto fields = parse_notification(message.text)) {
        // Absurd fields are taken out first; when nothing is left, the callback is not called.
        _ignored(drop_absurd_transport(*fields));
        if (!fields->empty())
            _notify(_transport_callback, transport_info_of(*fields));
    } else if (auto slot = parse_slot_notification(message.text); slot && !slot->empty()) {
        _notify(_slot_callback, slot_info_of(*slot));
    }
}

namespace {

ReplyFields fields_of(const std::optional<std::string>& reply)
{
    if (!reply || reply->empty())
        return {};
    return parse_reply_fields(*reply);
}

} // namespace

ReplyFields HyperDeck::get_device_info()
{
    return fields_of(query(DeviceInfoQuery{}));
}
std::optional<SlotInfo> HyperDeck::get_slot_info()
{
    const auto reply = query(SlotInfoQuery{});
    if (!reply || reply->empty())
        return std::nullopt;
    return slot_info_of(parse_reply_fields(*reply));
}
std::optional<TransportInfo> HyperDeck::get_transport_info()
{
    const auto reply = query(TransportInfoQuery{});
    // Only a missing reply needs checking, as query() already turns an empty text into nothing.
    if (!reply)
        return std::nullopt;
    ReplyFields fields = parse_reply_fields(*reply);
    _ignored(drop_absurd_transport(fields));
    return transport_info_of(fields);
}

void HyperDeck::_ignored(const std::vector<std::string>& values)
{
    // The empty check comes first so that a clean block does not use up the single log entry this
    // object allows itself.
    if (values.empty() || _ignored_logged.exchange(true))
        return;
    std::string text;
    for (const std::string& value : values)
        text += (text.empty() ? "" : ", ") + value;
    log_error("deck " + ip, "ignored values no deck can mean: " + text + "; further ones are ignored without a word");
}

std::optional<std::vector<ClipEntry>> HyperDeck::read_clips()
{
    return _clip_list(true);
}

std::optional<std::vector<ClipEntry>> HyperDeck::current_clips()
{
    return _clip_list(false);
}

// An absent result means the list could not be read in full, while an empty vector is a complete
// answer without clips; delete_clip relies on the difference.
std::optional<std::vector<ClipEntry>> HyperDeck::_clip_list(bool logged)
{
    auto reply = _request(_wire(ClipsQuery{}));
    if (!reply || reply->text.empty()) {
        if (logged)
            log_error("get_clips", "No reply from HyperDeck");
        return std::nullopt;
    }
    if (logged)
        log_error("get_clips RAW", "\n" + reply->text);
    // A list cut short (the deck hung up, fell silent or never ended it) would show clips
    // that are missing or misnamed as if that were all.
    if (!reply->complete) {
        if (logged)
            log_error("get_clips", "clip list ended before its blank line; not shown");
        return std::nullopt;
    }
    auto clips = parse_clip_list(reply->text);
    // Runs before logging and returning, so both show the list without the absurd times.
    _ignored(drop_absurd_clip_times(clips));
    if (logged)
        log_error("get_clips PARSED", "found " + std::to_string(clips.size()) + " clips: " + format_clip_list(clips));
    return clips;
}

// The name must match a listed one exactly, including case. A complete but empty list gives
// not_listed without opening an FTP connection.
HyperDeck::DeleteOutcome HyperDeck::delete_clip(const std::string& name, const std::string& slot_id)
{
    // A deck that does not answer cannot confirm the name; the delete is by name anyway,
    // so it removes that file or fails.
    if (auto list = current_clips()) {
        const bool listed = std::any_of(list->begin(), list->end(), [&](const ClipEntry& c) { return c.name == name; });
        if (!listed)
            return DeleteOutcome::not_listed;
    }
    return FtpClient(ip, _ftp_port).delete_file(slot_id, name) ? DeleteOutcome::deleted : DeleteOutcome::failed;
}
