#include "ui/deck/DeckTimeline.h"

#include "core/Timecode.h"

DeckTimeline::Change DeckTimeline::report(const TransportInfo& info, Clock::time_point at)
{
    Change change;
    if (info.video_format)
        video_format(*info.video_format);
    if (info.status) {
        change.status = info.status != _status;
        _status = info.status;
        _status_heard = true;
    }
    if (info.speed) {
        change.speed = info.speed != _speed;
        _speed = info.speed;
    }
    if (info.clip_id) {
        change.clip = *info.clip_id != _clip_id;
        _clip_id = *info.clip_id;
    }
    const auto mode_before = mode();
    if (info.loop)
        _loop = info.loop;
    if (info.single_clip)
        _single_clip = info.single_clip;
    change.mode = mode() != mode_before;
    if (change.status || change.speed)
        _rerate(at);
    if (info.display_timecode)
        change.beyond_clip = !timecode(*info.display_timecode, at);
    return change;
}

bool DeckTimeline::timecode(std::string_view text, Clock::time_point at)
{
    if (!_timing)
        return true;
    const auto seconds = seconds_of(text);
    if (!seconds)
        return true;
    const double elapsed = *seconds - _clip_start.value_or(0);
    // A second's grace: the deck's next clip may be timed a moment before its id is heard.
    if (_clip_length && *_clip_length > 0 && elapsed > *_clip_length + 1.0)
        return false;
    _clock.elapsed = elapsed;
    _clock.at = at;
    _deck_timed = true;
    return true;
}

std::optional<PlayMode> DeckTimeline::mode() const
{
    if (!_loop)
        return std::nullopt;
    if (!*_loop)
        return PlayMode::single;
    return _single_clip.value_or(false) ? PlayMode::loop_clip : PlayMode::loop_all;
}

void DeckTimeline::played(PlayMode mode)
{
    _loop = mode != PlayMode::single;
    _single_clip = mode != PlayMode::loop_all;
}

void DeckTimeline::video_format(std::string_view format)
{
    if (const auto rate = frame_rate_of(format))
        _rate = *rate;
}

std::optional<double> DeckTimeline::seconds_of(std::string_view text) const
{
    text = trim(text);
    const bool drop = text.size() == 11 && text[8] == ';';
    // A deck that writes ";" counts drop-frame whatever format it was last heard to name.
    const int fps = drop && !Timecode::has_drop_frame(_rate.fps) ? 30 : _rate.fps;
    const auto tc = Timecode::parse(text, fps);
    if (!tc)
        return std::nullopt;
    return tc->seconds();
}

void DeckTimeline::time_clip(std::optional<double> clip_start, std::optional<double> clip_length, double into,
                             int speed, Clock::time_point at)
{
    _timing = true;
    _running = true;
    _deck_timed = false;
    _status_heard = false;
    _own_speed = speed;
    _clip_start = clip_start;
    _clip_length = clip_length;
    _clock = ClipClock{into, at, 0};
    _rerate(at);
}

void DeckTimeline::set_running(bool running, Clock::time_point at)
{
    if (running == _running)
        return;
    _running = running;
    // A resume is the panel's command: the deck's last "stopped" is from before it.
    if (running)
        _status_heard = false;
    _rerate(at);
}

void DeckTimeline::forget()
{
    _timing = false;
    _running = false;
    _deck_timed = false;
    _clip_start.reset();
    _clip_length.reset();
    _clock = {};
}

std::optional<double> DeckTimeline::elapsed_at(Clock::time_point at) const
{
    if (!_timing)
        return std::nullopt;
    return _clock.elapsed_at(at);
}

void DeckTimeline::_rerate(Clock::time_point at)
{
    // The line goes on from where it is now, at the new rate.
    _clock.elapsed = _clock.elapsed_at(at);
    _clock.at = at;
    double rate = 0;
    if (_running) {
        // A status from before the clip was timed is the panel's command not yet heard of:
        // the deck is taken to move. Its speed counts while it moves (a shuttle's may be
        // negative); the speed it names while standing is 0.
        const bool stands = _status_heard
                            && (_status == TransportStatus::stopped || _status == TransportStatus::preview
                                || _status == TransportStatus::record);
        if (!stands)
            rate = (_speed && *_speed != 0 ? *_speed : _own_speed) / 100.0;
    }
    _clock.rate = rate;
}
