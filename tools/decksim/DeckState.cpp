#include "DeckState.h"

#include "DeckSimulator.h"
#include "Reply.h"
#include "SlotWatcher.h"

#include <algorithm>
#include <stdexcept>

namespace decksim {

namespace {

// How often the clock thread looks at the slot folders; a change is reported on the
// second look that sees it, so within two of these.
constexpr std::chrono::milliseconds kSlotLookInterval{200};

// The lengths the transport plays through, in frames; none for a slot without a disk.
std::vector<std::int64_t> durations_of(const std::optional<std::vector<ClipFile>>& clips)
{
    std::vector<std::int64_t> durations;
    if (clips)
        for (const auto& clip : *clips)
            durations.push_back(clip.duration.frames());
    return durations;
}

} // namespace

std::optional<std::vector<ClipFile>> DeckState::Locked::rescan() const
{
    auto clips = deck_.rescan_locked(now_);
    deck_.changed_locked(now_);
    return clips;
}

void DeckState::Locked::select_slot(int slot) const
{
    deck_.transport_.select_slot(slot, durations_of(deck_.clips_on(slot)), now_);
}

DeckState::DeckState(const DeckSimOptions& opts, Announce announce, Announce announce_timecode,
                     SlotChanged slot_changed)
    : media_root_(opts.media_root), video_format_(opts.video_format), rate_(TimelineRate::of(opts.video_format)),
      timecode_period_(opts.display_timecode_interval_ms > 0
                           ? Clock::duration(std::chrono::milliseconds(opts.display_timecode_interval_ms))
                           : std::chrono::ceil<Clock::duration>(std::chrono::duration<double>(1.0 / rate_.real_fps))),
      timecode_interval_set_(opts.display_timecode_interval_ms > 0), announce_(std::move(announce)),
      announce_timecode_(std::move(announce_timecode)), slot_changed_(std::move(slot_changed)), model_(opts.model),
      slot_count_(opts.slot_count), transport_(opts.time_scale, rate_.real_fps)
{
    const auto d = rate_.parse(opts.default_clip_duration);
    if (!d)
        throw std::invalid_argument("default clip duration is not a timecode at " + opts.video_format + ": "
                                    + opts.default_clip_duration);
    default_duration_ = *d;
    if (opts.display_timecode_interval_ms < 0)
        throw std::invalid_argument("display timecode interval must not be negative");
    if (opts.slot_count < 1)
        throw std::invalid_argument("slot count must be at least 1");
    if (!(opts.time_scale > 0))
        throw std::invalid_argument("time scale must be positive");
    const auto now = Clock::now();
    std::lock_guard lk(mutex_);
    rescan_locked(now);
    published_ = transport_.view(now);
    timecode_shown_ = published_.frame;
}

DeckState::~DeckState()
{
    stop_clock();
}

int DeckState::current_slot() const
{
    std::lock_guard lk(mutex_);
    return transport_.view(Clock::now()).slot_id;
}

std::string DeckState::video_input() const
{
    std::lock_guard lk(mutex_);
    return video_input_;
}

void DeckState::set_video_input(std::string input)
{
    std::lock_guard lk(mutex_);
    video_input_ = std::move(input);
}

std::string DeckState::model() const
{
    std::lock_guard lk(identity_mutex_);
    return model_;
}

int DeckState::slot_count() const
{
    std::lock_guard lk(identity_mutex_);
    return slot_count_;
}

void DeckState::set_identity(std::string model, int slot_count)
{
    if (slot_count < 1)
        throw std::invalid_argument("slot count must be at least 1");
    std::lock_guard lk(identity_mutex_);
    model_ = std::move(model);
    slot_count_ = slot_count;
}

std::optional<std::vector<ClipFile>> DeckState::clips_on(int slot) const
{
    return MediaFolder(media_root_, slot).scan(default_duration_, rate_);
}

bool DeckState::mounted(int slot) const
{
    return MediaFolder(media_root_, slot).mounted();
}

void DeckState::start_clock()
{
    {
        std::lock_guard lk(mutex_);
        clock_stop_ = false;
        const auto now = Clock::now();
        rescan_locked(now);
        changed_locked(now);
    }
    // The folders as they are when the deck starts, taken before start() returns: a file
    // written right after it is a change, whenever the clock thread first runs.
    SlotWatcher watcher(media_root_);
    watcher.look(slot_count());
    clock_ = std::thread([this, watcher = std::move(watcher)]() mutable { clock_loop(watcher); });
}

void DeckState::stop_clock()
{
    if (!clock_.joinable())
        return;
    {
        std::lock_guard lk(mutex_);
        clock_stop_ = true;
    }
    cv_.notify_all();
    clock_.join();
}

void DeckState::clock_loop(SlotWatcher& watcher)
{
    // Sleeps until the transport's next visible change (clip boundary, end of
    // play) so "stopped" is announced without anybody asking, wakes for each new
    // display timecode while the transport moves, and wakes between them to look
    // at the slot folders, which FTP changes behind the deck's back.
    auto next_look = Clock::now() + kSlotLookInterval;
    std::unique_lock lk(mutex_);
    while (!clock_stop_) {
        // One instant for the events and the timecode, so the timecode never shows a frame
        // past an end that has not been applied yet.
        const auto now = Clock::now();
        sync_locked(now);
        if (now >= next_look) {
            // The disk is read without the state lock, so commands are not held up by it.
            lk.unlock();
            for (const int slot : watcher.look(slot_count()))
                slot_changed_(slot);
            next_look = Clock::now() + kSlotLookInterval;
            lk.lock();
            continue;
        }
        publish_timecode_locked(now, false);
        auto wake = next_look;
        for (const auto& next : {transport_.next_event(), next_timecode_locked(now)})
            if (next)
                wake = std::min(wake, *next);
        cv_.wait_until(lk, wake);
    }
}

std::optional<std::vector<ClipFile>> DeckState::rescan_locked(Clock::time_point now)
{
    auto clips = clips_on(transport_.view(now).slot_id);
    sync_locked(now);
    transport_.load(durations_of(clips), now);
    return clips;
}

void DeckState::sync_locked(Clock::time_point now)
{
    // One event at a time, each described as of its own instant, so a late
    // wake-up still announces every clip change in order.
    while (const auto when = transport_.next_event()) {
        if (*when > now)
            break;
        transport_.step(now);
        publish_locked(*when);
    }
}

void DeckState::publish_locked(Clock::time_point at)
{
    const TransportView v = transport_.view(at);
    const Fields now_fields = transport_fields(v);
    const Fields before = transport_fields(published_);
    published_ = v;
    Fields changed;
    for (std::size_t i = 0; i < now_fields.size(); ++i)
        if (now_fields[i].second != before[i].second)
            changed.push_back(now_fields[i]);
    if (!changed.empty())
        announce_(block_text("508 transport info", changed));
}

void DeckState::publish_timecode_locked(Clock::time_point now, bool after_change)
{
    const auto frame = transport_.view(now).frame;
    if (frame == timecode_shown_)
        return;
    // A move that a command or button made is told at once; the motion itself at most once a
    // period. A configured interval holds for both; the clock thread sends what waits.
    const bool at_once = after_change && !timecode_interval_set_;
    if (!at_once && now < timecode_shown_at_ + timecode_period_)
        return;
    timecode_shown_ = frame;
    timecode_shown_at_ = now;
    announce_timecode_(block_text("513 display timecode", {{"display timecode", rate_.text(frame)}}));
}

std::optional<DeckState::Clock::time_point> DeckState::next_timecode_locked(Clock::time_point now) const
{
    const auto earliest = timecode_shown_at_ + timecode_period_;
    if (transport_.view(now).frame != timecode_shown_)
        return earliest; // held back by the period
    if (const auto change = transport_.next_frame_change(now))
        return std::max(*change, earliest);
    return std::nullopt;
}

void DeckState::changed_locked(Clock::time_point now)
{
    publish_locked(now);
    publish_timecode_locked(now, true);
    cv_.notify_all(); // the clock's next wake-up may have moved
}

} // namespace decksim
