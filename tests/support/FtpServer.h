#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A real FTP server on loopback for tests: pyftpdlib under Debian's python3, serving one
// folder to anonymous users, logging every command it receives so tests can check exactly
// what a client sent. Runs as a child process from construction to destruction.
class FtpServer {
public:
    static constexpr const char* PYTHON = "/usr/bin/python3";
    static constexpr const char* ADDRESS = "127.0.0.1";

    // Raises std::runtime_error when the server does not come up.
    explicit FtpServer(std::filesystem::path root, bool writable = true);
    ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    std::uint16_t port() const { return _port; }
    // The command lines received, over all sessions, in order: "USER anonymous", "PASS ******"
    // (the server masks passwords), "CWD ssd1", ...
    std::vector<std::string> commands() const;
    // Control connections the server has accepted so far.
    int sessions() const;
    std::string log() const;

private:
    bool _start_on_free_port(std::string& failure);
    void _stop();

    std::filesystem::path _root;
    bool _writable;
    std::filesystem::path _log_dir;
    pid_t _pid = -1;
    std::uint16_t _port = 0;
};
