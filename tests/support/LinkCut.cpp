/*
 * Sits between a program and a deck as a TCP relay whose link can be cut and restored. One thread
 * does the work: _run accepts a connection and _serve relays it until it ends, so one connection
 * is handled at a time. The public methods only set flags under _mutex; a byte in the _wake pipe
 * gets the thread out of its poll, and restore() waits on _changed until the thread has acted.
 * While the link is cut, bytes and closes are kept back, and restore() decides what still arrives.
 */
#include "LinkCut.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

// The host must be a numeric IPv4 address, as inet_pton looks up no names.
sockaddr_in address(const std::string& host, std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    return a;
}

// send may take only part of the bytes, so this goes on from where it stopped. It returns false
// once the connection fails.
bool send_all(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

LinkCut::LinkCut(std::string deck_host, std::uint16_t deck_port)
    : _deck_host(std::move(deck_host)), _deck_port(deck_port)
{
    _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto here = address("127.0.0.1", 0);
    if (::bind(_listener, reinterpret_cast<sockaddr*>(&here), sizeof here) != 0 || ::listen(_listener, 8) != 0
        || ::pipe(_wake) != 0)
        throw std::runtime_error("LinkCut: cannot listen");
    socklen_t size = sizeof here;
    ::getsockname(_listener, reinterpret_cast<sockaddr*>(&here), &size);
    _port = ntohs(here.sin_port);
    // Started last, because _run uses the listener and the pipe from its first round.
    _thread = std::thread([this] { _run(); });
}

LinkCut::~LinkCut()
{
    {
        std::lock_guard lock(_mutex);
        // Set before the wake byte is written, so the woken thread finds it. The descriptors may
        // be closed only after the join, since the thread polls them.
        _stopping = true;
    }
    (void)!::write(_wake[1], "x", 1);
    _thread.join();
    ::close(_listener);
    ::close(_wake[0]);
    ::close(_wake[1]);
}

// Needs no wake byte: _serve reads _cut again after its poll and before it passes anything on. A
// new connection is left in the listener's queue, where the kernel may still complete the
// program's connect.
void LinkCut::cut()
{
    std::lock_guard lock(_mutex);
    _cut = true;
    _accepting = false;
}

void LinkCut::restore()
{
    std::unique_lock lock(_mutex);
    _restore_asked = true;
    // Cleared under the lock, so an earlier restore can't satisfy the wait below. New connections
    // stay unaccepted until accept_again().
    _restored = false;
    (void)!::write(_wake[1], "x", 1);
    _changed.wait(lock, [&] { return _restored || _stopping; });
}

void LinkCut::accept_again()
{
    {
        std::lock_guard lock(_mutex);
        _accepting = true;
    }
    (void)!::write(_wake[1], "x", 1);
}

// Tells how the connection served during the latest restore stood at that moment; a restore with
// no connection leaves the value as it was.
bool LinkCut::program_reset()
{
    std::lock_guard lock(_mutex);
    return _program_reset;
}

void LinkCut::_run()
{
    for (;;) {
        bool accepting = false;
        {
            std::lock_guard lock(_mutex);
            if (_stopping)
                return;
            accepting = _accepting;
            // No connection in flight: nothing to deliver or drop.
            if (_restore_asked) {
                _cut = false;
                _restore_asked = false;
                _restored = true;
                _changed.notify_all();
            }
        }
        // While not accepting, the listener is polled for no events; a waiting connection would
        // otherwise end each poll at once and keep the loop spinning.
        pollfd fds[2] = {{_wake[0], POLLIN, 0}, {_listener, static_cast<short>(accepting ? POLLIN : 0), 0}};
        ::poll(fds, 2, 100);
        if (fds[0].revents) {
            // One read takes up to 64 wake bytes, so several calls in a row cost one round. The
            // flags carry the message, not the bytes.
            char drain[64];
            (void)!::read(_wake[0], drain, sizeof drain);
        }
        if (accepting && (fds[1].revents & POLLIN)) {
            const int client = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                _serve(client);
        }
    }
}

void LinkCut::_serve(int client)
{
    const int deck = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto to = address(_deck_host, _deck_port);
    // An unreachable deck shows to the program as a connection that is accepted and then closed.
    if (::connect(deck, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(deck);
        ::close(client);
        return;
    }
    std::string to_deck, to_program; // held in flight while cut
    bool program_closed = false, program_reset = false, deck_closed = false;
    char buf[65536];
    for (;;) {
        bool cut = false, restore = false;
        {
            std::lock_guard lock(_mutex);
            if (_stopping)
                break;
            cut = _cut;
            restore = _restore_asked;
        }
        if (restore) {
            // What the program reset is gone with the reset; what it closed still arrives.
            if (!program_reset) {
                send_all(deck, to_deck);
                send_all(client, to_program);
                if (program_closed) {
                    // The deck reads all of it before it sees the close: wait for its own close.
                    ::shutdown(deck, SHUT_WR);
                    pollfd p{deck, POLLIN, 0};
                    // Reads and drops what the deck still sends until it closes, fails or is
                    // silent for 2 s.
                    while (::poll(&p, 1, 2000) > 0 && ::recv(deck, buf, sizeof buf, 0) > 0) { }
                }
            }
            to_deck.clear();
            to_program.clear();
            // The outcome is published in one locked step, so restore() and program_reset() see it
            // whole. On the break below the sockets are closed just after that, so restore() may
            // return slightly earlier.
            std::lock_guard lock(_mutex);
            _cut = false;
            _restore_asked = false;
            _restored = true;
            _program_reset = program_reset;
            _changed.notify_all();
            if (program_reset || program_closed)
                break;
            continue;
        }
        // With the link up, an end on either side ends the relay. During a cut the loop goes on,
        // as the other side must not learn of it yet.
        if (!cut && (program_closed || program_reset || deck_closed))
            break;
        pollfd fds[3] = {{_wake[0], POLLIN, 0},
                         {client, static_cast<short>(program_closed || program_reset ? 0 : POLLIN), 0},
                         {deck, static_cast<short>(deck_closed ? 0 : POLLIN), 0}};
        ::poll(fds, 3, 100);
        if (fds[0].revents) {
            char drain[64];
            (void)!::read(_wake[0], drain, sizeof drain);
        }
        {
            // Cut while we waited: what came meanwhile is already in flight.
            std::lock_guard lock(_mutex);
            // If cut() comes during the poll, bytes read in this round are held instead of sent
            // on.
            cut = _cut;
        }
        // What one side sent goes on to the other, or is held in flight while cut.
        auto pump = [&](int from, int to, std::string& held) {
            const auto n = ::recv(from, buf, sizeof buf, 0);
            if (n > 0 && cut)
                held.append(buf, static_cast<size_t>(n));
            else if (n > 0)
                send_all(to, std::string(buf, static_cast<size_t>(n)));
            // The caller examines errno when this is negative; it still stems from recv, because
            // send_all runs only for n > 0.
            return n;
        };
        if (fds[1].revents) {
            const auto n = pump(client, deck, to_deck);
            // Zero is an orderly close and ECONNRESET a reset. The difference matters at restore:
            // held bytes are delivered after a close and dropped after a reset.
            if (n == 0 || (n < 0 && errno != ECONNRESET)) {
                program_closed = true;
                if (!cut)
                    ::shutdown(deck, SHUT_WR);
            } else if (n < 0) {
                program_reset = true;
            }
        }
        // For the deck, a close and a reset are treated alike.
        if (fds[2].revents && pump(deck, client, to_program) <= 0)
            deck_closed = true;
    }
    ::close(deck);
    ::close(client);
}
