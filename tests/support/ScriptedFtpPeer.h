#pragma once

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

// A small FTP server on loopback that answers from a script, for what a real server will
// not do on demand: refuse a chosen step, lack EPSV, name a wrong address in its 227
// reply, fall silent, or run out of disk in the middle of a store. Serves one control
// connection at a time.
class ScriptedFtpPeer {
public:
    struct Script {
        // Sent on accept; empty sends nothing. May hold several CR LF separated lines.
        std::string greeting = "220 Scripted peer ready.";
        // Command word (upper case) → reply sent instead of the usual one.
        std::map<std::string, std::string> replies;
        std::set<std::string> folders{"ssd1"}; // CWD targets that exist, besides "/"
        bool epsv = true;
        // The host part of the 227 reply; the port is the one really listening on 127.0.0.1.
        std::string pasv_host = "10,255,255,1";
        // The reply after the stored data's end.
        std::string store_done = "226 Transfer complete.";
        // > 0: the disk's room. Once a store has filled it the peer stops reading, answers
        // store_done and resets the data connection under the sender's feet, as a server
        // with a full disk does; an empty store_done closes the control connection instead,
        // without a word, as a server that dies.
        std::size_t disk_room = 0;
        // From this point on nothing more is answered: a command word, "GREETING" (nothing
        // at all), "DATA" (the stored data is never read) or "DONE" (no reply after the data).
        std::string silent_at;
        // On this command word (or "GREETING") the connection is closed without a reply.
        std::string close_at;
    };

    explicit ScriptedFtpPeer(Script script);
    ~ScriptedFtpPeer();
    ScriptedFtpPeer(const ScriptedFtpPeer&) = delete;
    ScriptedFtpPeer& operator=(const ScriptedFtpPeer&) = delete;

    std::uint16_t port() const { return _port; }
    std::vector<std::string> commands();
    std::vector<std::string> verbs(); // the command words alone
    std::string stored();
    int connections();

private:
    void _run();
    void _serve(Poco::Net::StreamSocket client);
    // False when the client went away or the peer is stopping.
    bool _read_line(Poco::Net::StreamSocket& client, std::string& pending, std::string& line);
    void _reply(Poco::Net::StreamSocket& client, const std::string& text);
    std::optional<Poco::Net::StreamSocket> _accept(Poco::Net::ServerSocket& server);
    void _go_silent(Poco::Net::StreamSocket& client);
    // False when the disk filled before the data ended.
    bool _receive_data(Poco::Net::StreamSocket& data);
    bool _stopping();

    const Script _script;
    Poco::Net::ServerSocket _server;
    std::uint16_t _port = 0;
    std::mutex _mutex;
    std::vector<std::string> _commands;
    std::string _stored;
    std::size_t _store_start = 0; // where the last store began in _stored, for SIZE
    int _connections = 0;
    bool _stop = false;
    std::thread _thread;
};
