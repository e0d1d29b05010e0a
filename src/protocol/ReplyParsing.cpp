/*
 * Reads the text of deck replies and notifications into fields, clips, frame rates, device
 * information and timecodes. split_lines and trim do the groundwork: the readers take a text line
 * by line and split each line at its first colon. Field names are lower-cased, so lookups
 * elsewhere must use lower-case names. Text that does not fit is skipped or gives an empty
 * optional; the exception is a malformed slot count, which throws. The functions keep no state
 * between calls.
 */
#include "protocol/ReplyParsing.h"

#include "protocol/AbsurdValues.h"

#include "core/LogQuote.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <cctype>

std::string_view trim(std::string_view text)
{
    // std::isspace is undefined for negative values other than EOF, so the bytes of non-ASCII text
    // must arrive as unsigned char.
    auto is_space = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && is_space(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && is_space(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

std::string to_lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\n' || c == '\r') {
            lines.push_back(text.substr(start, i - start));
            // CR LF is one break; stepping over the CR alone would add an empty line for the LF.
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    // Text after the last break is still a line, while a break at the very end leaves start at the
    // size and adds nothing.
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

ReplyFields parse_reply_fields(std::string_view text)
{
    ReplyFields fields;
    for (auto raw : split_lines(text)) {
        auto line = trim(raw);
        // The first colon separates, so "display timecode: 01:00:00:00" keeps its whole value. A
        // heading such as "208 transport info:" also becomes a field, with an empty value.
        auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        fields[to_lower(trim(line.substr(0, colon)))] = std::string(trim(line.substr(colon + 1)));
    }
    return fields;
}

bool is_clip_timecode(std::string_view text)
{
    // A drop-frame count writes ";" before the frames.
    if (text.size() != 11 || text[2] != ':' || text[5] != ':' || (text[8] != ':' && text[8] != ';'))
        return false;
    // Only the shape is checked: "99:99:99:99" passes, since no part is compared with a range.
    for (size_t i : {0, 1, 3, 4, 6, 7, 9, 10}) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}

namespace {

// Splits at the last space: head and tail, or nothing when there is no space.
bool split_last_space(std::string_view text, std::string_view& head, std::string_view& tail)
{
    auto pos = text.rfind(' ');
    if (pos == std::string_view::npos)
        return false;
    head = text.substr(0, pos);
    tail = text.substr(pos + 1);
    return true;
}

} // namespace

std::optional<ClipEntry> parse_clip_line(std::string_view raw)
{
    auto line = trim(raw);
    auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    auto id_text = trim(line.substr(0, colon));
    // Nine digits reach at most 999999999, which fits a 32-bit int, so the std::stoi below cannot
    // throw. The digit test also turns away headings and lines such as "clip count: 3".
    if (id_text.empty() || id_text.size() > 9
        || !std::all_of(id_text.begin(), id_text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    auto rest = trim(line.substr(colon + 1));
    if (rest.empty())
        return std::nullopt;

    ClipEntry clip;
    clip.id = std::stoi(std::string(id_text));
    std::string_view head, tail;
    // Reading from the right lets names hold spaces: "1: My clip 01:00:00:00 00:00:10:00" gives
    // the duration 00:00:10:00, then the start 01:00:00:00, then the name "My clip". When nothing
    // would be left for the name, as in "1: 01:00:00:00 00:00:10:00", the first timecode stays the
    // name and start is empty.
    if (split_last_space(rest, head, tail) && is_clip_timecode(tail)) {
        clip.duration = std::string(tail);
        clip.name = std::string(trim(head));
        // "{name} {start} {duration}": the name ends before the start timecode.
        std::string_view name_head, start_tc;
        if (split_last_space(head, name_head, start_tc) && is_clip_timecode(start_tc) && !trim(name_head).empty()) {
            clip.name = std::string(trim(name_head));
            clip.start = std::string(start_tc);
        }
    } else {
        clip.name = std::string(rest);
    }
    if (clip.name.empty())
        return std::nullopt;
    return clip;
}

std::vector<ClipEntry> parse_clip_list(std::string_view reply)
{
    std::vector<ClipEntry> clips;
    for (auto line : split_lines(reply)) {
        // Lines that are no clip are passed over, so a whole reply can be given, heading included.
        if (auto clip = parse_clip_line(line))
            clips.push_back(std::move(*clip));
    }
    return clips;
}

// The start timecode is not written; an empty list gives "[]".
std::string format_clip_list(const std::vector<ClipEntry>& clips)
{
    std::string out = "[";
    for (size_t i = 0; i < clips.size(); ++i) {
        if (i)
            out += ", ";
        out += '(';
        out += std::to_string(clips[i].id);
        out += ", ";
        out += log_quote(clips[i].name);
        out += ", ";
        out += log_quote(clips[i].duration);
        out += ')';
    }
    out += ']';
    return out;
}

namespace {

// A command's one-line answer: three digits opening the line, no trailing colon.
bool is_one_line_answer(std::string_view line)
{
    if (line.size() < 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return false;
    }
    if (line.size() > 3 && line[3] != ' ')
        return false;
    // A closing colon marks the heading of a block, which must not be passed over as an answer.
    return line.back() != ':';
}

// The fields of an asynchronous block with the given code.
std::optional<ReplyFields> parse_async_block(std::string_view block, std::string_view code)
{
    auto lines = split_lines(trim(block));
    size_t first = 0;
    // For "200 ok" followed by "508 transport info:" this stops at index 1. A blank line stops it
    // as well, and the block is then refused.
    while (first < lines.size() && is_one_line_answer(trim(lines[first])))
        ++first;
    if (first >= lines.size() || trim(lines[first]).substr(0, 3) != code)
        return std::nullopt;

    ReplyFields fields;
    // Fields begin after the heading, so unlike in parse_reply_fields the heading does not become
    // one itself.
    for (size_t i = first + 1; i < lines.size(); ++i) {
        auto line = trim(lines[i]);
        auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        fields[to_lower(trim(line.substr(0, colon)))] = std::string(trim(line.substr(colon + 1)));
    }
    return fields;
}

} // namespace

std::optional<ReplyFields> parse_notification(std::string_view block)
{
    return parse_async_block(block, "508");
}

std::optional<ReplyFields> parse_slot_notification(std::string_view block)
{
    return parse_async_block(block, "502");
}

std::optional<std::string> parse_display_timecode_notification(std::string_view block)
{
    auto lines = split_lines(trim(block));
    size_t first = 0;
    while (first < lines.size() && is_one_line_answer(trim(lines[first])))
        ++first;
    if (first >= lines.size())
        return std::nullopt;
    // "5xx display timecode:": an asynchronous code, then the block's name.
    const std::string_view head = trim(lines[first]);
    // The length test comes first because the later ones index up to position 3 and take the name
    // from position 4.
    if (head.size() < 5 || head[0] != '5' || head[3] != ' ' || to_lower(trim(head.substr(4))) != "display timecode:")
        return std::nullopt;
    for (size_t i = first + 1; i < lines.size(); ++i) {
        const auto line = trim(lines[i]);
        const auto colon = line.find(':');
        // The value is returned as the deck wrote it, without the plausibility test that
        // display_timecode_of makes.
        if (colon != std::string_view::npos && to_lower(trim(line.substr(0, colon))) == "display timecode")
            return std::string(trim(line.substr(colon + 1)));
    }
    return std::nullopt;
}

std::optional<FrameRate> frame_rate_of(std::string_view video_format)
{
    // The rate follows the scan letter: "1080p2997", "1080i50", "2160p23.98", "625i50PAL".
    const auto lower = to_lower(trim(video_format));
    // A name with no scan letter, or one that starts with it, such as "pal", holds no rate.
    const auto scan = lower.find_first_of("pi");
    if (scan == std::string::npos || scan == 0)
        return std::nullopt;
    std::string digits;
    // Dots are skipped, so "23.98" and "2398" read alike; any other character ends the number, as
    // in "50pal".
    for (char c : lower.substr(scan + 1)) {
        if (c >= '0' && c <= '9')
            digits += c;
        else if (c != '.')
            break;
    }
    const bool interlaced = lower[scan] == 'i';
    // Fractional rates carry the whole number of frames their timecode counts: 2997 counts 30 with
    // drop-frame, 2398 counts 24 without.
    static const struct {
        const char* rate;
        FrameRate frames; // progressive; an interlaced format counts half its field rate
    } RATES[] = {
        {"2398", {24, false}}, {"2397", {24, false}}, {"24", {24, false}},  {"25", {25, false}}, {"2997", {30, true}},
        {"30", {30, false}},   {"50", {50, false}},   {"5994", {60, true}}, {"60", {60, false}},
    };
    for (const auto& r : RATES) {
        // The whole digit string must match, so "240" is not taken for 24, and an empty one
        // matches nothing.
        if (digits != r.rate)
            continue;
        FrameRate rate = r.frames;
        if (interlaced) {
            // "1080i5994" becomes 30 drop-frame and "1080i50" becomes 25. Rates below 50 are
            // refused for interlaced formats, so "1080i25" gives nothing rather than a halved 12.
            if (rate.fps % 2 != 0 || rate.fps < 50)
                return std::nullopt;
            rate.fps /= 2;
        }
        return rate;
    }
    return std::nullopt;
}

DeviceInfo read_device_info(const ReplyFields& fields)
{
    DeviceInfo info;
    if (auto it = fields.find("model"); it != fields.end())
        info.model = it->second;
    // A missing slot count keeps the default from DeviceInfo; only one that is present is checked.
    auto it = fields.find("slot count");
    if (it == fields.end())
        return info;
    std::string_view text = trim(it->second);
    // std::from_chars does not accept a leading plus sign, so it is removed first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must use up the whole text: "2 slots" throws, as do an empty value and one too
    // large for int.
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size())
        throw std::invalid_argument("invalid literal for int(): '" + it->second + "'");
    info.slot_count = value;
    return info;
}

std::optional<std::string> display_timecode_of(std::string_view reply)
{
    for (auto line : split_lines(reply)) {
        if (to_lower(line).find("display timecode:") == std::string::npos)
            continue;
        // A time no deck can mean (24:00:26:24) is no time at all.
        const std::string_view value = trim(line.substr(line.find(':') + 1));
        // The first line that names the timecode decides; when its value is refused, later lines
        // are not tried.
        if (!is_meaningful_timecode(value))
            return std::nullopt;
        return std::string(value);
    }
    return std::nullopt;
}
