// Deck replies as a query gathers them: chunks through the notification split and the
// completion rule, then the reply parsers the panel relies on.
#include "FuzzCheck.h"

#include "protocol/NotificationBuffer.h"
#include "protocol/ReplyParsing.h"

#include <string>

namespace {

// The deck client's completion rule (private to HyperDeck.cpp, repeated here): the reply
// ends with a blank line, or its last line is empty or only white space.
bool reply_complete(std::string_view gathered)
{
    if (gathered.ends_with("\r\n\r\n") || gathered.ends_with("\n\n"))
        return true;
    auto lines = split_lines(gathered);
    return !lines.empty() && trim(lines.back()).empty();
}

void check_reply(std::string_view bytes)
{
    const std::string text = utf8_sanitize(bytes);
    FUZZ_CHECK(is_valid_utf8(text));
    FUZZ_CHECK(text.size() <= bytes.size());
    FUZZ_CHECK(utf8_sanitize(text) == text);

    const auto lines = split_lines(text);
    for (auto line : lines)
        FUZZ_CHECK(line.find_first_of("\r\n") == std::string_view::npos);

    for (const auto& [name, value] : parse_reply_fields(text)) {
        FUZZ_CHECK(name.find(':') == std::string::npos);
        FUZZ_CHECK(name == to_lower(name));
        FUZZ_CHECK(trim(name) == name);
        FUZZ_CHECK(trim(value) == value);
    }

    const auto clips = parse_clip_list(text);
    FUZZ_CHECK(clips.size() <= lines.size());
    for (const ClipEntry& clip : clips) {
        FUZZ_CHECK(clip.id >= 0);
        FUZZ_CHECK(!clip.name.empty());
        FUZZ_CHECK(trim(clip.name) == clip.name);
        FUZZ_CHECK(clip.duration.empty() || is_clip_timecode(clip.duration));
    }
    const std::string listed = format_clip_list(clips);
    FUZZ_CHECK(listed.front() == '[' && listed.back() == ']');
    FUZZ_CHECK(is_valid_utf8(listed));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ChunkedInput input = cut_input(data, size);

    // The whole text as one reply.
    check_reply(input.text);

    // As HyperDeck::send gathers it, chunk by chunk.
    NotificationBuffer buffer;
    std::string gathered;
    std::string unfinished;
    for (std::string_view chunk : input.chunks) {
        if (gathered.empty()) {
            const std::string decoded = unfinished + utf8_sanitize(chunk);
            unfinished.clear();
            if (trim(decoded).substr(0, 3) == "508") {
                const ChunkSplit split = split_leading_notifications(decoded);
                // Nothing is lost or duplicated: the notifications come first, the reply after.
                FUZZ_CHECK(split.notifications + split.unfinished + split.reply == decoded);
                FUZZ_CHECK(split.unfinished.empty() || split.reply.empty());
                FUZZ_CHECK(split.reply.empty() || trim(split.reply).substr(0, 3) != "508");
                FUZZ_CHECK(buffer.append(split.notifications));
                unfinished = split.unfinished;
                gathered += split.reply;
            } else {
                gathered.append(chunk);
            }
        } else {
            gathered.append(chunk);
        }
        if (!gathered.empty() && reply_complete(gathered))
            break;
    }
    check_reply(gathered);
    FUZZ_CHECK(buffer.append(unfinished));
    for (const std::string& block : buffer.take_blocks()) {
        if (auto fields = parse_notification(block)) {
            for (const auto& [name, value] : *fields)
                FUZZ_CHECK(name.find(':') == std::string::npos && trim(value) == value);
        }
    }
    return 0;
}
