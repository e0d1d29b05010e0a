/*
 * Reads the process's memory, CPU time, thread count and scheduling figures from /proc and the
 * system clock. Per-thread figures pass through read_schedule, which turns nanoseconds into
 * seconds. RunnableTime keeps a snapshot by thread id from its construction and sets a fresh one
 * against it at each reading.
 */
#include "ProcessStats.h"

#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

std::size_t resident_bytes()
{
    std::ifstream in("/proc/self/statm");
    std::size_t total_pages = 0;
    std::size_t resident_pages = 0;
    in >> total_pages >> resident_pages;
    // statm counts in pages, hence the factor. If it cannot be read, the count stays 0 and so does
    // the result.
    return resident_pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

double process_cpu_seconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int thread_count()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        // The text after the 8 characters of "Threads:" starts with white space, which stoi skips.
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    }
    return -1;
}

namespace {

// /proc's schedstat: nanoseconds running, nanoseconds waiting for a core, time slices.
std::optional<ThreadSchedule> read_schedule(const std::string& path)
{
    std::ifstream in(path);
    long long running = 0;
    long long waiting = 0;
    // The time slices are left unread. A missing file or fewer than two numbers gives nothing
    // instead of zeros.
    if (!(in >> running >> waiting))
        return std::nullopt;
    return ThreadSchedule{static_cast<double>(running) / 1e9, static_cast<double>(waiting) / 1e9};
}

std::map<int, double> runnable_by_thread()
{
    std::map<int, double> out;
    std::error_code ec;
    // With the error code, a listing that cannot be opened gives an empty map and no exception;
    // RunnableTime::seconds reports that as -1.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        if (auto schedule = read_schedule(task.path().string() + "/schedstat"))
            out[std::stoi(task.path().filename().string())] = schedule->running_seconds + schedule->waiting_seconds;
    }
    return out;
}

} // namespace

std::optional<ThreadSchedule> this_thread_schedule()
{
    return read_schedule("/proc/thread-self/schedstat");
}

std::map<int, NamedThread> thread_schedules()
{
    std::map<int, NamedThread> out;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        const auto schedule = read_schedule(task.path().string() + "/schedstat");
        std::ifstream comm(task.path() / "comm");
        std::string name;
        // A thread that ended between the listing and the reads is left out.
        if (schedule && std::getline(comm, name))
            out[std::stoi(task.path().filename().string())] = NamedThread{name, *schedule};
    }
    return out;
}

RunnableTime::RunnableTime() : _start(runnable_by_thread()) { }

double RunnableTime::seconds() const
{
    if (_start.empty())
        return -1;
    double total = 0;
    for (const auto& [tid, now] : runnable_by_thread()) {
        // Only threads in both snapshots count: one at 2.0 s then and 2.5 s now adds 0.5, while
        // one started since adds nothing.
        if (auto it = _start.find(tid); it != _start.end())
            total += now - it->second;
    }
    return total;
}
