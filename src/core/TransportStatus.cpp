/*
 * Translates between transport states and the words for them through one table indexed by the
 * enum's value, so both directions agree.
 */
#include "core/TransportStatus.h"

#include <array>
#include <cctype>

namespace {

// In the order of TransportStatus, and in lower case because same_word folds only the outside
// word.
constexpr std::array<std::string_view, 8> NAMES{"stopped", "play",    "preview", "record",
                                                "shuttle", "forward", "rewind",  "jog"};

// Expects b in lower case already.
bool same_word(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i])
            return false;
    return true;
}

} // namespace

std::string_view status_name(TransportStatus status)
{
    return NAMES[static_cast<size_t>(status)];
}

// " Play " is trimmed to "Play" and matches index 1, play; a blank word matches no entry.
std::optional<TransportStatus> transport_status_of(std::string_view word)
{
    while (!word.empty() && std::isspace(static_cast<unsigned char>(word.front())))
        word.remove_prefix(1);
    while (!word.empty() && std::isspace(static_cast<unsigned char>(word.back())))
        word.remove_suffix(1);
    for (size_t i = 0; i < NAMES.size(); ++i)
        if (same_word(word, NAMES[i]))
            return static_cast<TransportStatus>(i);
    return std::nullopt;
}

// Preview counts as standing still, like stopped.
bool transport_moves(TransportStatus status)
{
    return status != TransportStatus::stopped && status != TransportStatus::preview;
}
