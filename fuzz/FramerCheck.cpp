/*
 * Runs one input through two framers, first piece by piece and then whole, and aborts as soon as
 * their messages or leftover text differ. The messages of the piecewise run are then judged one at
 * a time against the input they came from. They are returned only after that, so a fuzz target
 * parses messages that passed here.
 */
#include "FramerCheck.h"

#include "protocol/ReplyParsing.h"

#include <string_view>

namespace {

bool same(const DeckMessage& a, const DeckMessage& b)
{
    return a.code == b.code && a.text == b.text && a.complete == b.complete;
}

void check_message(const DeckMessage& m, std::string_view input)
{
    FUZZ_CHECK(is_valid_utf8(m.text));
    FUZZ_CHECK(m.code >= 0 && m.code <= 999);
    FUZZ_CHECK(message_code(m.text) == m.code);
    // Only a block past MAX_MESSAGE is cut, and no input here is that long.
    if (input.size() <= ReplyFramer::MAX_MESSAGE)
        FUZZ_CHECK(m.complete);
    FUZZ_CHECK(!m.text.empty() && m.text.back() == '\n');

    const std::string_view text = m.text;
    const bool one_line = is_one_line(m);
    if (!one_line && m.complete) {
        // Searching back from size - 2 steps over the closing line feed, so last is where the
        // final line starts. For "a:\nb\n\n", 6 characters, the search finds index 4 and last is
        // 5, leaving "\n".
        const size_t last = text.rfind('\n', text.size() - 2) + 1;
        FUZZ_CHECK(trim(text.substr(last)).empty());
    }
    if (!is_valid_utf8(input))
        return; // bytes dropped from a line can make it look blank or end in ':'
    const size_t first_end = text.find('\n');
    FUZZ_CHECK(trim(text.substr(0, first_end)).ends_with(':') == !one_line);
    if (!one_line) {
        // The block ends at its first blank line: none before the last.
        size_t at = first_end + 1;
        while (at < text.size()) {
            const size_t end = text.find('\n', at);
            // The closing blank line has end + 1 equal to the size and is exempt. find cannot fail
            // here, as the text was checked to end in a line feed.
            if (end + 1 < text.size())
                FUZZ_CHECK(!trim(text.substr(at, end - at)).empty());
            at = end + 1;
        }
    }
}

} // namespace

bool is_one_line(const DeckMessage& message)
{
    // Without the empty test, empty text would pass: find gives npos, which size() - 1 also wraps
    // to.
    return !message.text.empty() && message.text.find('\n') == message.text.size() - 1;
}

std::vector<DeckMessage> framed_messages(const ChunkedInput& input)
{
    ReplyFramer read_by_read;
    std::vector<DeckMessage> messages;
    for (std::string_view chunk : input.chunks) {
        for (DeckMessage& m : read_by_read.feed(chunk))
            messages.push_back(std::move(m));
    }

    ReplyFramer at_once;
    const std::vector<DeckMessage> whole = at_once.feed(input.text);
    // Equal counts must be settled before the loop, which indexes messages by whole's positions.
    FUZZ_CHECK(whole.size() == messages.size());
    for (size_t i = 0; i < whole.size(); ++i)
        FUZZ_CHECK(same(whole[i], messages[i]));
    FUZZ_CHECK(at_once.partial() == read_by_read.partial());
    FUZZ_CHECK(at_once.partial_code() == read_by_read.partial_code());
    const std::string partial = read_by_read.partial();
    FUZZ_CHECK(is_valid_utf8(partial));
    if (partial.empty())
        FUZZ_CHECK(read_by_read.partial_code() == 0);
    else
        FUZZ_CHECK(message_code(partial) == read_by_read.partial_code());

    for (const DeckMessage& m : messages)
        check_message(m, input.text);
    return messages;
}
