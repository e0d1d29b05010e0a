#pragma once

#include <string>
#include <string_view>

// Pieces of the API's hand-written JSON. Outside text (deck and clip names, models) goes
// through json_string, so no name can break out of its string.

// A JSON string, ASCII only: other characters as \u escapes, invalid UTF-8 as U+FFFD.
std::string json_string(std::string_view text);

inline const char* json_bool(bool value)
{
    return value ? "true" : "false";
}
