#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// An FTP server on loopback that runs out of space during a store, the way a server with a
// full disk fails: once it has taken `room` bytes it stops reading, answers `refusal` on
// the control connection and resets the data connection under the client's feet.
// Serves one client session. An empty refusal ends the whole session without a word, as
// a server that dies does.
class FullDiskFtpPeer {
public:
    FullDiskFtpPeer(size_t room, std::string refusal);
    ~FullDiskFtpPeer();
    FullDiskFtpPeer(const FullDiskFtpPeer&) = delete;
    FullDiskFtpPeer& operator=(const FullDiskFtpPeer&) = delete;

    std::uint16_t port() const { return _port; }
    std::vector<std::string> commands();
    size_t stored() const { return _stored; }

private:
    void _run();
    bool _wait(int fd, short events);
    bool _read_line(int fd, std::string& pending, std::string& line);
    void _reply(int fd, const std::string& text);
    void _store(int control, int data_listener);

    const size_t _room;
    const std::string _refusal;
    int _listener = -1;
    std::uint16_t _port = 0;
    std::atomic<bool> _stop{false};
    std::atomic<size_t> _stored{0};
    std::mutex _mutex;
    std::vector<std::string> _commands;
    std::thread _thread;
};
