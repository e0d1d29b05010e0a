#include "ui/deck/PlayState.h"

namespace {

PlayState::Follow shown_only(TransportShown shown)
{
    PlayState::Follow follow;
    follow.shown = shown;
    return follow;
}

// The status line for a status the deck names, other than "stopped".
TransportShown shown_for(TransportStatus status)
{
    switch (status) {
    case TransportStatus::play:
        return TransportShown::playing;
    case TransportStatus::record:
        return TransportShown::recording;
    case TransportStatus::forward:
        return TransportShown::forward;
    case TransportStatus::rewind:
        return TransportShown::rewind;
    case TransportStatus::jog:
        return TransportShown::jog;
    case TransportStatus::shuttle:
        return TransportShown::shuttle;
    case TransportStatus::preview:
        return TransportShown::preview;
    case TransportStatus::stopped:
        break;
    }
    return TransportShown::stopped;
}

} // namespace

std::optional<double> PlayState::started_at() const
{
    return _phase == Phase::playing ? std::optional<double>(_started_at) : std::nullopt;
}

bool PlayState::paused() const
{
    return _phase == Phase::paused || (_phase == Phase::stopping && _after_stop == Phase::paused);
}

void PlayState::cycle_mode()
{
    switch (_mode) {
    case PlayMode::single:
        _mode = PlayMode::loop_clip;
        break;
    case PlayMode::loop_clip:
        _mode = PlayMode::loop_all;
        break;
    case PlayMode::loop_all:
        _mode = PlayMode::single;
        break;
    }
}

void PlayState::start_pending()
{
    if (_phase != Phase::playing)
        _phase = Phase::cueing;
}

void PlayState::start_dropped()
{
    if (_phase == Phase::cueing)
        _phase = Phase::idle;
}

void PlayState::browsed()
{
    if (_phase == Phase::paused)
        _phase = Phase::idle;
    else if (_phase == Phase::stopping)
        _after_stop = Phase::idle;
}

PlayState::Follow PlayState::play_now(double now)
{
    _phase = Phase::playing;
    _started_at = now;
    return Follow{.highlight = true, .shown = TransportShown::playing, .on_air = true};
}

void PlayState::play_sent(PlayMode mode)
{
    _motion_unreported = true;
    _timeline.played(mode);
}

std::optional<PlayState::Follow> PlayState::resume(double now, Clock::time_point at)
{
    if (!paused())
        return std::nullopt;
    _timeline.set_running(true, at);
    return play_now(now);
}

PlayState::Follow PlayState::stop(Clock::time_point at)
{
    const bool was_playing = _phase == Phase::playing;
    _after_stop = was_playing ? Phase::paused : Phase::idle;
    // The deck's "stopped" for this Stop is waited for only from a deck that moves, or one
    // that has a move of ours yet to report: a stopped deck sends none, and nothing may be
    // left waiting for it.
    _phase = deck_moving() || _motion_unreported ? Phase::stopping : _after_stop;
    _timeline.set_running(false, at);
    return Follow{.highlight = true,
                  .shown = was_playing ? TransportShown::paused : TransportShown::stopped,
                  .on_air = false,
                  .clear_row = !was_playing};
}

DeckTimeline::Change PlayState::report(const TransportInfo& info, Clock::time_point at)
{
    const DeckTimeline::Change change = _timeline.report(info, at);
    if (info.display_timecode)
        _deck_timecode = *info.display_timecode;
    // The deck has spoken of its transport since our last move.
    if (info.status)
        _motion_unreported = false;
    return change;
}

PlayState::Follow PlayState::status_report(const TransportInfo& info, bool status_changed, bool polled,
                                           bool queue_playing)
{
    if (!info.status || (polled && !status_changed))
        return Follow{};
    if (*info.status == TransportStatus::stopped) {
        if (_phase == Phase::stopping) {
            _phase = _after_stop;
            return shown_only(_phase == Phase::paused ? TransportShown::paused : TransportShown::stopped);
        }
        if (_phase == Phase::playing) {
            Follow follow = forget();
            // The way on to the queue's next entry leaves the status as it is.
            if (queue_playing) {
                follow.queue_next = true;
                return follow;
            }
            follow.shown = TransportShown::stopped;
            return follow;
        }
        return shown_only(TransportShown::stopped);
    }
    return shown_only(shown_for(*info.status));
}

bool PlayState::timecode(const std::string& timecode, Clock::time_point at)
{
    _deck_timecode = timecode;
    return _timeline.timecode(timecode, at);
}

bool PlayState::deck_moving() const
{
    const auto status = _timeline.status();
    return status && transport_moves(*status);
}

bool PlayState::deck_times(const std::string& name) const
{
    // The deck went on to the cued clip before its play command (it was playing): its own
    // reports time it already, and a count from 0 now would be behind it.
    return _phase == Phase::playing && _on_air_name == name && _timeline.deck_timed();
}

void PlayState::time_clip(const std::string& name, double duration, std::optional<double> start,
                          std::optional<double> length, double into, int speed, Clock::time_point at)
{
    _on_air_name = name;
    _clip_duration = duration;
    _timeline.time_clip(start, length, into, speed, at);
}

PlayState::Follow PlayState::forget()
{
    const bool was_playing = _phase == Phase::playing;
    _phase = Phase::idle;
    _timeline.forget();
    Follow follow;
    follow.highlight = true;
    follow.clear_row = true;
    if (was_playing)
        follow.on_air = false;
    return follow;
}

PlayState::Follow PlayState::lost()
{
    _motion_unreported = false;
    Follow follow = forget();
    _timeline = DeckTimeline{};
    return follow;
}
