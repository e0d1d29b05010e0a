/*
 * Filters parsed replies in place: the two predicates judge a text, and the two drop functions
 * remove what fails and return a description of each removal. Absent or empty values are not
 * reported.
 */
#include "protocol/AbsurdValues.h"

#include "core/LogQuote.h"

#include <charconv>

bool is_meaningful_speed(std::string_view text)
{
    text = trim(text);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text, so "100x" fails although 100 was read; 1600 passes and
    // 1601 does not.
    return !text.empty() && ec == std::errc() && end == text.data() + text.size() && value >= -MAX_DECK_SPEED
        && value <= MAX_DECK_SPEED;
}

bool is_meaningful_timecode(std::string_view text)
{
    text = trim(text);
    if (!is_clip_timecode(text))
        return false;
    // Reads two digits at a fixed offset, so it may run only after is_clip_timecode has accepted
    // the shape.
    const auto field = [&](size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
    return field(0) < 24 && field(3) < 60 && field(6) < 60 && field(9) < 60;
}

std::vector<std::string> drop_absurd_transport(ReplyFields& fields)
{
    std::vector<std::string> dropped;
    const auto check = [&](const char* name, bool (*meaningful)(std::string_view)) {
        const auto it = fields.find(name);
        if (it == fields.end() || meaningful(it->second))
            return;
        // The log text is built before the erase, which invalidates the iterator it reads from.
        dropped.push_back(std::string(name) + " " + log_quote(it->second));
        fields.erase(it);
    };
    check("speed", is_meaningful_speed);
    check("display timecode", is_meaningful_timecode);
    check("timecode", is_meaningful_timecode);
    return dropped;
}

std::vector<std::string> drop_absurd_clip_times(std::vector<ClipEntry>& clips)
{
    std::vector<std::string> dropped;
    for (ClipEntry& clip : clips) {
        // An empty time already means unknown, so it is left alone rather than logged as dropped.
        if (!clip.duration.empty() && !is_meaningful_timecode(clip.duration)) {
            dropped.push_back("length of " + log_quote(clip.name) + " " + log_quote(clip.duration));
            clip.duration.clear();
        }
        if (!clip.start.empty() && !is_meaningful_timecode(clip.start)) {
            dropped.push_back("start of " + log_quote(clip.name) + " " + log_quote(clip.start));
            clip.start.clear();
        }
    }
    return dropped;
}
