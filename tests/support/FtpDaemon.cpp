/*
 * Runs a pyftpdlib server as a child process for as long as the object lives. The constructor
 * makes a log folder and tries _start up to five times; a try picks a port, builds the command
 * line, spawns it and watches the log for the start-up line. The state they share is _pid: a
 * positive value is a child that still has to be reaped, -1 means there is none. The destructor
 * ends the child first and then removes the log folder.
 */
#include "FtpDaemon.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int START_ATTEMPTS = 5;
constexpr auto START_DEADLINE = std::chrono::seconds(30);

// Mounts the small disk (when asked) inside the server's own mount namespace, so nothing
// is left mounted whichever way the process ends.
constexpr const char* CONFINED_SCRIPT =
    "mount -t tmpfs -o size=\"$2\" spoolwise-test-disk \"$1\" || exit 97\n"
    "mkdir \"$1/ssd1\" || exit 98\n"
    "exec \"$3\" -m pyftpdlib -i \"$4\" -p \"$5\" -w -d \"$1\"\n";

// Binding port 0 makes the kernel choose a port. It is free again on return, so another process
// can take it before the server does; that server then exits and the constructor tries once more
// with a new port.
std::uint16_t free_port()
{
    Poco::Net::ServerSocket probe(Poco::Net::SocketAddress(FtpDaemon::ADDRESS, 0));
    std::uint16_t port = probe.address().port();
    probe.close();
    return port;
}

} // namespace

FtpDaemon::FtpDaemon(std::filesystem::path root, std::size_t disk_bytes)
    : _root(std::move(root)), _disk_bytes(disk_bytes)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "spoolwise-ftpdaemon-XXXXXX").string();
    // mkdtemp writes the real name over the X's in place, so pattern holds the folder's path only
    // after this call.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    _log_dir = pattern;
    std::string failure;
    for (int attempt = 0; attempt < START_ATTEMPTS; ++attempt) {
        if (_start(failure))
            return;
    }
    // A constructor that throws gets no destructor call, so the log folder has to go here.
    std::error_code ec;
    std::filesystem::remove_all(_log_dir, ec);
    throw std::runtime_error("FTP server did not start: " + failure);
}

FtpDaemon::~FtpDaemon()
{
    kill();
    std::error_code ec;
    std::filesystem::remove_all(_log_dir, ec);
}

bool FtpDaemon::_start(std::string& failure)
{
    _port = free_port();
    const std::string port_text = std::to_string(_port);
    // Without -D: pyftpdlib's debug records fail on a store that broke off, and take the
    // server's answer to it with them.
    std::vector<std::string> args;
    if (_disk_bytes > 0) {
        // The word "sh" becomes $0 of the script, so the root is $1, the size $2 and the port $5.
        // unshare and the shell both exec what follows, which leaves _pid naming the server
        // itself.
        args = {"/usr/bin/unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c", CONFINED_SCRIPT,
                "sh", _root.string(), std::to_string(_disk_bytes), PYTHON, ADDRESS, port_text};
    } else {
        args = {PYTHON, "-m", "pyftpdlib", "-i", ADDRESS, "-p", port_text, "-w", "-d", _root.string()};
    }
    // These pointers lead into the strings of args, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    const std::string log_path = (_log_dir / "ftpd.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int rc = posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        _pid = -1;
        failure = std::string("cannot run ") + argv[0];
        return false;
    }

    const auto deadline = std::chrono::steady_clock::now() + START_DEADLINE;
    while (std::chrono::steady_clock::now() < deadline) {
        if (log().find(">>> starting FTP server on") != std::string::npos)
            return true;
        int status = 0;
        if (::waitpid(_pid, &status, WNOHANG) == _pid) {
            // The child is reaped now and its number may be given to another process, so it must
            // be forgotten before kill() could signal it.
            _pid = -1;
            // A failed mount reads "exit status 97"; a child ended by a signal reads -1.
            failure = "exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ": " + log();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    failure = "no start-up line within 30 s: " + log();
    kill();
    return false;
}

void FtpDaemon::kill()
{
    // Besides skipping a second call, this keeps -1 away from ::kill, where it would mean every
    // process we may signal.
    if (_pid <= 0)
        return;
    ::kill(_pid, SIGKILL);
    int status = 0;
    ::waitpid(_pid, &status, 0);
    _pid = -1;
}

std::string FtpDaemon::log() const
{
    std::ifstream in(_log_dir / "ftpd.log", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
