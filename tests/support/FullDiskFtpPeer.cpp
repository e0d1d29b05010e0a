/*
 * Plays a scripted FTP server for one client on a thread of its own. _run accepts the control
 * connection and answers the verbs one by one; EPSV opens a data listener, and STOR hands it to
 * _store, which takes bytes up to the limit and then breaks the transfer. Waiting goes through
 * _wait, which gives up once the destructor sets _stop. The test reads _commands under the mutex
 * and _stored as an atomic while the thread is still at work.
 */
#include "FullDiskFtpPeer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Port 0 lets the kernel choose, and getsockname tells which port it chose. Clients can connect
// from listen() on, before accept is called.
int listen_on_loopback(std::uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

} // namespace

FullDiskFtpPeer::FullDiskFtpPeer(size_t room, std::string refusal) : _room(room), _refusal(std::move(refusal))
{
    _listener = listen_on_loopback(_port);
    _thread = std::thread([this] { _run(); });
}

FullDiskFtpPeer::~FullDiskFtpPeer()
{
    // The flag comes first, as join would otherwise wait for a client that may never speak. The
    // listener is closed last because the thread still polls it.
    _stop = true;
    _thread.join();
    ::close(_listener);
}

std::vector<std::string> FullDiskFtpPeer::commands()
{
    std::lock_guard lock(_mutex);
    return _commands;
}

// Polls in slices of 20 ms so that a stop is noticed soon. An error or hang-up also counts as
// ready, and the caller's next recv then reports it.
bool FullDiskFtpPeer::_wait(int fd, short events)
{
    while (!_stop) {
        pollfd p{fd, events, 0};
        if (::poll(&p, 1, 20) > 0)
            return true;
    }
    return false;
}

bool FullDiskFtpPeer::_read_line(int fd, std::string& pending, std::string& line)
{
    for (;;) {
        // Bytes after the line feed stay in pending for the next call. If "USER a\r\nPASS b\r\n"
        // comes in one piece, the second line is found without another recv.
        if (auto lf = pending.find('\n'); lf != std::string::npos) {
            line = pending.substr(0, lf);
            pending.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
        if (!_wait(fd, POLLIN))
            return false;
        char buf[1024];
        const auto n = ::recv(fd, buf, sizeof buf, 0);
        // The client has closed or failed; a line it left unfinished is dropped.
        if (n <= 0)
            return false;
        pending.append(buf, static_cast<size_t>(n));
    }
}

void FullDiskFtpPeer::_reply(int fd, const std::string& text)
{
    const std::string wire = text + "\r\n";
    ::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL);
}

void FullDiskFtpPeer::_store(int control, int data_listener)
{
    // A listener turns readable when a connection is waiting, so the accept below has one to take.
    if (data_listener < 0 || !_wait(data_listener, POLLIN))
        return _reply(control, "425 No data connection.");
    const int data = ::accept4(data_listener, nullptr, nullptr, SOCK_CLOEXEC);
    _reply(control, "150 Ready for the data.");
    char buf[65536];
    while (_stored < _room && _wait(data, POLLIN)) {
        // The limit is exact: with room for 100000 bytes and 65536 stored, the next call takes at
        // most 34464. _stored runs on over the session, so a later STOR finds no room and is
        // refused without a read.
        const auto n = ::recv(data, buf, std::min(sizeof buf, _room - _stored), 0);
        if (n <= 0)
            break;
        _stored += static_cast<size_t>(n);
    }
    // The reason first, then the reset: the client finds the answer waiting when its
    // next send on the data connection fails.
    if (!_refusal.empty())
        _reply(control, _refusal);
    // Lingering for zero seconds makes close() send a reset instead of an orderly end.
    linger hard{1, 0};
    ::setsockopt(data, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(data);
    // Ends the command loop in _run as well, since its next reads run into the closed connection.
    if (_refusal.empty())
        ::shutdown(control, SHUT_RDWR);
}

void FullDiskFtpPeer::_run()
{
    if (!_wait(_listener, POLLIN))
        return;
    const int control = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
    _reply(control, "220 Scripted server with a small disk.");
    int data_listener = -1;
    std::string pending;
    std::string line;
    while (_read_line(control, pending, line)) {
        {
            // The command is noted before its reply goes out, so a client that has the reply can
            // count on finding it in commands().
            std::lock_guard lock(_mutex);
            _commands.push_back(line);
        }
        // Without a space find gives npos and the whole line is the verb, as with "QUIT".
        const std::string verb = line.substr(0, line.find(' '));
        if (verb == "USER") {
            _reply(control, "331 Password, please.");
        } else if (verb == "PASS") {
            _reply(control, "230 Logged in.");
        } else if (verb == "CWD") {
            _reply(control, "250 Folder changed.");
        } else if (verb == "TYPE") {
            _reply(control, "200 Binary.");
        } else if (verb == "EPSV") {
            std::uint16_t port = 0;
            // A repeated EPSV replaces the earlier listener, which would otherwise stay open.
            if (data_listener >= 0)
                ::close(data_listener);
            data_listener = listen_on_loopback(port);
            _reply(control, "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)");
        } else if (verb == "STOR") {
            _store(control, data_listener);
        } else if (verb == "QUIT") {
            _reply(control, "221 Goodbye.");
            break;
        } else {
            _reply(control, "502 Not implemented.");
        }
    }
    if (data_listener >= 0)
        ::close(data_listener);
    ::close(control);
}
