/*
 * Keeps one pyftpdlib child running and reads its stderr log back as facts a test can check. The
 * constructor retries _start_on_free_port until the start-up line shows in the log, and throws
 * with the last failure when no try succeeds. After that commands() and sessions() parse the log
 * afresh at each call, so their answers grow while the server runs. The child ends through
 * _stop(), which asks first, or through kill(), which does not; both leave _pid at -1, so either
 * may follow the other.
 */
#include "FtpServer.h"

#include "TempHome.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

constexpr int START_ATTEMPTS = 5;
constexpr auto START_DEADLINE = std::chrono::seconds(30);
constexpr auto STOP_DEADLINE = std::chrono::seconds(5);

// Mounts the small disk inside the server's own mount namespace, so nothing is left
// mounted whichever way the process ends.
constexpr const char* CONFINED_SCRIPT = "mount -t tmpfs -o size=\"$2\" spoolwise-test-disk \"$1\" || exit 97\n"
                                        "mkdir \"$1/ssd1\" || exit 98\n"
                                        "exec \"$3\" -m pyftpdlib -i \"$4\" -p \"$5\" -w -d \"$1\"\n";

} // namespace

FtpServer::FtpServer(std::filesystem::path root, FtpServerOptions options) : _root(std::move(root)), _options(options)
{
    _log_dir = make_temp_dir("spoolwise-ftpd");
    std::string failure;
    // With a port given in the options every attempt uses that same port, so a retry helps only if
    // its holder lets go meanwhile.
    for (int attempt = 0; attempt < START_ATTEMPTS; ++attempt) {
        if (_start_on_free_port(failure))
            return;
    }
    // The destructor does not run for an object whose constructor throws, so the folder is removed
    // here.
    std::error_code ec;
    std::filesystem::remove_all(_log_dir, ec);
    throw std::runtime_error("FTP server did not start: " + failure);
}

FtpServer::~FtpServer()
{
    _stop();
    std::error_code ec;
    std::filesystem::remove_all(_log_dir, ec);
}

bool FtpServer::_start_on_free_port(std::string& failure)
{
    // The server binds the port right after; another process taking it in between is
    // detected below and retried.
    _port = _options.port ? _options.port : unused_port();
    const std::string log_path = (_log_dir / "ftpd.log").string();
    const std::string port_text = std::to_string(_port);
    std::vector<std::string> args;
    if (_options.disk_bytes > 0) {
        // The entries after "sh" are the script's $1 to $5: root, size, interpreter, address and
        // port. The script itself passes -w, so the writable option plays no part for a confined
        // server.
        args = {"/usr/bin/unshare",
                "--mount",
                "--propagation",
                "private",
                "--",
                "/bin/sh",
                "-c",
                CONFINED_SCRIPT,
                "sh",
                _root.string(),
                std::to_string(_options.disk_bytes),
                PYTHON,
                _options.address,
                port_text};
    } else {
        args = {PYTHON, "-m", "pyftpdlib", "-i", _options.address, "-p", port_text, "-d", _root.string()};
        if (_options.writable)
            args.push_back("-w");
    }
    // Behind a confined server's arguments, -D would only become the script's $6, which it does
    // not use.
    if (_options.trace && _options.disk_bytes == 0)
        args.push_back("-D");
    // argv borrows the buffers of args, so args may not grow or change from here to the spawn.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The -D log goes to stderr; one file, truncated per attempt.
    posix_spawn_file_actions_addopen(&actions, 2, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn returns its error number instead of setting errno. A program that starts and
    // then fails is noticed only in the loop below.
    int rc = posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        _pid = -1;
        failure = std::string("cannot run ") + argv[0];
        return false;
    }

    // The server listens before it logs this line.
    const auto deadline = std::chrono::steady_clock::now() + START_DEADLINE;
    while (std::chrono::steady_clock::now() < deadline) {
        if (log().find(">>> starting FTP server on") != std::string::npos)
            return true;
        int status = 0;
        // Checking for an exit in each round ends a failed start at once, for example when the
        // port is taken, instead of after 30 s.
        if (::waitpid(_pid, &status, WNOHANG) == _pid) {
            _pid = -1;
            // If the script's mkdir fails the text starts "exit status 98"; death by a signal
            // gives -1.
            failure = "exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ": " + log();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    failure = "no start-up line within 30 s: " + log();
    _stop();
    return false;
}

// Sends SIGTERM and looks every 10 ms whether the child has gone. After 5 s it turns to SIGKILL,
// which a process can't ignore, so the blocking wait that follows comes to an end.
void FtpServer::_stop()
{
    if (_pid <= 0)
        return;
    ::kill(_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + STOP_DEADLINE;
    for (;;) {
        int status = 0;
        if (::waitpid(_pid, &status, WNOHANG) == _pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The child has been reaped on both ways out of the loop, so its number must not be signalled
    // again.
    _pid = -1;
}

void FtpServer::kill()
{
    if (_pid <= 0)
        return;
    ::kill(_pid, SIGKILL);
    // Waiting here reaps the child, so the server process is gone by the time the caller goes on.
    int status = 0;
    ::waitpid(_pid, &status, 0);
    _pid = -1;
}

std::string FtpServer::log() const
{
    return read_file(_log_dir / "ftpd.log");
}

// Keeps what follows "<- " in the matching trace lines and skips the rest of the log. The sample
// line below yields "CWD ssd1".
std::vector<std::string> FtpServer::commands() const
{
    // "[D 2026-01-01 10:00:00] 127.0.0.1:50000-[anonymous] <- CWD ssd1"
    static const std::regex received(R"(^\[D [^\]]*\] [^ ]+-\[[^\]]*\] <- (.*)$)");
    std::vector<std::string> lines;
    std::istringstream in(log());
    std::string line;
    while (std::getline(in, line)) {
        // getline sets eof when it meets the end before a line feed. Stopping there keeps half a
        // command such as "CWD ss" out of the result.
        if (in.eof())
            break; // a line still being written
        std::smatch match;
        if (std::regex_match(line, match, received))
            lines.push_back(match[1].str());
    }
    return lines;
}

// Counts lines holding the marker text. Unlike commands(), it also counts a last line that has no
// line feed yet.
int FtpServer::sessions() const
{
    int count = 0;
    std::istringstream in(log());
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("FTP session opened") != std::string::npos)
            ++count;
    }
    return count;
}
