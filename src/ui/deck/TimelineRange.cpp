/*
 * Converts ranges between timecodes on a deck's timeline and frames into a clip, using the clip's
 * name as the link between decks. Each conversion builds its own ClipTimeline from the list it is
 * given, so no result outlives a change of the list.
 */
#include "ui/deck/TimelineRange.h"

#include "core/Timecode.h"
#include "ui/deck/ClipTimeline.h"

#include <cstdint>

std::optional<ClipRange> clip_range_of(const TimelineRange& range, const std::vector<ClipEntry>& list, FrameRate rate)
{
    const ClipTimeline timeline(list, rate);
    const auto in_frames = timeline.frames_of(range.in);
    const auto out_frames = timeline.frames_of(range.out);
    if (!in_frames || !out_frames)
        return std::nullopt;
    for (size_t i = 0; i < list.size(); ++i) {
        const ClipTimeline::Place& p = timeline.places()[i];
        // The end is exclusive, so a frame where two clips meet belongs to the later one. For a
        // clip at 100 with length 50, an in point at 120 becomes 20. The out point is not checked
        // against the clip: 160 becomes 60.
        if (*in_frames >= p.start && *in_frames < p.start + p.length)
            return ClipRange{list[i].name, *in_frames - p.start, *out_frames - p.start};
    }
    return std::nullopt;
}

std::optional<TimelineRange> timeline_range_of(const ClipRange& range, const std::vector<ClipEntry>& list,
                                               FrameRate rate)
{
    const ClipTimeline timeline(list, rate);
    const auto place = timeline.place_of(range.clip);
    if (!place)
        return std::nullopt;
    return TimelineRange{timeline.timecode_at(place->start + range.in), timeline.timecode_at(place->start + range.out)};
}

std::string into_clip_text(std::int64_t frames, FrameRate rate)
{
    return Timecode(frames, rate.fps, rate.drop_frame).to_string();
}

std::optional<std::int64_t> into_clip_frames(const std::string& text, FrameRate rate)
{
    const auto tc = Timecode::parse(text, rate.fps);
    return tc ? std::optional<std::int64_t>(tc->frames()) : std::nullopt;
}

std::optional<MovedRange> move_range(const TimelineRange& range, const std::vector<ClipEntry>& from,
                                     const std::vector<ClipEntry>& to, FrameRate rate)
{
    const auto by_clip = clip_range_of(range, from, rate);
    if (!by_clip)
        return std::nullopt;
    // A clip absent from `to` still gives a result with its name, so the caller can tell it from
    // an unreadable range.
    return MovedRange{by_clip->clip, timeline_range_of(*by_clip, to, rate)};
}

std::optional<std::string> timecode_into(const std::vector<ClipEntry>& list, const std::string& name, double seconds,
                                         FrameRate rate)
{
    return ClipTimeline(list, rate).timecode_into(name, seconds);
}
