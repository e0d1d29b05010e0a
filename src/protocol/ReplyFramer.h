#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One message from the deck: a one-line answer ("200 ok", "107 timeline empty"), or a
// block whose first line ends in ":" and which ends with a blank line (a query's reply,
// or an asynchronous 5xx notification).
struct DeckMessage {
    int code = 0; // the three digits that open the first line
    std::string text; // as received, made valid UTF-8, line breaks and closing blank line kept
    bool complete = true; // false: cut at ReplyFramer::MAX_MESSAGE before its end (a cut
        // notification keeps only its first line)

    bool is_async() const { return code >= 500 && code < 600; }
};

// Cuts what the deck sends into messages, read by read. Lines outside a message that do not
// open with a code (the rest of a greeting, noise) are passed over. Not thread-safe: one
// reader feeds it.
class ReplyFramer {
public:
    static constexpr size_t MAX_MESSAGE = 16 * 1024 * 1024;

    explicit ReplyFramer(size_t max_message = MAX_MESSAGE) : _max(max_message) { }

    // Appends received bytes; returns each message they complete, in order. A block that
    // grows past the limit (MAX_MESSAGE) is returned cut, and the rest of it, up to its blank line,
    // is passed over: a deck that never ends a block cannot exhaust memory.
    std::vector<DeckMessage> feed(std::string_view bytes);

    // The block begun and not yet ended (valid UTF-8), or empty; and its code.
    std::string partial() const;
    int partial_code() const { return _in_block ? _code : 0; }

private:
    void _take_line(std::string_view raw, std::vector<DeckMessage>& out);
    void _cut(std::vector<DeckMessage>& out);

    size_t _max;
    std::string _line; // an unfinished line
    std::string _block; // the block in progress
    int _code = 0;
    bool _in_block = false;
    bool _skip_block = false; // after a cut: until the blank line
    bool _skip_line = false; // after a cut inside one endless line: until its end
};

// The code that opens a line: three digits followed by a space, a colon or nothing; -1 when
// the line opens otherwise.
int message_code(std::string_view line);
