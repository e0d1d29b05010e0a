// Text the deck sends between queries: cut into blocks as it arrives in pieces, each block
// then parsed as a transport notification.
#include "FuzzCheck.h"

#include "protocol/NotificationBuffer.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ChunkedInput input = cut_input(data, size);

    // As the listener does it: append what was read, then take what is complete.
    NotificationBuffer buffer;
    std::string taken; // the blocks with their separators, in order
    std::vector<std::string> all_blocks;
    for (std::string_view chunk : input.chunks) {
        FUZZ_CHECK(buffer.append(chunk));
        const std::string before = buffer.text();
        size_t at = 0;
        for (const std::string& block : buffer.take_blocks()) {
            // Each block is the front of what was buffered, ended by one separator.
            FUZZ_CHECK(before.compare(at, block.size(), block) == 0);
            at += block.size();
            const std::string_view after = std::string_view(before).substr(at);
            const size_t sep = after.starts_with("\r\n\r\n") ? 4 : after.starts_with("\n\n") ? 2 : 0;
            FUZZ_CHECK(sep != 0);
            at += sep;

            all_blocks.push_back(block);
            if (auto fields = parse_notification(block)) {
                for (const auto& [name, value] : *fields) {
                    FUZZ_CHECK(name.find(':') == std::string::npos);
                    FUZZ_CHECK(name == to_lower(name));
                    FUZZ_CHECK(trim(name) == name && trim(value) == value);
                }
            }
        }
        // What stays is exactly what was not taken.
        FUZZ_CHECK(buffer.text() == std::string_view(before).substr(at));
        taken.append(before, 0, at);
    }
    FUZZ_CHECK(taken + buffer.text() == input.text);

    // A later read finds nothing more in what is left.
    FUZZ_CHECK(buffer.take_blocks().empty());

    // With one kind of separator only, how the text was cut into reads cannot change the blocks.
    const bool crlf = input.text.find("\r\n\r\n") != std::string_view::npos;
    const bool lf = input.text.find("\n\n") != std::string_view::npos;
    if (!(crlf && lf)) {
        NotificationBuffer whole;
        FUZZ_CHECK(whole.append(input.text));
        FUZZ_CHECK(whole.take_blocks() == all_blocks);
        FUZZ_CHECK(whole.text() == buffer.text());
    }

    // Where a query would cut the same text.
    const size_t end = end_of_first_block(input.text);
    FUZZ_CHECK(end == std::string_view::npos || end <= input.text.size());
    return 0;
}
