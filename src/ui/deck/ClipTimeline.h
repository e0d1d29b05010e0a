#pragma once

#include "protocol/ReplyParsing.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Where a deck's clips lie on its timeline, at the deck's frame rate: each clip's start and
// length, and the timecode a given time into one. The deck lists a clip's start; older decks
// list none, and there the clips before it, end to end, tell. Without Qt.
class ClipTimeline {
public:
    struct Place {
        std::int64_t start = 0; // frames from the timeline's start
        std::int64_t length = 0; // frames; 0 when the deck did not say
    };

    ClipTimeline(const std::vector<ClipEntry>& list, FrameRate rate);

    // Frames a second of real time: 29.97 for a drop-frame 30.
    static double real_fps(FrameRate rate);

    FrameRate rate() const { return _rate; }
    // One place per listed clip, in the list's order.
    const std::vector<Place>& places() const { return _places; }
    // The clip called name as it lies; none when not listed.
    std::optional<Place> place_of(const std::string& name) const;
    // Seconds from the timeline's start to where clip begins: its own start where the deck
    // lists one, else where the list puts it; none when neither tells.
    std::optional<double> start_seconds(const ClipEntry& clip) const;
    // A length in frames, and a point given in frames, as seconds of real time.
    double seconds(std::int64_t frames) const;
    // The timecode `seconds` into the clip called name, held inside the clip; none when the
    // deck lacks it.
    std::optional<std::string> timecode_into(const std::string& name, double seconds) const;
    // A timecode at the deck's rate as frames; none when it cannot be read.
    std::optional<std::int64_t> frames_of(const std::string& timecode) const;
    // Frames from the timeline's start as a timecode at the deck's rate.
    std::string timecode_at(std::int64_t frames) const;

private:
    const std::vector<ClipEntry>& _list;
    FrameRate _rate;
    std::vector<Place> _places;
};
