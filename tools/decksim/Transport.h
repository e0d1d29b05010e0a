#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace decksim {

enum class TransportStatus { preview, stopped, play, forward, rewind, jog, shuttle, record };

const char* to_string(TransportStatus status);

// What a client can see of the transport at one instant.
struct TransportView {
    TransportStatus status = TransportStatus::stopped;
    int speed = 0;
    int slot_id = 1;
    int clip_id = 0; // 0 when the timeline is empty
    bool single_clip = false;
    bool loop = false;
    std::int64_t frame = 0;
    double position = 0; // the exact place on the timeline, `frame` and the part of it played
};

// Play head of one deck. The position is not ticked frame by frame: it is an
// anchor (position, time) plus a rate, so any instant can be computed from the
// clock. The only things that need a wake-up are the "events" where something
// visible changes: crossing into another clip, reaching the end of what is
// being played (stop or wrap). next_event() tells when the next one is due and
// step() applies it; the owner drives that from a timer and serialises access.
class Transport {
public:
    using Clock = std::chrono::steady_clock;

    // `frames_per_second` is the real rate of the timeline at normal speed (30000/1001 at 29.97).
    explicit Transport(double time_scale = 1.0, double frames_per_second = 25.0);

    // Clip lengths (frames) of the current slot after a rescan; keeps the position.
    void load(const std::vector<std::int64_t>& durations, Clock::time_point now);
    // Another slot: stops, clears the play range and goes to its first frame.
    void select_slot(int slot, const std::vector<std::int64_t>& durations, Clock::time_point now);

    void play(bool single_clip, bool loop, int speed, Clock::time_point now);
    void shuttle(int speed, Clock::time_point now);
    void record(Clock::time_point now);
    void stop(Clock::time_point now);
    // Moves the play head; a playing transport keeps playing from there.
    void seek(std::int64_t frame, Clock::time_point now);

    void set_range(std::int64_t in, std::int64_t out, Clock::time_point now);
    void clear_range(Clock::time_point now);
    std::optional<std::pair<std::int64_t, std::int64_t>> range() const { return range_; }

    int clip_count() const { return static_cast<int>(starts_.size()) - 1; }
    std::int64_t clip_start(int clip_id) const { return starts_.at(static_cast<std::size_t>(clip_id - 1)); }
    std::int64_t total_frames() const { return starts_.back(); }
    int clip_at(std::int64_t frame) const;

    std::optional<Clock::time_point> next_event() const;
    // When the frame view() shows next changes by the motion alone; nothing when it stands still.
    std::optional<Clock::time_point> next_frame_change(Clock::time_point now) const;
    // Applies the next event if it is due at `now`; false when none is.
    bool step(Clock::time_point now);

    TransportView view(Clock::time_point now) const;

private:
    bool moving() const;
    double velocity() const; // frames per second, signed
    double position(Clock::time_point now) const;
    void settle(Clock::time_point now);
    void anchor(double pos, Clock::time_point now);
    void compute_bounds();
    // Returns the next target position and whether it is the end bound.
    std::optional<std::pair<double, bool>> next_target() const;

    double time_scale_;
    double frames_per_second_;
    TransportStatus status_ = TransportStatus::stopped;
    int speed_ = 100;
    int slot_ = 1;
    bool single_clip_ = false;
    bool loop_ = false;
    std::vector<std::int64_t> starts_{0}; // clip starts, plus the timeline end
    std::optional<std::pair<std::int64_t, std::int64_t>> range_;

    double anchor_pos_ = 0;
    Clock::time_point anchor_time_{};
    double lo_ = 0; // what is being played: [lo_, hi_)
    double hi_ = 0;
    bool wrap_ = false;
};

} // namespace decksim
