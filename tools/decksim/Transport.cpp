/*
 * Works out where a deck's play head is at a given instant and changes how it moves. A command
 * first applies the events already due, then reads the position under the old speed and status,
 * and only then changes state and sets a new anchor. The bounds come last, because in single-clip
 * play they depend on the anchored position. Between commands, step() carries the head over clip
 * starts and ends or wraps the play, while view() reports without changing anything.
 */
#include "Transport.h"

#include <algorithm>
#include <cmath>

namespace decksim {

namespace {
// Backward motion parks just below a boundary so the frame shown is the one before it.
constexpr double kBelow = 1e-6;
} // namespace

const char* to_string(TransportStatus status)
{
    switch (status) {
    case TransportStatus::preview:
        return "preview";
    case TransportStatus::stopped:
        return "stopped";
    case TransportStatus::play:
        return "play";
    case TransportStatus::forward:
        return "forward";
    case TransportStatus::rewind:
        return "rewind";
    case TransportStatus::jog:
        return "jog";
    case TransportStatus::shuttle:
        return "shuttle";
    case TransportStatus::record:
        return "record";
    }
    // Reached only by a value outside the enum, since each enumerator returns above.
    return "stopped";
}

// Zero, negative and NaN arguments fall back to the defaults, so velocity() is non-zero whenever
// moving() holds and the event code can divide by it.
Transport::Transport(double time_scale, double frames_per_second)
    : time_scale_(time_scale > 0 ? time_scale : 1.0),
      frames_per_second_(frames_per_second > 0 ? frames_per_second : 25.0)
{
}

int Transport::clip_at(std::int64_t frame) const
{
    if (clip_count() == 0)
        return 0;
    // starts_ is sorted; the clip is the last one starting at or before the frame.
    const auto it = std::upper_bound(starts_.begin(), starts_.end() - 1, frame);
    // With starts_ {0, 100, 250}, frame 100 gives 2. The end entry is left out of the search, so
    // frame 250 also gives 2.
    const int id = static_cast<int>(it - starts_.begin());
    // A negative frame gives 0 from the search and is raised to the first clip.
    return std::clamp(id, 1, clip_count());
}

// Recording is not motion here: the head holds at its anchor and no event falls due.
bool Transport::moving() const
{
    return (status_ == TransportStatus::play || status_ == TransportStatus::shuttle) && speed_ != 0
        && total_frames() > 0;
}

double Transport::velocity() const
{
    // speed_ is a percentage: 25 frames a second at speed 200 and time scale 2 makes 100 frames a
    // second.
    return frames_per_second_ * speed_ / 100.0 * time_scale_;
}

double Transport::position(Clock::time_point now) const
{
    if (!moving())
        return anchor_pos_;
    const double secs = std::chrono::duration<double>(now - anchor_time_).count();
    return anchor_pos_ + velocity() * secs;
}

// Replays overdue events one by one. position() runs in a straight line and knows nothing of
// bounds, so without this a late command would start from a place beyond the end or the wrap.
void Transport::settle(Clock::time_point now)
{
    while (step(now)) { }
}

void Transport::anchor(double pos, Clock::time_point now)
{
    const double last = total_frames() > 0 ? static_cast<double>(total_frames() - 1) : 0.0;
    // The upper limit stays just under the end: with 100 frames it is 99.999999, which still shows
    // frame 99.
    anchor_pos_ = std::clamp(pos, 0.0, last + 1.0 - kBelow);
    anchor_time_ = now;
}

// Must follow anchor(), because the single-clip case looks up the clip under anchor_pos_.
void Transport::compute_bounds()
{
    const auto total = total_frames();
    lo_ = 0;
    hi_ = static_cast<double>(total);
    wrap_ = false;
    // Shuttle ignores the range, single-clip and loop settings and runs over the whole timeline.
    if (status_ == TransportStatus::shuttle || total == 0)
        return;
    wrap_ = loop_;
    if (range_) {
        const auto in = std::clamp<std::int64_t>(range_->first, 0, total);
        const auto out = std::clamp<std::int64_t>(range_->second, 0, total);
        // On 250 frames, a range of 50 to 500 becomes [50, 250), while 300 to 400 collapses to 250
        // and 250 and leaves the whole timeline in force.
        if (in < out) {
            lo_ = static_cast<double>(in);
            hi_ = static_cast<double>(out);
        }
        // A set range, even one that collapsed, takes precedence over single-clip play.
        return;
    }
    if (single_clip_) {
        const int id = clip_at(static_cast<std::int64_t>(std::floor(anchor_pos_)));
        lo_ = static_cast<double>(starts_[static_cast<std::size_t>(id - 1)]);
        hi_ = static_cast<double>(starts_[static_cast<std::size_t>(id)]);
    }
}

void Transport::load(const std::vector<std::int64_t>& durations, Clock::time_point now)
{
    // Has to run before starts_ is replaced, since the overdue events belong to the old clips.
    settle(now);
    const double pos = position(now);
    starts_.assign(1, 0);
    // A clip counts at least one frame, so the starts strictly increase: durations 100, 0, 50 give
    // {0, 100, 101, 151}.
    for (const auto d : durations)
        starts_.push_back(starts_.back() + std::max<std::int64_t>(d, 1));
    if (total_frames() == 0 && status_ != TransportStatus::record)
        status_ = TransportStatus::stopped;
    anchor(std::floor(pos), now);
    compute_bounds();
}

void Transport::select_slot(int slot, const std::vector<std::int64_t>& durations, Clock::time_point now)
{
    slot_ = slot;
    // Stopping before load() keeps its settle() from playing out old events in the new slot.
    status_ = TransportStatus::stopped;
    range_.reset();
    load(durations, now);
    anchor(0, now);
    compute_bounds();
}

void Transport::play(bool single_clip, bool loop, int speed, Clock::time_point now)
{
    settle(now);
    // Read before speed_ changes, or the time since the anchor would count at the new speed: 4
    // seconds at 25 frames a second would read as 200 frames instead of 100 after a switch to 200
    // percent.
    const double pos = position(now);
    status_ = TransportStatus::play;
    single_clip_ = single_clip;
    loop_ = loop;
    speed_ = speed;
    anchor(pos, now);
    compute_bounds();
    // Starting outside the play range jumps into it, from the side we move towards.
    if (anchor_pos_ < lo_ || anchor_pos_ >= hi_)
        anchor(speed_ >= 0 ? lo_ : hi_ - kBelow, now);
}

void Transport::shuttle(int speed, Clock::time_point now)
{
    settle(now);
    const double pos = position(now);
    status_ = TransportStatus::shuttle;
    speed_ = speed;
    anchor(pos, now);
    compute_bounds();
}

void Transport::record(Clock::time_point now)
{
    settle(now);
    const double pos = position(now);
    status_ = TransportStatus::record;
    // The bounds are left as they were, since they matter only in motion and play() and shuttle()
    // compute them afresh.
    anchor(std::floor(pos), now);
}

void Transport::stop(Clock::time_point now)
{
    settle(now);
    const double pos = position(now);
    status_ = TransportStatus::stopped;
    anchor(std::floor(pos), now);
}

void Transport::seek(std::int64_t frame, Clock::time_point now)
{
    // The old position is not needed, but a play whose end is overdue must become stopped here, or
    // it would go on from the new place.
    settle(now);
    anchor(static_cast<double>(frame), now);
    compute_bounds();
}

void Transport::set_range(std::int64_t in, std::int64_t out, Clock::time_point now)
{
    settle(now);
    const double pos = position(now);
    // Kept as given, so range() returns the caller's numbers; only the bounds are clamped.
    range_ = std::make_pair(in, out);
    anchor(pos, now);
    compute_bounds();
}

void Transport::clear_range(Clock::time_point now)
{
    settle(now);
    const double pos = position(now);
    range_.reset();
    anchor(pos, now);
    compute_bounds();
}

std::optional<std::pair<double, bool>> Transport::next_target() const
{
    if (!moving())
        return std::nullopt;
    if (velocity() > 0) {
        // Next clip start strictly ahead, if it comes before the end bound.
        const auto it = std::upper_bound(starts_.begin(), starts_.end(), anchor_pos_,
                                         [](double v, std::int64_t s) { return v < static_cast<double>(s); });
        if (it != starts_.end() && static_cast<double>(*it) < hi_)
            return std::make_pair(static_cast<double>(*it), false);
        return std::make_pair(hi_, true);
    }
    // Backwards: the start of the clip we are in, unless that is the bound itself.
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), anchor_pos_,
                                     [](double v, std::int64_t s) { return v < static_cast<double>(s); });
    if (it != starts_.begin()) {
        const double s = static_cast<double>(*(it - 1));
        if (s > lo_)
            return std::make_pair(s, false);
    }
    return std::make_pair(lo_, true);
}

std::optional<Transport::Clock::time_point> Transport::next_event() const
{
    const auto target = next_target();
    if (!target)
        return std::nullopt;
    // Going backward both terms are negative, so the quotient is positive. A head already past a
    // newly set end gives a negative one, which makes the event due at once.
    const double secs = std::max(0.0, (target->first - anchor_pos_) / velocity());
    // Round up so that at the event time the position has really reached the target.
    const auto delay = std::chrono::ceil<Clock::duration>(std::chrono::duration<double>(secs));
    return anchor_time_ + delay;
}

std::optional<Transport::Clock::time_point> Transport::next_frame_change(Clock::time_point now) const
{
    if (!moving())
        return std::nullopt;
    const double pos = position(now);
    const double v = velocity();
    // Forward the frame changes on reaching the next whole number, backward on leaving this one.
    const double distance = v > 0 ? std::floor(pos) + 1.0 - pos : pos - std::floor(pos);
    const double secs = std::max(0.0, distance / std::abs(v));
    // Rounded up and a little later, so that at that instant the new frame really shows even
    // after the rounding of the position's arithmetic.
    constexpr std::chrono::microseconds kMargin{50};
    return now + std::chrono::ceil<Clock::duration>(std::chrono::duration<double>(secs)) + kMargin;
}

bool Transport::step(Clock::time_point now)
{
    const auto when = next_event();
    if (!when || *when > now)
        return false;
    const auto [target, is_bound] = *next_target();
    const bool forward = velocity() > 0;
    // The event's own time, not now, so a late timer costs no playing time.
    anchor_time_ = *when;
    if (!is_bound) {
        // Exactly on the start, a backward search would find the same start again and settle()
        // would never finish.
        anchor_pos_ = forward ? target : target - kBelow;
        return true;
    }
    if (wrap_) {
        anchor_pos_ = forward ? lo_ : hi_ - kBelow;
        return true;
    }
    // Ran out: hold the last frame played, which for forward play is the one before the bound.
    status_ = TransportStatus::stopped;
    // For [100, 250) forward play rests on 249 and backward play on 100.
    anchor_pos_ = forward ? hi_ - 1.0 : lo_;
    return true;
}

TransportView Transport::view(Clock::time_point now) const
{
    TransportView v;
    v.status = status_;
    v.speed = (status_ == TransportStatus::play || status_ == TransportStatus::shuttle) ? speed_ : 0;
    v.slot_id = slot_;
    v.single_clip = single_clip_;
    v.loop = loop_;
    const auto total = total_frames();
    if (total > 0) {
        // No events are applied here, so with one overdue the computed position may lie past the
        // timeline's end.
        const double pos = std::clamp(position(now), 0.0, static_cast<double>(total - 1));
        v.frame = static_cast<std::int64_t>(std::floor(pos));
        v.clip_id = clip_at(v.frame);
        // Unlike the frame, this keeps the fraction: 99.4 of 100 frames stays 99.4.
        v.position = std::clamp(position(now), 0.0, static_cast<double>(total) - kBelow);
    }
    return v;
}

} // namespace decksim
