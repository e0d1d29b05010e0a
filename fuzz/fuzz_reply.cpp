// Deck replies as the reader gets them: cut into messages read by read, then each message
// through the reply parsers the panel relies on.
#include "FramerCheck.h"
#include "FuzzCheck.h"

#include "protocol/ReplyParsing.h"

#include <string>

namespace {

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

    // The whole text as one reply, invalid bytes and all.
    check_reply(input.text);

    for (const DeckMessage& message : framed_messages(input)) {
        check_reply(message.text);
        // Already valid UTF-8: the parsers see exactly the message.
        FUZZ_CHECK(utf8_sanitize(message.text) == message.text);
    }
    return 0;
}
