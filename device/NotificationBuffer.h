#pragma once

#include "ReplyParsing.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text the deck sent outside a query, cut into blank-line separated blocks.
// Not thread-safe: the deck client guards it with its connection lock.
class NotificationBuffer {
public:
    static constexpr size_t MAX_SIZE = 16 * 1024 * 1024;

    // Returns false when the text would make the buffer exceed MAX_SIZE: the buffer is then
    // emptied instead, since a deck that never ends a block must not exhaust memory.
    bool append(std::string_view text);
    // Removes and returns each complete block. The separator is CR LF CR LF when the
    // buffer holds one anywhere, else LF LF.
    std::vector<std::string> take_blocks();
    const std::string& text() const { return _text; }
    void clear()
    {
        _text.clear();
        _scanned = 0;
    }

private:
    std::string _text;
    // How much of _text is known to hold no separator: what take_blocks left behind. A
    // deck that sends endless text without a blank line is then searched once, not on
    // every read.
    size_t _scanned = 0;
};

// Where the first blank line of text ends (just past it), or npos when none is complete.
size_t end_of_first_block(std::string_view text);

// Splits a chunk received while a query waited for its reply: complete 508 blocks at its
// front belong to the notification buffer, the rest is the reply. A 508 block at the front
// whose end has not arrived yet is kept apart: the rest of it comes with the next read,
// ahead of the reply. notifications + unfinished + reply is the chunk.
struct ChunkSplit {
    std::string notifications;
    std::string unfinished;
    std::string reply;
};
ChunkSplit split_leading_notifications(std::string_view chunk);

// The fields of a transport notification, or nothing when the block is not one.
// One-line answers to earlier commands ("200 ok") in front of the 508 line are passed over.
std::optional<ReplyFields> parse_notification(std::string_view block);
