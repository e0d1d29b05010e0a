#include "ui/deck/TimelineRange.h"

#include "core/Timecode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

struct Placed {
    std::int64_t start = 0;
    std::int64_t length = 0;
};

std::optional<std::int64_t> frames_of(const std::string& text, FrameRate rate)
{
    const auto tc = Timecode::parse(text, rate.fps);
    return tc ? std::optional<std::int64_t>(tc->frames()) : std::nullopt;
}

// Where each clip lies on the timeline: its start as the deck lists it, or, for older decks
// that list none, the clips before it end to end.
std::vector<Placed> placed(const std::vector<ClipEntry>& list, FrameRate rate)
{
    std::vector<Placed> out;
    std::int64_t next = 0;
    for (const auto& clip : list) {
        Placed p;
        p.start = clip.start.empty() ? next : frames_of(clip.start, rate).value_or(next);
        p.length = frames_of(clip.duration, rate).value_or(0);
        next = p.start + p.length;
        out.push_back(p);
    }
    return out;
}

} // namespace

std::optional<ClipRange> clip_range_of(const TimelineRange& range, const std::vector<ClipEntry>& list, FrameRate rate)
{
    const auto in_frames = frames_of(range.in, rate);
    const auto out_frames = frames_of(range.out, rate);
    if (!in_frames || !out_frames)
        return std::nullopt;
    const auto places = placed(list, rate);
    for (size_t i = 0; i < list.size(); ++i) {
        const Placed& p = places[i];
        if (*in_frames >= p.start && *in_frames < p.start + p.length)
            return ClipRange{list[i].name, *in_frames - p.start, *out_frames - p.start};
    }
    return std::nullopt;
}

std::optional<TimelineRange> timeline_range_of(const ClipRange& range, const std::vector<ClipEntry>& list,
                                               FrameRate rate)
{
    const auto places = placed(list, rate);
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].name != range.clip)
            continue;
        const auto at = [&](std::int64_t frames) {
            return Timecode(places[i].start + frames, rate.fps, rate.drop_frame).to_string();
        };
        return TimelineRange{at(range.in), at(range.out)};
    }
    return std::nullopt;
}

std::string into_clip_text(std::int64_t frames, FrameRate rate)
{
    return Timecode(frames, rate.fps, rate.drop_frame).to_string();
}

std::optional<std::int64_t> into_clip_frames(const std::string& text, FrameRate rate)
{
    return frames_of(text, rate);
}

std::optional<MovedRange> move_range(const TimelineRange& range, const std::vector<ClipEntry>& from,
                                     const std::vector<ClipEntry>& to, FrameRate rate)
{
    const auto by_clip = clip_range_of(range, from, rate);
    if (!by_clip)
        return std::nullopt;
    return MovedRange{by_clip->clip, timeline_range_of(*by_clip, to, rate)};
}

std::optional<std::string> timecode_into(const std::vector<ClipEntry>& list, const std::string& name, double seconds,
                                         FrameRate rate)
{
    const auto places = placed(list, rate);
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].name != name)
            continue;
        // Frames counted at the deck's real rate: 29.97 for a drop-frame 30.
        const double per_second = rate.drop_frame ? rate.fps * 1000.0 / 1001.0 : rate.fps;
        auto into = static_cast<std::int64_t>(std::llround(std::max(0.0, seconds) * per_second));
        if (places[i].length > 0)
            into = std::min(into, places[i].length - 1);
        return Timecode(places[i].start + into, rate.fps, rate.drop_frame).to_string();
    }
    return std::nullopt;
}
