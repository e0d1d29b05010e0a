#pragma once

#include "ui/deck/TimelineRange.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The in/out range the operator cued, kept by its clip, and the range the deck holds as this
// program set it. The deck plays a range wherever its clip lies: before another clip goes on
// air the deck's range is cleared, and the range's own clip gets it where the clip lies now.
// Without Qt.
class CuedRange {
public:
    // The operator cued in..out on the deck listing list; the deck is told the same.
    void cue(const TimelineRange& range, const std::vector<ClipEntry>& list, FrameRate rate);
    void clear();
    // Puts back a range kept over a restart, on_deck when the deck may still hold it.
    void restore(const ClipRange& range, bool on_deck, const std::vector<ClipEntry>& list, FrameRate rate);

    // The range by its clip; none when none was cued or its in point lay in no clip.
    const std::optional<ClipRange>& range() const { return _range; }
    // Where the range lies on the timeline of the deck listing list now.
    std::optional<TimelineRange> placed(const std::vector<ClipEntry>& list, FrameRate rate) const;

    // What the deck must be told before the clip called name is cued for a play: the range
    // to set, or none to clear it; nothing when the deck holds what it should already.
    std::optional<std::optional<TimelineRange>> before_play(const std::string& name,
                                                            const std::vector<ClipEntry>& list, FrameRate rate);
    // Frames into the clip called name where its play ends at the OUT mark; none when it
    // plays to its end.
    std::optional<std::int64_t> ends_at(const std::string& name) const;

private:
    std::optional<ClipRange> _range;
    std::optional<TimelineRange> _on_deck;
};
