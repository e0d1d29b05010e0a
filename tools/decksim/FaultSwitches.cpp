/*
 * Keeps the deck's fault settings in atomics, so threads can flip and query them without a lock.
 * Options seed them, and describe() writes switches back into options. Timed faults are stored as
 * an end instant in steady clock ticks and compared on each query, so they lapse without a timer.
 */
#include "FaultSwitches.h"

#include "DeckSimulator.h"

#include <algorithm>
#include <random>

namespace decksim {

FaultSwitches::FaultSwitches(const DeckSimOptions& opts)
    : no_greeting_(opts.no_greeting), single_client_(opts.single_client), close_mid_(opts.close_mid_reply),
      garbage_(opts.garbage_reply), endless_(opts.endless_reply), slow_ms_(opts.slow_reply_ms),
      one_command_per_packet_(opts.one_command_per_packet),
      endless_interval_(std::max(1, opts.endless_line_interval_ms))
{
}

void FaultSwitches::set_slow_reply_ms(int ms)
{
    slow_ms_ = std::max(0, ms);
}

void FaultSwitches::stall_for(int ms)
{
    // A new call replaces a running stall rather than extending it: 500 after 2000 ends it 500 ms
    // from now.
    stall_until_ = ms > 0 ? (Clock::now() + std::chrono::milliseconds(ms)).time_since_epoch().count() : 0;
}

bool FaultSwitches::stalled() const
{
    return Clock::now().time_since_epoch().count() < stall_until_.load();
}

void FaultSwitches::refuse_for(std::chrono::milliseconds duration)
{
    refuse_until_ = duration.count() > 0 ? (Clock::now() + duration).time_since_epoch().count() : 0;
}

bool FaultSwitches::refusing() const
{
    return Clock::now().time_since_epoch().count() < refuse_until_.load();
}

// Each switch is read on its own, so the copy is not one snapshot; stalls, refusals and hanging
// are left out.
void FaultSwitches::describe(DeckSimOptions& opts) const
{
    opts.no_greeting = no_greeting_;
    opts.single_client = single_client_;
    opts.close_mid_reply = close_mid_;
    opts.garbage_reply = garbage_;
    opts.endless_reply = endless_;
    opts.slow_reply_ms = slow_ms_;
    opts.one_command_per_packet = one_command_per_packet_;
}

std::string FaultSwitches::garbage_line()
{
    thread_local std::mt19937 rng{std::random_device{}()};
    std::uniform_int_distribution<int> len(16, 48);
    std::uniform_int_distribution<int> byte(0x80, 0xFF);
    // 0xFF never occurs in UTF-8, and all bytes stay above 0x7F so no CR/LF sneaks in.
    std::string s(1, static_cast<char>(0xFF));
    // The length is drawn once, giving 17 to 49 bytes before the line break.
    for (int i = len(rng); i > 0; --i)
        s.push_back(static_cast<char>(byte(rng)));
    return s + "\r\n";
}

} // namespace decksim
