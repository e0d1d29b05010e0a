/*
 * Plays an FTP server on loopback whose replies, silences and disconnects follow a script. A
 * background thread takes one control connection at a time: _serve reads commands line by line,
 * answers from the script or with a built-in reply, and for STOR takes the upload over a passive
 * data connection. Commands, stored bytes and the connection count add up over all connections
 * under _mutex, and the test gets copies of them. Waits for the network are cut into short polls,
 * so that the destructor's stop flag ends them.
 */
#include "ScriptedFtpPeer.h"

#include <Poco/Net/SocketAddress.h>

#include <sys/socket.h>

#include <algorithm>
#include <cctype>

using Poco::Net::ServerSocket;
using Poco::Net::Socket;
using Poco::Net::SocketAddress;
using Poco::Net::StreamSocket;

namespace {

const Poco::Timespan POLL(20000); // 20 ms between looks at the stop flag

std::string upper(std::string text)
{
    // toupper is undefined for negative values, so the characters pass as unsigned char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

} // namespace

ScriptedFtpPeer::ScriptedFtpPeer(Script script) : _script(std::move(script)), _server(SocketAddress("127.0.0.1", 0))
{
    // The system picked the port, as 0 was asked for. The thread starts only after the port and
    // the script are in place.
    _port = _server.address().port();
    _thread = std::thread(&ScriptedFtpPeer::_run, this);
}

ScriptedFtpPeer::~ScriptedFtpPeer()
{
    {
        std::lock_guard lock(_mutex);
        _stop = true;
    }
    // The lock is released before the join, as the thread takes it in _stopping to learn that it
    // should end.
    _thread.join();
}

bool ScriptedFtpPeer::_stopping()
{
    std::lock_guard lock(_mutex);
    return _stop;
}

std::vector<std::string> ScriptedFtpPeer::commands()
{
    std::lock_guard lock(_mutex);
    return _commands;
}

std::vector<std::string> ScriptedFtpPeer::verbs()
{
    std::vector<std::string> words;
    // commands() does the locking and hands over a copy. "stor a.txt" gives "STOR"; a line without
    // a space is taken whole.
    for (const auto& line : commands())
        words.push_back(upper(line.substr(0, line.find(' '))));
    return words;
}

std::string ScriptedFtpPeer::stored()
{
    std::lock_guard lock(_mutex);
    return _stored;
}

int ScriptedFtpPeer::connections()
{
    std::lock_guard lock(_mutex);
    return _connections;
}

std::optional<StreamSocket> ScriptedFtpPeer::_accept(ServerSocket& server)
{
    // Serves control and data connections alike. Nothing is returned only when the peer is
    // stopping, which also ends the loop in _run.
    while (!_stopping()) {
        if (server.poll(POLL, Socket::SELECT_READ))
            return server.acceptConnection();
    }
    return std::nullopt;
}

void ScriptedFtpPeer::_run()
{
    while (auto client = _accept(_server)) {
        {
            std::lock_guard lock(_mutex);
            ++_connections;
        }
        try {
            // A plain return from _serve closes the connection, because the last handles to it go
            // away with this pass of the loop.
            _serve(*client);
        } catch (...) {
            // The client went away mid-reply; wait for the next one.
        }
    }
}

bool ScriptedFtpPeer::_read_line(StreamSocket& client, std::string& pending, std::string& line)
{
    for (;;) {
        // Bytes beyond the line stay in pending for the next call: "USER a\r\nPASS b\r\n" gives
        // "USER a" now and "PASS b" next, without another read.
        auto lf = pending.find('\n');
        if (lf != std::string::npos) {
            line = pending.substr(0, lf);
            pending.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
        if (_stopping())
            return false;
        if (!client.poll(POLL, Socket::SELECT_READ))
            continue;
        char buf[4096];
        int n = client.receiveBytes(buf, static_cast<int>(sizeof buf));
        // The client has closed. An unfinished line is not returned.
        if (n <= 0)
            return false;
        pending.append(buf, static_cast<size_t>(n));
    }
}

void ScriptedFtpPeer::_reply(StreamSocket& client, const std::string& text)
{
    // The line end is added here, so a scripted reply needs none at its end.
    std::string wire = text + "\r\n";
    client.sendBytes(wire.data(), static_cast<int>(wire.size()), MSG_NOSIGNAL);
}

void ScriptedFtpPeer::_go_silent(StreamSocket& client)
{
    // Keep the connection open and drain it, answering nothing, until the client gives up.
    std::string pending, line;
    while (_read_line(client, pending, line)) {
        std::lock_guard lock(_mutex);
        _commands.push_back(line);
    }
}

bool ScriptedFtpPeer::_receive_data(StreamSocket& data)
{
    char buf[65536];
    while (!_stopping()) {
        size_t room = sizeof buf;
        // disk_room limits the bytes of all uploads together, and 0 means no limit. With a room of
        // 100 and 70 stored, at most 30 are read; the next pass finds the disk full and returns
        // false. An upload that exactly fills the room ends as full too.
        if (_script.disk_room > 0) {
            std::lock_guard lock(_mutex);
            if (_stored.size() >= _script.disk_room)
                return false;
            room = std::min(room, _script.disk_room - _stored.size());
        }
        if (!data.poll(POLL, Socket::SELECT_READ))
            continue;
        int n = data.receiveBytes(buf, static_cast<int>(room));
        // The sender closed the data connection, which is how an FTP upload marks its end.
        if (n <= 0)
            return true;
        std::lock_guard lock(_mutex);
        _stored.append(buf, static_cast<size_t>(n));
    }
    return true;
}

void ScriptedFtpPeer::_serve(StreamSocket client)
{
    if (_script.silent_at == "GREETING")
        return _go_silent(client);
    if (_script.close_at == "GREETING")
        return;
    if (!_script.greeting.empty())
        _reply(client, _script.greeting);

    // The data listener outlives the command that opened it: EPSV or PASV creates it, and a later
    // STOR accepts on it.
    std::optional<ServerSocket> passive;
    std::string pending, line;
    while (_read_line(client, pending, line)) {
        {
            // Recorded before any reply, so a client that has its answer can count on the command
            // being in commands().
            std::lock_guard lock(_mutex);
            _commands.push_back(line);
        }
        // Only the first space separates: "STOR a b.txt" has the argument "a b.txt".
        const auto space = line.find(' ');
        const std::string verb = upper(line.substr(0, space));
        const std::string arg = space == std::string::npos ? std::string() : line.substr(space + 1);

        if (verb == _script.silent_at)
            return _go_silent(client);
        if (verb == _script.close_at)
            return;
        // Listening starts before the reply names the port, so the client can connect as soon as
        // it reads it. A second request replaces the earlier listener.
        if (verb == "EPSV" || verb == "PASV")
            passive.emplace(SocketAddress("127.0.0.1", 0));
        // A scripted reply takes the place of the built-in one. For STOR, one that does not start
        // with "1" refuses the upload, and the next command is read.
        if (auto it = _script.replies.find(verb); it != _script.replies.end()) {
            _reply(client, it->second);
            if (verb == "QUIT")
                return;
            // A scripted preliminary reply to STOR still takes the data.
            if (!(verb == "STOR" && it->second.starts_with("1")))
                continue;
        } else if (verb == "USER") {
            _reply(client, "331 Password please.");
        } else if (verb == "PASS") {
            _reply(client, "230 Logged in.");
        } else if (verb == "CWD") {
            // The root is accepted without being listed; another folder must match the script
            // exactly as sent.
            _reply(client, arg == "/" || _script.folders.count(arg) ? "250 Folder changed." : "550 No such folder.");
        } else if (verb == "TYPE") {
            _reply(client, "200 Type set.");
        } else if (verb == "EPSV") {
            if (_script.epsv)
                _reply(client,
                       "229 Entering Extended Passive Mode (|||" + std::to_string(passive->address().port()) + "|)");
            else
                _reply(client, "500 EPSV not understood.");
        } else if (verb == "PASV") {
            // PASV gives the port as two bytes, high one first: 50000 becomes 195,80, as 195 * 256
            // + 80 = 50000.
            const auto port = passive->address().port();
            _reply(client,
                   "227 Entering Passive Mode (" + _script.pasv_host + "," + std::to_string(port / 256) + ","
                       + std::to_string(port % 256) + ").");
        } else if (verb == "STOR") {
            _reply(client, "150 Ready for data.");
        } else if (verb == "DELE") {
            _reply(client, "250 Deleted.");
        } else if (verb == "SIZE") {
            std::lock_guard lock(_mutex);
            // The size is that of the latest upload alone: with 100 bytes stored before it and 130
            // now, the answer is 30.
            _reply(client, "213 " + std::to_string(_stored.size() - _store_start));
        } else if (verb == "QUIT") {
            _reply(client, "221 Goodbye.");
            return;
        } else {
            _reply(client, "502 Not implemented.");
        }

        if (verb == "STOR") {
            {
                std::lock_guard lock(_mutex);
                _store_start = _stored.size();
            }
            // Without an EPSV or PASV since the last upload there is nowhere to take data, and the
            // connection ends.
            if (!passive)
                return;
            auto data = _accept(*passive);
            if (!data)
                return;
            // The data connection is open here but stays unread while the control connection goes
            // silent.
            if (_script.silent_at == "DATA")
                return _go_silent(client);
            if (!_receive_data(*data)) {
                // The reason first, then the reset: the sender finds the answer waiting when
                // its next send on the data connection fails.
                if (!_script.store_done.empty())
                    _reply(client, _script.store_done);
                // A linger time of 0 makes close send a reset instead of an orderly end.
                data->setLinger(true, 0);
                data->close();
                // With no closing reply in the script, the control connection goes down together
                // with the data connection.
                if (_script.store_done.empty())
                    return client.shutdown();
                passive.reset();
                continue;
            }
            // All the data has been taken, but the client never hears the outcome.
            if (_script.silent_at == "DONE")
                return _go_silent(client);
            _reply(client, _script.store_done);
            // The listener serves one upload; the next needs a new EPSV or PASV.
            passive.reset();
        }
    }
}
