/*
 * Builds a slot description from parsed reply fields, copying the plain texts and settling free
 * space from whichever of three field names the deck used; missing texts stay empty.
 */
#include "protocol/SlotInfo.h"

#include <algorithm>
#include <string_view>

namespace {

// Digits only, and few enough to fit: anything else is no count of seconds.
std::optional<std::int64_t> seconds_of(std::string_view value)
{
    // Twelve digits stay far below the 64-bit limit, so std::stoll cannot overflow; a sign or a
    // space also means no count.
    if (value.empty() || value.size() > 12 || !std::all_of(value.begin(), value.end(), [](char c) {
            return c >= '0' && c <= '9';
        }))
        return std::nullopt;
    return std::stoll(std::string(value));
}

std::string field(const ReplyFields& fields, const char* name)
{
    const auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
}

FreeSpace free_space_of(const ReplyFields& fields)
{
    for (const char* name : {"free recording time", "free"}) {
        // An empty value falls through to the next name, but the first filled one decides: "12 GB"
        // is kept as text and ends the search.
        if (const auto it = fields.find(name); it != fields.end() && !it->second.empty()) {
            if (auto seconds = seconds_of(it->second))
                return {seconds, {}};
            return {std::nullopt, it->second};
        }
    }
    // Text here is dropped, which leaves the free space unknown.
    if (const auto it = fields.find("recording time"); it != fields.end())
        return {seconds_of(it->second), {}};
    return {};
}

} // namespace

SlotInfo slot_info_of(const ReplyFields& fields)
{
    SlotInfo info;
    info.slot_id = field(fields, "slot id");
    info.status = field(fields, "status");
    info.volume_name = field(fields, "volume name");
    info.video_format = field(fields, "video format");
    info.free = free_space_of(fields);
    return info;
}
