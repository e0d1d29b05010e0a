#include "ProcessStats.h"

#include <time.h>
#include <unistd.h>

#include <fstream>
#include <string>

std::size_t resident_bytes()
{
    std::ifstream in("/proc/self/statm");
    std::size_t total_pages = 0;
    std::size_t resident_pages = 0;
    in >> total_pages >> resident_pages;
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
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    }
    return -1;
}
