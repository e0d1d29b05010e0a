#include "ui/deck/DeckTimeline.h"

#include "core/Timecode.h"

#include <charconv>

namespace {

std::optional<int> whole_number(std::string_view text)
{
    text = trim(text);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<bool> flag(std::string_view text)
{
    const std::string word = to_lower(trim(text));
    if (word == "true")
        return true;
    if (word == "false")
        return false;
    return std::nullopt;
}

const std::string* field(const ReplyFields& fields, const char* name)
{
    const auto it = fields.find(name);
    return it == fields.end() ? nullptr : &it->second;
}

} // namespace

DeckTimeline::Change DeckTimeline::report(const ReplyFields& fields, Clock::time_point at)
{
    Change change;
    if (const auto* format = field(fields, "video format"))
        video_format(*format);
    if (const auto* status = field(fields, "status")) {
        const std::string now = to_lower(trim(*status));
        change.status = now != _status;
        _status = now;
        _status_heard = true;
    }
    if (const auto* speed = field(fields, "speed")) {
        const auto value = whole_number(*speed);
        change.speed = value != _speed;
        _speed = value;
    }
    if (const auto* clip = field(fields, "clip id")) {
        const auto value = whole_number(*clip);
        change.clip = value != _clip_id;
        _clip_id = value;
    }
    const auto mode_before = mode();
    if (const auto* loop = field(fields, "loop"))
        _loop = flag(*loop);
    if (const auto* single = field(fields, "single clip"))
        _single_clip = flag(*single);
    change.mode = mode() != mode_before;
    if (change.status || change.speed)
        _rerate(at);
    if (const auto* timecode_text = field(fields, "display timecode"))
        change.beyond_clip = !timecode(*timecode_text, at);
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
        const bool stands = _status_heard && (_status == "stopped" || _status == "preview" || _status == "record");
        if (!stands)
            rate = (_speed && *_speed != 0 ? *_speed : _own_speed) / 100.0;
    }
    _clock.rate = rate;
}
