#pragma once

#include "core/TransportStatus.h"
#include "protocol/ReplyParsing.h"

#include <optional>
#include <string>

// A deck's transport as one report tells it. An answer to "transport info" names every
// field, a notification only those that changed: each field here is empty when the report
// left it out, so a merge of reports keeps what each one said.
struct TransportInfo {
    // A clip id as the deck said it: empty when it said "none" (no clip).
    using ClipId = std::optional<int>;

    std::optional<TransportStatus> status = {};
    std::optional<int> speed = {}; // percent; negative while winding back
    std::optional<std::string> slot_id = {}; // "none" when no disk is in
    std::optional<ClipId> clip_id = {};
    // As the deck wrote it: only the deck's rate, which another report names, says how many
    // frames a second it counts.
    std::optional<std::string> display_timecode = {};
    std::optional<std::string> video_format = {};
    std::optional<bool> loop = {};
    std::optional<bool> single_clip = {};

    // The newer report's fields replace these; what it left out stays.
    void merge(const TransportInfo& newer);
    bool operator==(const TransportInfo&) const = default;
};

// The transport fields of a "transport info" answer or notification. A value that names
// nothing (a status no deck has, a speed that is no number, a flag that is neither true nor
// false) is left out, as if not said; "clip id: none" is said, as no clip.
TransportInfo transport_info_of(const ReplyFields& fields);
