// Error-log writes that cannot reach the disk (a full disk, a folder in the file's place, a
// read-only file system, a FIFO nobody reads): how long 200 of them take, as the UI thread would wait for them.
// tests/core/FileFaultTest checks that they are dropped without failing.
#include "core/ErrorLog.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

int main()
{
    const auto dir = std::filesystem::temp_directory_path() / ("spoolwise-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "log");
    ::mkfifo((dir / "fifo").c_str(), 0600);
    const std::vector<std::pair<const char*, std::filesystem::path>> targets{
        {"full disk", "/dev/full"},
        {"path is a folder", dir / "log"},
        {"read-only file system", "/proc/self/spoolwise.log"},
        {"FIFO in its place", dir / "fifo"},
    };
    for (const auto& [name, path] : targets) {
        set_log_file_path(path);
        const auto started = Clock::now();
        for (int i = 0; i < 100; ++i) {
            log_error("ctx", std::string(10000, 'x'));
            log_error("ctx", std::runtime_error("lost"));
        }
        const auto took = Clock::now() - started;
        std::printf("%-22s 200 writes in %.2f ms\n", name, std::chrono::duration<double, std::milli>(took).count());
    }
    std::filesystem::remove_all(dir);
    return 0;
}
