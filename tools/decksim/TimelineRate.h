#pragma once

#include "core/Timecode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace decksim {

// The rate the deck's timeline counts at, which follows its video format: every timecode
// it reads or writes is at this rate, and playback at normal speed covers real_fps frames
// a second.
struct TimelineRate {
    int fps = Timecode::DEFAULT_FPS;
    bool drop_frame = false;
    double real_fps = Timecode::DEFAULT_FPS; // 30000/1001 at 29.97

    // Throws std::invalid_argument for a format that names no rate a deck runs at.
    static TimelineRate of(std::string_view video_format);

    Timecode at(std::int64_t frames) const { return Timecode(frames, fps, drop_frame); }
    std::string text(std::int64_t frames) const { return at(frames).to_string(); }
    // The fields as this deck counts them, whichever of ":" or ";" stands before the frames
    // on a drop-frame deck; ";" is refused elsewhere.
    std::optional<Timecode> parse(std::string_view text) const;
};

} // namespace decksim
