#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

// What this test process uses right now, for checks that a fault leaves nothing growing
// or spinning behind.

// Resident memory, in bytes.
std::size_t resident_bytes();
// CPU time of all threads together, user and system, in seconds.
double process_cpu_seconds();
// Threads alive in the process.
int thread_count();

// What the scheduler counts for one thread: how long it ran, and how long it was ready to
// run but waited for a core. Nothing where the kernel keeps no such count.
struct ThreadSchedule {
    double running_seconds = 0;
    double waiting_seconds = 0;
};
std::optional<ThreadSchedule> this_thread_schedule();
// Each live thread's schedule, by thread id, with the name it goes by. A thread takes its
// creator's name, so a part of the process started under a name of its own can be told
// apart from the rest, threads it starts later included.
struct NamedThread {
    std::string name;
    ThreadSchedule schedule;
};
std::map<int, NamedThread> thread_schedules();
// Time the process's threads were running or ready to run, summed over the threads alive
// both when it was made and when it is read, from their schedules. A thread
// that spins counts all the time it is watched, however busy the machine: it is always
// ready to run, whether or not it gets a core. Threads that only wait count next to nothing.
class RunnableTime {
public:
    RunnableTime();
    // Seconds of runnable time since construction, over all threads; -1 if unknown.
    double seconds() const;

private:
    std::map<int, double> _start; // by thread id
};

// In a sanitizer build resident memory follows the sanitizer (shadow memory, the quarantine
// of freed blocks) and byte loops run many times slower: memory and speed bounds hold for
// the program only without one.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool SANITIZED_BUILD = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool SANITIZED_BUILD = true;
#else
inline constexpr bool SANITIZED_BUILD = false;
#endif
#else
inline constexpr bool SANITIZED_BUILD = false;
#endif
