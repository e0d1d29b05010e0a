#pragma once

#include "core/Utf8Text.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Field name (trimmed, lower case) → value (trimmed, case kept); a later line wins.
using ReplyFields = std::map<std::string, std::string>;

// One clip as the deck lists it. Ids need not be unique; the list keeps the deck's order.
struct ClipEntry {
    int id = 0;
    std::string name;
    std::string duration; // "HH:MM:SS:FF", or empty
    // Where the clip begins on the deck's timeline ("HH:MM:SS:FF"), or empty when the deck
    // does not say: the deck's display timecode minus this is the time into the clip.
    std::string start = {};

    bool operator==(const ClipEntry&) const = default;
};

std::string_view trim(std::string_view text);
std::string to_lower(std::string_view text);
// Splits at LF, CR or CR LF; a break at the very end opens no further line.
std::vector<std::string_view> split_lines(std::string_view text);
// Decodes bytes from the deck as UTF-8, dropping every byte that is not part of a valid
// sequence.
inline std::string utf8_sanitize(std::string_view bytes)
{
    return to_valid_utf8(bytes, InvalidUtf8::drop);
}

// Every line holding a colon gives one field; lines without one are skipped.
ReplyFields parse_reply_fields(std::string_view text);

// "HH:MM:SS:FF" as the clip list writes it, or "HH:MM:SS;FF" counted drop-frame.
bool is_clip_timecode(std::string_view text);
// A clip line is "{digits}: {rest}" with a non-empty rest. Decks since protocol 1.1 write
// "{name} {start} {duration}", older ones "{name} {duration}".
std::optional<ClipEntry> parse_clip_line(std::string_view line);
std::vector<ClipEntry> parse_clip_list(std::string_view reply);
// "[(id, 'name', 'duration'), ...]" as the trace record writes it.
std::string format_clip_list(const std::vector<ClipEntry>& clips);

// The fields of a transport notification (a 508 block), or nothing when the block is not
// one. One-line answers ("200 ok") in front of the 508 line are passed over.
std::optional<ReplyFields> parse_notification(std::string_view block);
// The fields of a slot notification (a 502 block: a slot's status or media changed), or
// nothing when the block is not one.
std::optional<ReplyFields> parse_slot_notification(std::string_view block);

// The display timecode of an asynchronous "display timecode:" block, or nothing when the
// block is not one. Decks differ in the block's code, so it is known by its name.
std::optional<std::string> parse_display_timecode_notification(std::string_view block);

// The timecode rate of a video format as decks name it ("1080p25", "1080i5994", "2160p60"):
// frames counted per second, and whether they are counted drop-frame (29.97 and 59.94).
// Nothing for a name that holds no rate.
struct FrameRate {
    int fps = 25;
    bool drop_frame = false;
    bool operator==(const FrameRate&) const = default;
};
std::optional<FrameRate> frame_rate_of(std::string_view video_format);

// What the program reads of a deck's device information.
struct DeviceInfo {
    std::string model; // empty when the deck does not say
    int slot_count = 2; // older decks leave it out
};
// Raises std::invalid_argument when "slot count" is there but not a number.
DeviceInfo read_device_info(const ReplyFields& fields);

// The value of the first line naming "display timecode:" (in any case), as a transport
// info reply carries it; nothing when no line does, or when it is no time a deck can mean.
std::optional<std::string> display_timecode_of(std::string_view reply);
