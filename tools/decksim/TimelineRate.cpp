/*
 * Turns a video format name into the counting rate and real speed of a timeline, and reads
 * timecodes written for that timeline.
 */
#include "TimelineRate.h"

#include "protocol/ReplyParsing.h"

#include <stdexcept>
#include <string>

namespace decksim {

TimelineRate TimelineRate::of(std::string_view video_format)
{
    const auto rate = frame_rate_of(video_format);
    if (!rate)
        throw std::invalid_argument("unknown video format: " + std::string(video_format));
    TimelineRate r;
    r.fps = rate->fps;
    r.drop_frame = rate->drop_frame;
    // 23.98 counts 24 without dropping numbers but runs as slow as 29.97 and 59.94 do.
    const bool pulled_down = rate->drop_frame || video_format.find("2398") != std::string_view::npos
        || video_format.find("2397") != std::string_view::npos;
    // 59.94 counts 60 but runs 60 * 1000 / 1001 frames a second.
    r.real_fps = pulled_down ? r.fps * 1000.0 / 1001.0 : r.fps;
    return r;
}

std::optional<Timecode> TimelineRate::parse(std::string_view text) const
{
    constexpr std::size_t kSeparator = 8; // "HH:MM:SS?FF"
    // The size test comes first so that text[8] exists.
    if (text.size() <= kSeparator || (!drop_frame && text[kSeparator] == ';'))
        return std::nullopt;
    std::string fields(text);
    // Both separators become ';', so 01:00:00:10 reads as 01:00:00;10.
    if (drop_frame)
        fields[kSeparator] = ';';
    return Timecode::parse(fields, fps);
}

} // namespace decksim
