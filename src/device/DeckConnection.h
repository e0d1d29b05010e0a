#pragma once

#include "protocol/Commands.h"
#include "protocol/ReplyFramer.h"

#include <Poco/Net/StreamSocket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// How long the control connection waits. The defaults are the deck's; tests shorten them.
struct DeckTimeouts {
    std::chrono::milliseconds command{5000}; // connect, greeting, each send; a whole reply
    std::chrono::milliseconds listen{500}; // the reader's longest wait before it looks up
    // A deck heard from for this long is asked a cheap question (a ping); zero turns the
    // check off (tools that only listen).
    std::chrono::milliseconds silence{1000};
    // And has this long to answer anything before the connection is given up as hung.
    std::chrono::milliseconds ping_answer{2000};
};

// Why a connection ended that this program did not close.
enum class LinkLoss {
    none,
    closed, // the deck closed it
    timeout, // the deck stopped answering (hung, unplugged, a switch dropping traffic)
    failed, // a read or a write failed
};

// Words for the log and the panel: "closed", "timeout", "failed".
const char* link_loss_word(LinkLoss loss);

// A deck refused us in its greeting (e.g. "120 connection rejected").
class DeckRejected : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The deck's address names no computer: no resolver answer will make it one, so the panel
// says so rather than only counting attempts.
class DeckUnresolved : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One control connection to a deck, from its greeting to its close. Commands are written
// under a short lock from any thread; one reader thread, the only one that reads the
// socket, cuts what arrives into messages, matches each answer to the oldest command
// waiting for one, and hands asynchronous blocks to the handler. Create it with
// std::make_shared: its reader holds it until the reader ends.
class DeckConnection : public std::enable_shared_from_this<DeckConnection> {
    struct Waiting;

public:
    // A command line held ready to go out at a moment chosen by the caller, together with
    // other decks' lines (see hold): the writer lock and the line's place among the
    // commands are taken, and kept until finish_held.
    class HeldLine {
    public:
        int fd() const { return _fd; }
        const std::string& bytes() const { return _bytes; }

    private:
        friend class DeckConnection;
        std::unique_lock<std::mutex> _lock;
        std::shared_ptr<Waiting> _waiting;
        std::string _line; // as logged
        std::string _bytes; // as sent
        int _fd = -1;
    };

    static constexpr size_t GREETING_SIZE = 4096;
    static constexpr size_t READ_CHUNK = 65536;
    // Commands whose answers have not come; beyond this the oldest is given up.
    static constexpr size_t MAX_WAITING = 4096;

    using AsyncHandler = std::function<void(const DeckMessage&)>;
    // The connection ended without close(): why, the failure's text, and what the operator
    // asked for (WireCommand::action) that the deck never answered, oldest first. Runs once,
    // on the reader thread, after every waiting command has had its answer of nothing.
    using LostHandler
        = std::function<void(LinkLoss loss, const std::string& text, const std::vector<std::string>& not_done)>;

    // The handlers run on the reader thread.
    DeckConnection(std::string host, std::uint16_t port, DeckTimeouts timeouts, AsyncHandler on_async,
                   LostHandler on_lost = {});
    // Closes the connection (the reader is joined by close, or is this thread ending).
    ~DeckConnection();
    DeckConnection(const DeckConnection&) = delete;
    DeckConnection& operator=(const DeckConnection&) = delete;

    // Connects and reads the greeting; raises on failure (DeckRejected for a refusal).
    void open();
    // Shuts the socket, answers every waiting request with nothing and joins the reader.
    void close();

    // Writes the command; never raises. False when the connection is down or the write
    // failed (logged as "send({line})"; the connection is then down).
    bool post(const WireCommand& command);
    // Writes the command at once if that costs no wait: the writer is free and the socket
    // takes the whole line now. later: nothing was written; the caller sends it the ordinary
    // way (which also meets and reports a failed socket). failed: the connection is down,
    // or is ended now because the deck took in only part of the line (the rest cannot be
    // finished without waiting, nor left for another writer to follow).
    // When sent, written is the count of operator commands written so far (see
    // actions_written), this one included.
    enum class SendNow { sent, later, failed };
    SendNow send_now(const WireCommand& command, std::uint64_t* written = nullptr);
    // How many of the operator's commands (those naming an action) went out on this
    // connection; a line sent ahead can tell whether it still is the last word.
    std::uint64_t actions_written() const { return _actions_written.load(); }
    // Writes the command and waits for its answer at most the command timeout. Nothing
    // when the connection is down, the write failed, the deck closed the connection or no
    // answer came; a block still arriving when the time is up is returned as far as it came
    // (logged as cut).
    std::optional<DeckMessage> request(const WireCommand& command);
    // Writes the command; its answer goes to done on the reader thread (nothing when the
    // connection ends first, or when a later answer shows the deck passed it over). done
    // must not call into this connection. False, and done never runs, when the write did
    // not happen.
    using Answered = std::function<void(std::optional<DeckMessage>)>;
    bool request_async(const WireCommand& command, Answered done);
    // Takes the writer lock and the command's place, as post does, without writing: the
    // caller sends the held bytes on the held socket itself (several decks' in one system
    // call), then hands what went to finish_held. Nothing when the connection is down.
    std::optional<HeldLine> hold(const WireCommand& command);
    // Sends what the caller did not (from byte sent on), or, when its send failed (error is
    // an errno), ends the connection as a failed post would; then lets the writer lock go.
    // False when the line did not go out whole.
    bool finish_held(HeldLine& held, std::size_t sent, int error);

    // Up: opened and no write failed since. Stays true when the deck closes its end.
    bool up() const { return _up; }
    // The reader met the end of the stream (or a failed read).
    bool peer_closed() const { return _peer_closed; }
    // Why the connection ended by itself; none while it is up or after close().
    LinkLoss loss() const { return _loss; }
    bool reader_running() const { return _reader_running; }
    const std::string& host() const { return _host; }

private:
    struct Waiting {
        std::string line;
        int reply_code = 0;
        std::string action;
        bool abandoned = false; // nobody waits: the answer is taken in and dropped
        std::promise<std::optional<DeckMessage>> reply;
        Answered done; // when set, takes the answer in place of the promise

        void give(std::optional<DeckMessage> answer)
        {
            if (done)
                done(std::move(answer));
            else
                reply.set_value(std::move(answer));
        }
    };

    std::shared_ptr<Waiting> _write(const WireCommand& command, bool awaited, Answered done = {});
    // Under the writer lock: the command's place in the order of answers.
    std::shared_ptr<Waiting> _enqueue(const WireCommand& command, bool awaited, Answered done = {});
    // Under the writer lock, once a command's line went (or is held to go): its count.
    std::uint64_t _count_written(const WireCommand& command);
    // Under the writer lock: a write that failed takes its command out and ends the link.
    // True when that says something about the deck (to be logged), not about our closing.
    bool _write_failed(const std::shared_ptr<Waiting>& waiting);
    // Under the writer lock: takes back the place of a command that was not written at all.
    void _withdraw(const std::shared_ptr<Waiting>& waiting);
    void _read_loop();
    // The reader ends the connection: a deck that closed it, went silent or failed a read.
    // Returns the actions the deck never answered when it went silent.
    std::vector<std::string> _lose(LinkLoss loss, const std::string& text);
    void _take(DeckMessage message);
    void _fail_waiting();
    void _hand_over_unfinished();

    const std::string _host;
    const std::uint16_t _port;
    const DeckTimeouts _timeouts;
    const AsyncHandler _on_async;
    const LostHandler _on_lost;

    std::mutex _write_lock; // one command line at a time, in the order of the waiting list
    // Set once by open() before any other thread uses it; shut, never replaced, by close().
    Poco::Net::StreamSocket _sock;
    bool _opened = false;

    std::mutex _state; // the waiting list and the framer's partial block
    std::deque<std::shared_ptr<Waiting>> _waiting;
    ReplyFramer _framer;

    std::atomic<std::uint64_t> _actions_written{0};
    std::atomic<bool> _up{false};
    std::atomic<bool> _peer_closed{false};
    std::atomic<LinkLoss> _loss{LinkLoss::none};
    std::atomic<bool> _stopping{false};
    std::atomic<bool> _reader_running{false};
    std::thread _reader;
};
