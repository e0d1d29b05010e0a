#pragma once

#include "FuzzCheck.h"

#include "protocol/ReplyFramer.h"

#include <vector>

// The messages a ReplyFramer makes of the input read by read, after checking what holds for
// any input: fed whole, it gives the same messages and the same unfinished block; each message
// is valid UTF-8 and opens with its code; a message is one line or, when complete, ends with a
// blank line; and for input that was valid UTF-8, a first line ending in ':' opens a block
// that ends at its first blank line, and any other opens a one-line message.
std::vector<DeckMessage> framed_messages(const ChunkedInput& input);

// Whether the message is a single line (ended by its only line feed).
bool is_one_line(const DeckMessage& message);
