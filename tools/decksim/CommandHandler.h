#pragma once

#include "CommandParser.h"
#include "Reply.h"
#include "Transport.h"

#include <atomic>
#include <cstdint>
#include <string>

struct DeckSimOptions;

namespace decksim {

class DeckState;

// The notifications the deck sends on its own.
enum class NotifyTopic { transport, slot, display_timecode };

// What one session asked to be told about. Only the session's own thread changes them;
// the topics it can be sent are also read by whoever announces one.
struct NotifySwitches {
    std::atomic<bool> transport{false};
    std::atomic<bool> slot{false};
    std::atomic<bool> display_timecode{false};
    bool remote = false;
    bool configuration = false;

    bool wants(NotifyTopic topic) const
    {
        switch (topic) {
        case NotifyTopic::transport:
            return transport;
        case NotifyTopic::slot:
            return slot;
        case NotifyTopic::display_timecode:
            return display_timecode;
        }
        return false;
    }
};

// Answers commands as a deck does. Shared by every session: all it keeps is in the
// DeckState, which guards itself.
class CommandHandler {
public:
    CommandHandler(const DeckSimOptions& opts, DeckState& deck);

    std::string greeting() const;
    // The "502 slot info" block that tells of a change in `slot`, with the fields of slot info.
    std::string slot_notification(int slot) const;
    Reply handle(const Command& cmd, NotifySwitches& notify);

private:
    // A transport change that cannot fail, as stop and playrange clear are.
    Reply always(void (Transport::*act)(Transport::Clock::time_point));
    Reply device_info() const;
    Reply slot_info(const Command& cmd) const;
    Fields slot_fields(int slot) const;
    Reply clips_get();
    Reply transport_info();
    Reply slot_select(const Command& cmd);
    Reply go_to(const Command& cmd);
    Reply play(const Command& cmd);
    Reply shuttle(const Command& cmd);
    Reply record();
    Reply playrange_set(const Command& cmd);
    Reply configuration(const Command& cmd);
    Reply notify(const Command& cmd, NotifySwitches& notify) const;

    DeckState& deck_;
    const std::string unique_id_;
    const bool report_slot_count_;
    const bool legacy_clip_lines_;
    const bool free_recording_time_field_;
    const bool display_timecode_notify_;
    const std::int64_t slot_capacity_seconds_;
};

} // namespace decksim
