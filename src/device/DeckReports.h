#pragma once

#include "protocol/SlotInfo.h"
#include "protocol/TransportInfo.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <string>

// A deck's reports on their way from its connection's reader to the window. Transport
// reports are merged field by field (the newest value of each field wins), only the newest
// display timecode is kept, and the slots that changed are gathered; the window takes it all
// at once, and is told at most once until it has. However fast a deck reports, the window
// does one piece of work per turn, memory stays bounded, and a press never waits behind a
// backlog of reports.
class DeckReports {
public:
    using Clock = std::chrono::steady_clock;

    struct Batch {
        std::optional<TransportInfo> transport;
        Clock::time_point transport_at{};
        std::optional<std::string> timecode;
        Clock::time_point timecode_at{};
        // The newest timecode came before the newest transport report, and is older news.
        bool timecode_first = false;
        // Slot ids a slot notification named; an empty id when one named none.
        std::set<std::string> slot_ids;
        // Reports that went into the batch.
        std::size_t reports = 0;
    };

    // Reader thread. Each returns true when the window has to be told: nothing was waiting
    // for it to take.
    bool add_transport(const TransportInfo& info, Clock::time_point at);
    bool add_timecode(const std::string& timecode, Clock::time_point at);
    bool add_slot(const SlotInfo& info);

    // Window thread: everything since the last take. The next report tells the window again.
    Batch take();

private:
    bool _added();

    std::mutex _mutex;
    Batch _pending;
    bool _told = false;
};
