#include "api/JsonText.h"

#include <nlohmann/json.hpp>

#include <algorithm>

std::string json_string(std::string_view text)
{
    // Names like "Deck 1" and most clip names need no escaping; the library is the slow path.
    const bool plain
        = std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
    if (plain) {
        std::string out;
        out.reserve(text.size() + 2);
        out += '"';
        out += text;
        out += '"';
        return out;
    }
    return nlohmann::json(std::string(text)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}
