/*
 * Builds the text of replies and blocks from bare strings, adding the CR LF endings that callers
 * leave out.
 */
#include "Reply.h"

namespace decksim {

Reply Reply::line(std::string_view line)
{
    return {std::string(line) + "\r\n", false, false};
}

Reply Reply::block(std::string_view head, const Fields& fields)
{
    return {block_text(head, fields), true, false};
}

std::string block_text(std::string_view head, const Fields& fields)
{
    std::string s = std::string(head) + ":\r\n";
    for (const auto& [name, value] : fields)
        s += name + ": " + value + "\r\n";
    // Without fields the result is still a complete block: "head:", then the blank line.
    s += "\r\n";
    return s;
}

const char* bool_text(bool b)
{
    return b ? "true" : "false";
}

Fields transport_fields(const TransportView& view)
{
    // Clip id 0 means no clip and goes out as "none"; clip 3 goes out as "3".
    return {
        {"status", to_string(view.status)},           {"speed", std::to_string(view.speed)},
        {"slot id", std::to_string(view.slot_id)},    {"clip id", view.clip_id ? std::to_string(view.clip_id) : "none"},
        {"single clip", bool_text(view.single_clip)}, {"loop", bool_text(view.loop)}};
}

} // namespace decksim
