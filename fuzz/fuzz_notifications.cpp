// Text the deck sends between and around replies: cut into messages read by read, each
// asynchronous one then read as a transport notification.
#include "FramerCheck.h"
#include "FuzzCheck.h"

#include "protocol/ReplyParsing.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ChunkedInput input = cut_input(data, size);
    const bool valid_input = is_valid_utf8(input.text);

    for (const DeckMessage& message : framed_messages(input)) {
        const auto fields = parse_notification(message.text);
        if (fields) {
            for (const auto& [name, value] : *fields) {
                FUZZ_CHECK(name.find(':') == std::string::npos);
                FUZZ_CHECK(name == to_lower(name));
                FUZZ_CHECK(trim(name) == name && trim(value) == value);
            }
        }
        // A 508 block is a transport notification, and no other code is. (A one-line 508 may
        // read as one with no fields: "508: x" is no answer to a command either.) A bare CR
        // splits a line for the notification reader but not for the framer, and dropped bytes
        // can make a one-line message look like a block: neither says anything here.
        const std::string_view first_line = trim(std::string_view(message.text).substr(0, message.text.find('\n')));
        if (valid_input && first_line.find('\r') == std::string_view::npos) {
            if (message.code != 508)
                FUZZ_CHECK(!fields.has_value());
            else if (!is_one_line(message))
                FUZZ_CHECK(fields.has_value());
        }
    }
    return 0;
}
