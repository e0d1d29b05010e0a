#pragma once

#include "UnusedPort.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct FtpServerOptions {
    // A loopback address of its own, for a deck that has one.
    std::string address = "127.0.0.1";
    // The port to serve on; 0 picks a free one. The program reaches every deck's server on
    // one port, so decks' servers on their own addresses share it.
    std::uint16_t port = 0;
    bool writable = true;
    // pyftpdlib's debug trace, which commands() and sessions() read. Its records fail on a
    // store that broke off and take the server's answer with them, so fault tests that
    // break stores turn it off.
    bool trace = true;
    // > 0: a tmpfs of this size is mounted over root, visible to the server alone (a mount
    // namespace of its own, gone with the process), holding one empty folder, ssd1. Such a
    // server runs without the trace.
    std::size_t disk_bytes = 0;
};

// A real FTP server on loopback for tests: pyftpdlib under Debian's python3, serving one
// folder to anonymous users. Runs as a child process from construction to destruction (or
// until kill()).
class FtpServer {
public:
    static constexpr const char* PYTHON = "/usr/bin/python3";

    // Raises std::runtime_error when the server does not come up (for a confined disk, e.g.
    // because mounting is not permitted here).
    explicit FtpServer(std::filesystem::path root, FtpServerOptions options = {});
    ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    std::uint16_t port() const { return _port; }
    // The command lines received, over all sessions, in order: "USER anonymous", "PASS ******"
    // (the server masks passwords), "CWD ssd1", ... Needs the trace.
    std::vector<std::string> commands() const;
    // Control connections the server has accepted so far. Needs the trace.
    int sessions() const;
    std::string log() const;
    // SIGKILL, as when the server's machine drops off: no goodbye on any connection.
    void kill();

private:
    bool _start_on_free_port(std::string& failure);
    void _stop();

    std::filesystem::path _root;
    FtpServerOptions _options;
    std::filesystem::path _log_dir;
    pid_t _pid = -1;
    std::uint16_t _port = 0;
};
