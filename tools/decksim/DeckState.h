#pragma once

#include "SlotWatcher.h"

#include "MediaFolder.h"
#include "TimelineRate.h"
#include "Transport.h"
#include "core/Timecode.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct DeckSimOptions;

namespace decksim {

// What the deck says it is and where its play head stands: the identity, the transport
// with the thread that wakes it at clip boundaries, the video input, the media on disk.
// Whatever moves the transport goes through change(), which announces what a client can
// see of the move.
class DeckState {
public:
    using Clock = std::chrono::steady_clock;
    // Takes each "508 transport info" or "513 display timecode" block for the sessions that
    // asked; called with the state lock held, so it must not call back into the deck.
    using Announce = std::function<void(const std::string& block)>;
    // Told the number of a slot whose folder changed on disk; called on the clock thread
    // without the state lock, so it may read the deck.
    using SlotChanged = std::function<void(int slot)>;

    // The deck as a command sees it while holding the state lock: the transport as of now().
    class Locked {
    public:
        Transport& transport() const { return deck_.transport_; }
        Clock::time_point now() const { return now_; }
        const std::string& video_input() const { return deck_.video_input_; }
        const TimelineRate& rate() const { return deck_.rate_; }
        int slot() const { return deck_.transport_.view(now_).slot_id; }
        // Loads the current slot's clips as they are on disk and announces what that moved;
        // nullopt when the slot has no disk.
        std::optional<std::vector<ClipFile>> rescan() const;
        // Another slot: stopped at its first frame.
        void select_slot(int slot) const;

    private:
        friend class DeckState;
        Locked(DeckState& deck, Clock::time_point now) : deck_(deck), now_(now) { }
        DeckState& deck_;
        Clock::time_point now_;
    };

    // Throws std::invalid_argument for an unusable option (duration, slot count, time scale,
    // video format, interval).
    DeckState(const DeckSimOptions& opts, Announce announce, Announce announce_timecode, SlotChanged slot_changed);
    ~DeckState();
    DeckState(const DeckState&) = delete;
    DeckState& operator=(const DeckState&) = delete;

    // Runs fn(const Locked&) on the transport brought up to now, then announces what changed
    // and lets the clock thread know its next wake-up may have moved.
    template <class Fn>
    auto change(Fn&& fn)
    {
        std::lock_guard lk(mutex_);
        const Locked locked(*this, Clock::now());
        sync_locked(locked.now());
        auto result = std::forward<Fn>(fn)(locked);
        changed_locked(locked.now());
        return result;
    }

    // For reading: fn(const Locked&) sees the transport brought up to now.
    template <class Fn>
    auto look(Fn&& fn)
    {
        std::lock_guard lk(mutex_);
        const Locked locked(*this, Clock::now());
        sync_locked(locked.now());
        return std::forward<Fn>(fn)(locked);
    }

    const TimelineRate& rate() const { return rate_; }
    const std::string& video_format() const { return video_format_; }
    int current_slot() const;
    std::string video_input() const;
    void set_video_input(std::string input);

    std::string model() const;
    int slot_count() const;
    // Throws std::invalid_argument for a slot count below 1.
    void set_identity(std::string model, int slot_count);

    // A slot's clips as they are on disk; nullopt when the slot has no disk.
    std::optional<std::vector<ClipFile>> clips_on(int slot) const;
    bool mounted(int slot) const;

    // Rescans the current slot and starts the thread that announces clip changes and ends
    // of play as they fall due, and changes to the slot folders soon after they settle;
    // stop_clock() joins it.
    void start_clock();
    void stop_clock();

private:
    std::optional<std::vector<ClipFile>> rescan_locked(Clock::time_point now);
    void sync_locked(Clock::time_point now);
    void publish_locked(Clock::time_point at);
    void changed_locked(Clock::time_point now);
    void publish_timecode_locked(Clock::time_point now, bool after_change);
    std::optional<Clock::time_point> next_timecode_locked(Clock::time_point now) const;
    void clock_loop(SlotWatcher& watcher);

    const std::filesystem::path media_root_;
    const std::string video_format_;
    const TimelineRate rate_;
    Timecode default_duration_;
    // The least time between two display timecode blocks: the configured interval, or else
    // one frame of real time.
    Clock::duration timecode_period_;
    const bool timecode_interval_set_;
    const Announce announce_;
    const Announce announce_timecode_;
    const SlotChanged slot_changed_;

    mutable std::mutex identity_mutex_;
    std::string model_;
    int slot_count_ = 2;

    mutable std::mutex mutex_; // the transport, the video input and what was last announced
    std::condition_variable cv_;
    bool clock_stop_ = false;
    std::thread clock_;
    Transport transport_;
    std::string video_input_ = "SDI";
    TransportView published_;
    std::int64_t timecode_shown_ = 0; // the frame of the last display timecode block
    Clock::time_point timecode_shown_at_{};
};

} // namespace decksim
