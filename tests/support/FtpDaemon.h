#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// A writable pyftpdlib server on loopback that a test may kill outright, or confine to a
// small disk of its own so that a store runs out of space. Serves `root`, which must hold
// the slot folders (a confined server gets an empty disk with one folder, ssd1).
class FtpDaemon {
public:
    static constexpr const char* PYTHON = "/usr/bin/python3";
    static constexpr const char* ADDRESS = "127.0.0.1";

    // disk_bytes > 0 mounts a tmpfs of that size over root, visible to the server alone
    // (a mount namespace of its own, gone with the process). Raises std::runtime_error
    // when the server does not come up, e.g. because mounting is not permitted here.
    explicit FtpDaemon(std::filesystem::path root, std::size_t disk_bytes = 0);
    ~FtpDaemon();
    FtpDaemon(const FtpDaemon&) = delete;
    FtpDaemon& operator=(const FtpDaemon&) = delete;

    std::uint16_t port() const { return _port; }
    // SIGKILL, as when the server's machine drops off: no goodbye on any connection.
    void kill();
    std::string log() const;

private:
    bool _start(std::string& failure);

    std::filesystem::path _root;
    std::size_t _disk_bytes;
    std::filesystem::path _log_dir;
    pid_t _pid = -1;
    std::uint16_t _port = 0;
};
