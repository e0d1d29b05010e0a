#pragma once

#include <optional>
#include <string_view>

// What a deck's transport is doing. The deck's own words name them ("play", "stopped"), and
// the feed uses the same words.
enum class TransportStatus { stopped, play, preview, record, shuttle, forward, rewind, jog };

std::string_view status_name(TransportStatus status);
// The status a word names, in any case and with blanks around it; nothing for a word no deck
// uses.
std::optional<TransportStatus> transport_status_of(std::string_view word);
// A play, a wind, a record: the deck's timeline moves.
bool transport_moves(TransportStatus status);
