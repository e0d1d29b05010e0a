/*
 * Lays a clip list out in frames and converts between names, frames, seconds and timecodes. The
 * places are worked out once in the constructor and match the list by index. The list is held by
 * reference, so it must outlive this object and not change meanwhile.
 */
#include "ui/deck/ClipTimeline.h"

#include "core/Timecode.h"

#include <algorithm>
#include <cmath>

ClipTimeline::ClipTimeline(const std::vector<ClipEntry>& list, FrameRate rate) : _list(list), _rate(rate)
{
    _places.reserve(list.size());
    std::int64_t next = 0;
    for (const auto& clip : list) {
        Place p;
        // Without listed starts, clips of 100 and 50 frames lie at 0 and 100, and the next at 150.
        // An unreadable start is treated like a missing one; an unreadable duration counts as 0,
        // so the next clip gets the same start.
        p.start = clip.start.empty() ? next : frames_of(clip.start).value_or(next);
        p.length = frames_of(clip.duration).value_or(0);
        next = p.start + p.length;
        _places.push_back(p);
    }
}

double ClipTimeline::real_fps(FrameRate rate)
{
    return rate.drop_frame ? rate.fps * 1000.0 / 1001.0 : rate.fps;
}

std::optional<ClipTimeline::Place> ClipTimeline::place_of(const std::string& name) const
{
    for (size_t i = 0; i < _list.size(); ++i) {
        if (_list[i].name == name)
            return _places[i];
    }
    return std::nullopt;
}

std::optional<double> ClipTimeline::start_seconds(const ClipEntry& clip) const
{
    if (!clip.start.empty()) {
        const auto frames = frames_of(clip.start);
        // Unlike in the constructor, a start that is listed but unreadable gives none here, not
        // the place worked out from the list.
        return frames ? std::optional<double>(seconds(*frames)) : std::nullopt;
    }
    if (clip.name.empty())
        return std::nullopt;
    const auto place = place_of(clip.name);
    return place ? std::optional<double>(seconds(place->start)) : std::nullopt;
}

double ClipTimeline::seconds(std::int64_t frames) const
{
    return static_cast<double>(frames) / real_fps(_rate);
}

std::optional<std::string> ClipTimeline::timecode_into(const std::string& name, double seconds) const
{
    const auto place = place_of(name);
    if (!place)
        return std::nullopt;
    // Two seconds at drop-frame 30 are 59.94 frames, rounded to 60; in a clip of 50 frames that is
    // held to 49, its last. With the length unknown (0) there is no upper limit.
    auto into = static_cast<std::int64_t>(std::llround(std::max(0.0, seconds) * real_fps(_rate)));
    if (place->length > 0)
        into = std::min(into, place->length - 1);
    return timecode_at(place->start + into);
}

std::optional<std::int64_t> ClipTimeline::frames_of(const std::string& timecode) const
{
    const auto tc = Timecode::parse(timecode, _rate.fps);
    return tc ? std::optional<std::int64_t>(tc->frames()) : std::nullopt;
}

std::string ClipTimeline::timecode_at(std::int64_t frames) const
{
    return Timecode(frames, _rate.fps, _rate.drop_frame).to_string();
}
