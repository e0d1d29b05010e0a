#pragma once

#include <cstddef>

// What this test process uses right now, for checks that a fault leaves nothing growing
// or spinning behind.

// Resident memory, in bytes.
std::size_t resident_bytes();
// CPU time of all threads together, user and system, in seconds.
double process_cpu_seconds();
// Threads alive in the process.
int thread_count();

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
