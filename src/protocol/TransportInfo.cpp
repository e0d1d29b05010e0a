/*
 * Turns parsed reply fields into a transport report and lays a newer report over an older one.
 * transport_info_of fills only what the reply named and could be read, and merge relies on this:
 * an empty optional means not said and never erases an earlier value. A caller can therefore merge
 * partial notifications into a full answer to keep a current picture.
 */
#include "protocol/TransportInfo.h"

#include <charconv>

namespace {

const std::string* field(const ReplyFields& fields, const char* name)
{
    const auto it = fields.find(name);
    return it == fields.end() ? nullptr : &it->second;
}

std::optional<int> whole_number(std::string_view text)
{
    text = trim(text);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing text refuses the value: "-200" gives -200, while "100%" and "+100" give nothing.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Three outcomes keep an unreadable flag apart from false, so that it does not overwrite a known
// value in merge.
std::optional<bool> flag(std::string_view text)
{
    const std::string word = to_lower(trim(text));
    if (word == "true")
        return true;
    if (word == "false")
        return false;
    return std::nullopt;
}

// For clip_id, T is itself an optional. Only the outer one is tested, so a report of "none"
// replaces an earlier clip 3, while a report without the field leaves it.
template <typename T> void take(std::optional<T>& mine, const std::optional<T>& newer)
{
    if (newer)
        mine = newer;
}

} // namespace

void TransportInfo::merge(const TransportInfo& newer)
{
    take(status, newer.status);
    take(speed, newer.speed);
    take(slot_id, newer.slot_id);
    take(clip_id, newer.clip_id);
    take(display_timecode, newer.display_timecode);
    take(video_format, newer.video_format);
    take(loop, newer.loop);
    take(single_clip, newer.single_clip);
}

TransportInfo transport_info_of(const ReplyFields& fields)
{
    TransportInfo info;
    if (const auto* status = field(fields, "status"))
        info.status = transport_status_of(*status);
    if (const auto* speed = field(fields, "speed"))
        info.speed = whole_number(*speed);
    // Some decks name the slot "active slot".
    if (const auto* slot = field(fields, "slot id"); slot || (slot = field(fields, "active slot")))
        info.slot_id = *slot;
    // Assigning the result fills the outer optional even when the number is missing, unlike speed
    // above, where an unreadable value leaves the field empty.
    if (const auto* clip = field(fields, "clip id")) {
        // "none", or anything that is no number, is the deck saying it has no clip.
        info.clip_id = whole_number(*clip);
    }
    if (const auto* timecode = field(fields, "display timecode"))
        info.display_timecode = *timecode;
    if (const auto* format = field(fields, "video format"))
        info.video_format = *format;
    if (const auto* loop = field(fields, "loop"))
        info.loop = flag(*loop);
    if (const auto* single = field(fields, "single clip"))
        info.single_clip = flag(*single);
    return info;
}
