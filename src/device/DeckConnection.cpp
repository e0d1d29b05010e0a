#include "device/DeckConnection.h"

#include "core/ErrorLog.h"
#include "core/LogQuote.h"
#include "core/RetiredStrands.h"
#include "core/platform/Poller.h"
#include "core/platform/SocketCalls.h"
#include "core/platform/SocketReset.h"
#include "device/SocketIo.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

using Poco::Net::Socket;
using Poco::Net::SocketAddress;
using Poco::Net::StreamSocket;

namespace {

// The first line of a greeting that refuses us: an error code 1xx.
std::optional<std::string> greeting_refusal(std::string_view greeting)
{
    auto end = greeting.find_first_of("\r\n");
    std::string_view first = greeting.substr(0, end);
    while (!first.empty() && (first.front() == ' ' || first.front() == '\t'))
        first.remove_prefix(1);
    while (!first.empty() && (first.back() == ' ' || first.back() == '\t'))
        first.remove_suffix(1);
    int code = message_code(first);
    if (code >= 100 && code < 200 && (first.size() == 3 || first[3] == ' '))
        return std::string(first);
    return std::nullopt;
}

// Whether an answer with this code can be the one a command waits for: its own success
// code, or an error (decks answer any command with a 1xx when they refuse it).
bool fits(int expected, int code)
{
    return expected == 0 || code == expected || (code >= 100 && code < 200);
}

// A second net under the ping: the kernel gives a connection up when a deck that went away
// (power, cable) no longer acknowledges probes, even while nothing is being sent.
void keep_alive(StreamSocket& sock)
{
    try {
        sock.setKeepAlive(true);
        sock.setOption(IPPROTO_TCP, TCP_KEEPIDLE, 2);
        sock.setOption(IPPROTO_TCP, TCP_KEEPINTVL, 1);
        sock.setOption(IPPROTO_TCP, TCP_KEEPCNT, 3);
    } catch (...) {
        // Without it the ping still finds a silent deck.
    }
}

// The log's context for a command: its line as written; a line holding a break or another
// control character (another controller's multi-line command, passed on) quoted, so that no
// text from outside can begin a log entry of its own.
std::string send_context(std::string_view line)
{
    const bool plain = std::none_of(line.begin(), line.end(),
                                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    return "send(" + (plain ? std::string(line) : log_quote(line)) + ")";
}

} // namespace

const char* link_loss_word(LinkLoss loss)
{
    switch (loss) {
    case LinkLoss::none:
        return "none";
    case LinkLoss::closed:
        return "closed";
    case LinkLoss::timeout:
        return "timeout";
    case LinkLoss::failed:
        return "failed";
    }
    return "failed";
}

DeckConnection::DeckConnection(std::string host, std::uint16_t port, DeckTimeouts timeouts, AsyncHandler on_async,
                               LostHandler on_lost)
    : _host(std::move(host)), _port(port), _timeouts(timeouts), _on_async(std::move(on_async)),
      _on_lost(std::move(on_lost))
{
}

DeckConnection::~DeckConnection()
{
    close();
    if (!_reader.joinable())
        return;
    // The reader itself runs this when its own hold was the last, as its thread ends: it
    // touches nothing of this object any more, and cannot join itself.
    if (_reader.get_id() == std::this_thread::get_id())
        RetiredStrands::join_later(std::move(_reader));
    else
        _reader.join();
}

void DeckConnection::open()
{
    StreamSocket sock;
    std::vector<DeckMessage> early;
    try {
        SocketAddress address;
        try {
            // IPv4 or IPv6, as the address is written or the name resolves (IPv4 first).
            address = SocketAddress(_host, _port);
        } catch (const Poco::Net::DNSException&) {
            throw DeckUnresolved("the address " + _host + " cannot be resolved");
        }
        sock.connect(address, to_timespan(_timeouts.command));
        sock.setReceiveTimeout(to_timespan(_timeouts.command));
        sock.setSendTimeout(to_timespan(_timeouts.command));
        // A command must leave at once, not wait for the deck to acknowledge the one before
        // (a query the deck is still working on would hold a Stop back by the delayed ACK).
        sock.setNoDelay(true);
        keep_alive(sock);
        char greeting[GREETING_SIZE];
        int n = sock.receiveBytes(greeting, static_cast<int>(sizeof greeting));
        if (n > 0) {
            std::string_view text(greeting, static_cast<size_t>(n));
            // A single-client deck that already has a controller says so and closes.
            if (auto refusal = greeting_refusal(text))
                throw DeckRejected(*refusal);
            // The greeting is a notification of its own; whatever came with it is kept.
            early = _framer.feed(text);
        }
    } catch (...) {
        try {
            sock.close();
        } catch (...) {
        }
        throw;
    }
    _sock = sock;
    _opened = true;
    _up = true;
    for (auto& message : early)
        _take(std::move(message));
    _reader_running = true;
    // The reader holds the connection until it ends, so a handler that drops the owners'
    // last hold cannot free it under the reader.
    _reader = std::thread([self = shared_from_this()] { self->_read_loop(); });
}

void DeckConnection::close()
{
    _stopping = true;
    _up = false;
    // Wakes the reader: its wait ends with the end of the stream.
    if (_opened) {
        try {
            _sock.shutdown();
        } catch (...) {
        }
    }
    if (_reader.joinable() && _reader.get_id() != std::this_thread::get_id())
        _reader.join();
    _fail_waiting();
}

std::shared_ptr<DeckConnection::Waiting> DeckConnection::_enqueue(const WireCommand& command, bool awaited,
                                                                  Answered done)
{
    auto waiting = std::make_shared<Waiting>();
    waiting->done = std::move(done);
    waiting->line = command.line;
    waiting->reply_code = command.reply_code;
    waiting->action = command.action;
    waiting->abandoned = !awaited;

    std::lock_guard state(_state);
    if (_peer_closed) {
        // Nobody will read an answer; the write still tells whether the line went.
        waiting->abandoned = true;
    } else {
        if (_waiting.size() >= MAX_WAITING) {
            if (!_waiting.front()->abandoned)
                _waiting.front()->give(std::nullopt);
            _waiting.pop_front();
        }
        _waiting.push_back(waiting);
    }
    return waiting;
}

std::uint64_t DeckConnection::_count_written(const WireCommand& command)
{
    if (command.action.empty())
        return _actions_written.load();
    return ++_actions_written;
}

void DeckConnection::_withdraw(const std::shared_ptr<Waiting>& waiting)
{
    std::lock_guard state(_state);
    auto it = std::find(_waiting.begin(), _waiting.end(), waiting);
    if (it != _waiting.end())
        _waiting.erase(it);
}

bool DeckConnection::_write_failed(const std::shared_ptr<Waiting>& waiting)
{
    _withdraw(waiting);
    // A write that fails because we are closing says nothing about the deck.
    return _up.exchange(false) && !_stopping;
}

std::shared_ptr<DeckConnection::Waiting> DeckConnection::_write(const WireCommand& command, bool awaited,
                                                                Answered done)
{
    if (!_up || _stopping)
        return nullptr;
    std::lock_guard write(_write_lock);
    auto waiting = _enqueue(command, awaited, std::move(done));
    try {
        std::string line = command.line + '\n';
        send_all(_sock, line.data(), line.size());
    } catch (const std::exception& exc) {
        if (_write_failed(waiting))
            log_error(send_context(command.line), exc);
        return nullptr;
    }
    _count_written(command);
    // A deck that had closed before the line was taken in answers nothing. One that closes
    // after has the reader hand the command what came (half a reply, or nothing): its
    // answer must not be dropped here because the close was quicker than this thread.
    if (waiting->abandoned && awaited)
        return nullptr;
    return waiting;
}

DeckConnection::SendNow DeckConnection::send_now(const WireCommand& command, std::uint64_t* written)
{
    if (!_up || _stopping)
        return SendNow::failed;
    std::unique_lock write(_write_lock, std::try_to_lock);
    if (!write.owns_lock())
        return SendNow::later;
    auto waiting = _enqueue(command, false);
    const std::string line = command.line + '\n';
    const IoResult result = send_some(_sock.impl()->sockfd(), line.data(), line.size());
    if (result.status == IoStatus::moved && result.bytes == line.size()) {
        const std::uint64_t count = _count_written(command);
        if (written)
            *written = count;
        return SendNow::sent;
    }
    if (result.status != IoStatus::moved) {
        // Nothing went: the ordinary write waits for room, or meets the failure and says so.
        _withdraw(waiting);
        return SendNow::later;
    }
    if (_write_failed(waiting))
        log_error(send_context(command.line), "the deck takes in no more; the line went out cut");
    return SendNow::failed;
}

std::optional<DeckConnection::HeldLine> DeckConnection::hold(const WireCommand& command)
{
    if (!_up || _stopping)
        return std::nullopt;
    HeldLine held;
    held._lock = std::unique_lock(_write_lock);
    held._waiting = _enqueue(command, false);
    _count_written(command);
    held._line = command.line;
    held._bytes = command.line + '\n';
    held._fd = _sock.impl()->sockfd();
    return held;
}

bool DeckConnection::finish_held(HeldLine& held, std::size_t sent, int error)
{
    if (!held._lock.owns_lock())
        return false;
    const std::unique_lock<std::mutex> write = std::move(held._lock);
    if (error != 0) {
        if (_write_failed(held._waiting))
            log_error(send_context(held._line), std::error_code(error, std::system_category()).message());
        return false;
    }
    try {
        if (sent < held._bytes.size())
            send_all(_sock, held._bytes.data() + sent, held._bytes.size() - sent);
    } catch (const std::exception& exc) {
        if (_write_failed(held._waiting))
            log_error(send_context(held._line), exc);
        return false;
    }
    return true;
}

bool DeckConnection::post(const WireCommand& command)
{
    return _write(command, false) != nullptr;
}

bool DeckConnection::request_async(const WireCommand& command, Answered done)
{
    return _write(command, true, std::move(done)) != nullptr;
}

std::optional<DeckMessage> DeckConnection::request(const WireCommand& command)
{
    auto waiting = _write(command, true);
    if (!waiting)
        return std::nullopt;
    auto reply = waiting->reply.get_future();
    if (reply.wait_for(_timeouts.command) == std::future_status::ready)
        return reply.get();

    std::optional<DeckMessage> cut;
    {
        std::lock_guard state(_state);
        auto it = std::find(_waiting.begin(), _waiting.end(), waiting);
        if (it == _waiting.end())
            return reply.get(); // answered (or given up) while we looked
        const int code = _framer.partial_code();
        if (it == _waiting.begin() && code > 0 && !(code >= 500 && code < 600) && fits(waiting->reply_code, code)) {
            // Its answer is still arriving: keep the place so the rest is taken in and
            // dropped, and return what came.
            waiting->abandoned = true;
            cut = DeckMessage{code, _framer.partial(), false};
        } else {
            // Nothing of it came (a silent deck, or one that lost the answer): forget it, so
            // that a lost answer does not shift every later one. An answer that still comes
            // fits no waiting command of another kind and is passed over.
            _waiting.erase(it);
        }
    }
    if (cut)
        log_error(send_context(command.line),
                  "reply did not end within " + std::to_string(_timeouts.command.count()) + " ms; cut");
    return cut;
}

void DeckConnection::_read_loop()
{
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    std::vector<char> chunk(READ_CHUNK);
    const bool watch = _timeouts.silence.count() > 0;
    const auto ping = to_wire(PingCommand{});
    auto last_heard = Clock::now();
    bool pinged = false;
    LinkLoss loss = LinkLoss::none;
    std::string why;
    // One poll(2) a wait: Poco's own poll makes and drops an epoll instance every time, four
    // system calls for each of a deck's 50 time reports a second.
    Poller poller;
    const int fd = _sock.impl()->sockfd();
    for (;;) {
        if (_stopping)
            break;
        milliseconds wait = _timeouts.listen;
        if (watch) {
            // Anything the deck sends shows it alive; after a silence it is asked, and a deck
            // that answers nothing at all is given up, whatever the socket still says.
            const auto now = Clock::now();
            if (now - last_heard >= _timeouts.silence + _timeouts.ping_answer) {
                loss = LinkLoss::timeout;
                why = "no answer for " + std::to_string((_timeouts.silence + _timeouts.ping_answer).count()) + " ms";
                break;
            }
            if (now - last_heard >= _timeouts.silence && !pinged && ping) {
                pinged = true;
                _write(*ping, false);
            }
            const auto next = last_heard + (pinged ? _timeouts.silence + _timeouts.ping_answer : _timeouts.silence);
            wait = std::clamp(std::chrono::duration_cast<milliseconds>(next - now) + milliseconds(1), milliseconds(1),
                              _timeouts.listen);
        }
        int n = 0;
        try {
            poller.clear();
            poller.add(fd, true, false);
            if (!poller.wait(static_cast<int>(wait.count())))
                throw std::system_error(errno, std::system_category(), "poll");
            if (!poller.readable(0))
                continue;
            n = _sock.receiveBytes(chunk.data(), static_cast<int>(chunk.size()));
        } catch (const Poco::TimeoutException&) {
            continue;
        } catch (const std::exception& exc) {
            loss = LinkLoss::failed;
            why = exception_text(exc);
            break;
        }
        if (n <= 0) {
            loss = LinkLoss::closed;
            why = "the deck closed the connection";
            break;
        }
        last_heard = Clock::now();
        pinged = false;
        std::vector<DeckMessage> messages;
        {
            std::lock_guard state(_state);
            messages = _framer.feed(std::string_view(chunk.data(), static_cast<size_t>(n)));
        }
        for (auto& message : messages)
            _take(std::move(message));
    }
    const bool lost = loss != LinkLoss::none && !_stopping;
    std::vector<std::string> not_done;
    if (lost)
        not_done = _lose(loss, why);
    _hand_over_unfinished();
    _fail_waiting();
    _reader_running = false;
    if (lost && _on_lost)
        _on_lost(loss, why, not_done);
}

std::vector<std::string> DeckConnection::_lose(LinkLoss loss, const std::string& text)
{
    _peer_closed = true;
    _loss = loss;
    std::vector<std::string> not_done;
    if (loss == LinkLoss::timeout) {
        // Commands must fail at once rather than wait for a deck that does not answer. The
        // connection is reset, not shut: a shut socket still delivers what it holds when the
        // network comes back, and a Play pressed into the silence would start the deck
        // seconds later. The operator is told what was not carried out instead.
        _up = false;
        {
            std::lock_guard state(_state);
            for (const auto& waiting : _waiting)
                if (!waiting->action.empty())
                    not_done.push_back(waiting->action);
        }
        if (!reset_connection(_sock.impl()->sockfd())) {
            try {
                _sock.shutdown();
            } catch (...) {
            }
        }
    }
    // The owner of a lost handler says it once, for the whole outage.
    if (!_on_lost)
        log_error("connection " + _host, text);
    return not_done;
}

void DeckConnection::_hand_over_unfinished()
{
    // A reply the deck broke off by closing goes to its command as far as it came, so the
    // caller can tell half a list from an answer of nothing.
    std::lock_guard state(_state);
    const int code = _framer.partial_code();
    if (code <= 0 || (code >= 500 && code < 600))
        return;
    auto it = std::find_if(_waiting.begin(), _waiting.end(), [&](const auto& w) { return fits(w->reply_code, code); });
    if (it == _waiting.end() || (*it)->abandoned)
        return;
    (*it)->give(DeckMessage{code, _framer.partial(), false});
    _waiting.erase(it);
}

void DeckConnection::_take(DeckMessage message)
{
    if (message.is_async()) {
        // Half a notification is no notification: dropped, as a deck that never ends a
        // block must not cost more than the limit.
        if (!message.complete) {
            log_error("notifications " + _host, "notification exceeded 16 MiB without an end; dropped");
            return;
        }
        if (_on_async)
            _on_async(message);
        return;
    }
    std::string cut_line;
    {
        std::lock_guard state(_state);
        // Answers come in the order of the commands; one that fits no waiting command is
        // stray (the answer to a command given up on) and dropped. Commands ahead of the
        // one it fits lost their answers.
        auto it = std::find_if(_waiting.begin(), _waiting.end(),
                               [&](const auto& w) { return fits(w->reply_code, message.code); });
        if (it == _waiting.end())
            return;
        for (auto lost = _waiting.begin(); lost != it; ++lost) {
            if (!(*lost)->abandoned)
                (*lost)->give(std::nullopt);
        }
        auto owner = *it;
        _waiting.erase(_waiting.begin(), it + 1);
        if (!message.complete)
            cut_line = owner->line;
        if (!owner->abandoned)
            owner->give(std::move(message));
    }
    if (!cut_line.empty())
        log_error(send_context(cut_line), "reply exceeded 16 MiB without an end; cut");
}

void DeckConnection::_fail_waiting()
{
    std::lock_guard state(_state);
    for (auto& w : _waiting) {
        if (!w->abandoned)
            w->give(std::nullopt);
    }
    _waiting.clear();
}
