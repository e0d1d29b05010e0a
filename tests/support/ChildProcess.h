#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A program run for a test with its standard input and output on pipes to the test;
// standard error is the test's own. Ended (SIGTERM, then SIGKILL) at destruction at the latest.
class ChildProcess {
public:
    static constexpr std::chrono::milliseconds kWait{5000};

    // Raises std::runtime_error when the program cannot be started.
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Writes `line` and a line feed to the program's standard input.
    void write_line(std::string_view line);
    // The end of the program's standard input.
    void close_input();
    // The next line of its standard output with its line feed; "" if none arrives in time.
    std::string read_line(std::chrono::milliseconds timeout = kWait);
    // SIGTERM, then the exit status once it has ended; nothing if it had to be killed after
    // `timeout` or ended by a signal.
    std::optional<int> terminate(std::chrono::milliseconds timeout = kWait);

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffer_;
};
