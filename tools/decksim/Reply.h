#pragma once

#include "Transport.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace decksim {

// "name: value" lines of a block, in the order they go out.
using Fields = std::vector<std::pair<std::string, std::string>>;

// One answer as it goes on the wire, every line ending in CR LF.
struct Reply {
    std::string text;
    bool multi_line = false; // the faults that spoil "query replies" only hit these
    bool close_after = false;

    static Reply line(std::string_view line);
    static Reply ok() { return line("200 ok"); }
    static Reply block(std::string_view head, const Fields& fields);
};

// "{head}:", one line per field, then the blank line that ends a block.
std::string block_text(std::string_view head, const Fields& fields);

const char* bool_text(bool b);

// The fields a transport notification compares: status, speed, slot id, clip id, single clip, loop.
Fields transport_fields(const TransportView& view);

} // namespace decksim
