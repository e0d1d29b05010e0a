#pragma once

#include "protocol/ReplyParsing.h"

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
