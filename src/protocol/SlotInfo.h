#pragma once

#include "protocol/ReplyParsing.h"

#include <cstdint>
#include <optional>
#include <string>

// How much a slot's media has room for, as the deck says it: real decks give recording time
// in seconds; some give a figure of their own as text ("12 GB", "01:00:00:00").
struct FreeSpace {
    std::optional<std::int64_t> seconds;
    std::string text; // when the deck gave no seconds

    bool known() const { return seconds.has_value() || !text.empty(); }
    bool operator==(const FreeSpace&) const = default;
};

// A slot as the deck describes it in its "202 slot info" answer.
struct SlotInfo {
    std::string slot_id;
    std::string status; // "mounted", "empty", "error"
    std::string volume_name;
    std::string video_format; // "1080p25"; empty when not said
    FreeSpace free;

    bool operator==(const SlotInfo&) const = default;
};

// The fields a deck's slot info answer gave. Free space: "free recording time" first, then
// "free", then "recording time"; a value of digits only is seconds, any other text is kept
// as said, except under "recording time", which decks give in seconds only.
SlotInfo slot_info_of(const ReplyFields& fields);
