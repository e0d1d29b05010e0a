/*
 * Runs a program with its standard input and output on two pipes and talks to it line by line. The
 * constructor creates the pipes, spawns the program and keeps one end of each. Reads go through
 * buffer_, which carries bytes past a line feed over to the next read_line. terminate ends and
 * reaps the program; the destructor calls it too, then closes the pipes.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

using Clock = std::chrono::steady_clock;

ChildProcess::ChildProcess(const std::vector<std::string>& argv)
{
    int in[2];
    int out[2];
    // O_CLOEXEC keeps the child from inheriting the test's ends. With its own copy of in[1] open,
    // it would never see the end of its input after close_input.
    if (::pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // posix_spawn needs a null pointer after the last argument. The other pointers borrow from
    // argv, which outlives the call.
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves the copies open across exec; the originals close there.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    // The child's ends are closed next whether or not the spawn worked; while the test held out[1]
    // open, read would never report the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
    // posix_spawn returns its error instead of setting errno. The destructor does not run when a
    // constructor throws, so the remaining ends are closed here.
    if (rc != 0) {
        pid_ = -1;
        ::close(input_);
        ::close(output_);
        throw std::runtime_error("cannot run " + argv.at(0) + ": " + std::strerror(rc));
    }
}

ChildProcess::~ChildProcess()
{
    terminate();
    close_input();
    ::close(output_);
}

void ChildProcess::write_line(std::string_view line)
{
    const std::string data = std::string(line) + "\n";
    std::size_t off = 0;
    // A write may take just part of the data, so off moves on by what was accepted; an interrupted
    // write is tried again.
    while (off < data.size()) {
        const auto n = ::write(input_, data.data() + off, data.size() - off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error(std::string("write to child: ") + std::strerror(errno));
        off += static_cast<std::size_t>(n);
    }
}

void ChildProcess::close_input()
{
    if (input_ >= 0)
        ::close(input_);
    // The -1 makes a second call do nothing, as when the destructor follows an explicit close.
    input_ = -1;
}

std::string ChildProcess::read_line(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl + 1);
            buffer_.erase(0, nl + 1);
            return line;
        }
        // Rounding up keeps a remainder of 0.4 ms as 1 ms; rounded down it would be 0 and end the
        // wait early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return {};
        pollfd p{output_, POLLIN, 0};
        // A timeout and an interrupted poll both go back to the top, where the deadline decides.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buf[4096];
        const auto n = ::read(output_, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EINTR))
            return {};
        if (n > 0)
            buffer_.append(buf, static_cast<std::size_t>(n));
    }
}

std::optional<int> ChildProcess::terminate(std::chrono::milliseconds timeout)
{
    if (pid_ <= 0)
        return std::nullopt;
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + timeout;
    int status = 0;
    bool ended = false;
    while (!(ended = ::waitpid(pid_, &status, WNOHANG) == pid_) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!ended) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    // Once reaped, the pid may be given to another process, so it is forgotten; a later call then
    // sends no signal.
    pid_ = -1;
    if (!ended || !WIFEXITED(status))
        return std::nullopt;
    return WEXITSTATUS(status);
}
