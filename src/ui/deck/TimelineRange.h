#pragma once

#include "protocol/ReplyParsing.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// An in/out range on a deck's timeline ("HH:MM:SS:FF"). Decks hold the same clips in other
// places on their timelines, so a range marked on one deck goes onto another by its clip:
// the same distance into the clip of the same name. The decks of a group run one video
// format, so the range keeps its length in frames.
struct TimelineRange {
    std::string in;
    std::string out;
    bool operator==(const TimelineRange&) const = default;
};

// A range as its clip holds it: the clip's name and the in and out points as frames into
// it. A range belongs to its clip: files added or removed move the clip on the timeline,
// not the range within it.
struct ClipRange {
    std::string clip;
    std::int64_t in = 0;
    std::int64_t out = 0;
    bool operator==(const ClipRange&) const = default;
};

// The range, marked on the deck listing `list`, by the clip its in point lies in; none when
// it lies in no clip or a timecode cannot be read.
std::optional<ClipRange> clip_range_of(const TimelineRange& range, const std::vector<ClipEntry>& list, FrameRate rate);
// Where the range lies on the timeline of the deck listing `list`; none when it lacks the clip.
std::optional<TimelineRange> timeline_range_of(const ClipRange& range, const std::vector<ClipEntry>& list,
                                               FrameRate rate);
// A point of a range as a timecode into its clip ("00:00:05:00"), and back.
std::string into_clip_text(std::int64_t frames, FrameRate rate);
std::optional<std::int64_t> into_clip_frames(const std::string& text, FrameRate rate);

struct MovedRange {
    std::string clip; // the clip the in point lies in
    std::optional<TimelineRange> range; // none when the other deck lacks that clip
};

// The range, marked on the deck listing `from`, put onto the deck listing `to`; none when
// the in point lies in no clip of `from` or a timecode cannot be read.
std::optional<MovedRange> move_range(const TimelineRange& range, const std::vector<ClipEntry>& from,
                                     const std::vector<ClipEntry>& to, FrameRate rate);

// The timecode on the deck listing `list` that lies `seconds` into the clip called name;
// none when the deck lacks it. A deck joining another's play, or put back in step with it,
// seeks there.
std::optional<std::string> timecode_into(const std::vector<ClipEntry>& list, const std::string& name, double seconds,
                                         FrameRate rate);
