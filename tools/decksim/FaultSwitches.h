#pragma once

#include <atomic>
#include <chrono>
#include <string>

struct DeckSimOptions;

namespace decksim {

// The ways the deck can misbehave on request. Every member may be used from any thread;
// the "next reply" faults are taken by the first reply that can use them.
class FaultSwitches {
public:
    using Clock = std::chrono::steady_clock;

    explicit FaultSwitches(const DeckSimOptions& opts);

    void set_no_greeting(bool on) { no_greeting_ = on; }
    bool no_greeting() const { return no_greeting_; }
    void set_single_client(bool on) { single_client_ = on; }
    bool single_client() const { return single_client_; }
    // Set for the deck's life: see DeckSimOptions::one_command_per_packet.
    bool one_command_per_packet() const { return one_command_per_packet_; }

    void arm_close_mid_reply(bool armed) { close_mid_ = armed; }
    bool take_close_mid_reply() { return close_mid_.exchange(false); }
    void arm_garbage_reply(bool armed) { garbage_ = armed; }
    bool take_garbage_reply() { return garbage_.exchange(false); }
    void arm_endless_reply(bool armed) { endless_ = armed; }
    bool take_endless_reply() { return endless_.exchange(false); }
    std::chrono::milliseconds endless_line_interval() const { return endless_interval_; }

    void set_slow_reply_ms(int ms);
    int slow_reply_ms() const { return slow_ms_; }

    // Nothing is sent for `ms` from now; 0 or less ends a stall.
    void stall_for(int ms);
    bool stalled() const;

    // A rebooting deck: every connection that arrives in the next `duration` is closed at
    // once, unanswered; zero or less ends a refusal. Open connections are left alone.
    void refuse_for(std::chrono::milliseconds duration);
    bool refusing() const;

    // A hung deck keeps its connections but neither reads nor answers; on resume it works
    // off what arrived meanwhile, late, as a frozen deck that thaws does.
    void set_hung(bool on) { hung_ = on; }
    bool hung() const { return hung_; }

    // Copies the switches as they are now into `opts`.
    void describe(DeckSimOptions& opts) const;

    // One line of bytes that are not UTF-8, to send in place of a reply.
    static std::string garbage_line();

private:
    std::atomic<bool> no_greeting_;
    std::atomic<bool> single_client_;
    std::atomic<bool> close_mid_;
    std::atomic<bool> garbage_;
    std::atomic<bool> endless_;
    std::atomic<int> slow_ms_;
    std::atomic<Clock::rep> stall_until_{0};
    std::atomic<Clock::rep> refuse_until_{0};
    std::atomic<bool> hung_{false};
    const bool one_command_per_packet_;
    const std::chrono::milliseconds endless_interval_;
};

} // namespace decksim
