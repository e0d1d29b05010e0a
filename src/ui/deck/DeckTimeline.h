#pragma once

#include "core/ClipClock.h"
#include "protocol/Commands.h"
#include "protocol/ReplyParsing.h"
#include "protocol/TransportInfo.h"

#include <optional>
#include <string>
#include <string_view>

// The deck's transport as it last told it, and the time into the playing clip that follows
// from it. A play is timed by the panel's own reckoning (time since Play × speed) until the
// deck reports its display timecode; every report then sets the clock to the deck's time,
// and between reports it runs on at the deck's speed. Without Qt.
class DeckTimeline {
public:
    using Clock = ClipClock::Clock;

    // What a transport report changed.
    struct Change {
        bool status = false;
        bool clip = false;
        bool speed = false;
        bool mode = false; // the deck's loop or single-clip flag
        // A display timecode among the fields lay past the timed clip's end; it was ignored.
        bool beyond_clip = false;
    };

    // Takes a transport notification (only what changed) or a transport info answer (all of
    // it), received at `at`. A display timecode in it sets the clock as timecode() does.
    Change report(const TransportInfo& info, Clock::time_point at);
    // The deck's display timecode, received at `at`: the timeline's, so the time into the
    // clip is it less the clip's start. Ignored while no clip is timed or when unreadable,
    // and when it lies more than a second past the timed clip's end (false then): no deck
    // plays there, and the clip after it is reported with its own id.
    bool timecode(std::string_view text, Clock::time_point at);
    // The rate of the deck's timecodes, from a video format it named.
    void video_format(std::string_view format);

    // Nothing until the deck told.
    std::optional<TransportStatus> status() const { return _status; }
    std::optional<int> speed() const { return _speed; }
    std::optional<int> clip_id() const { return _clip_id; }
    // How the deck plays, from its loop and single-clip flags: nothing until it told or was
    // told by a play of ours. A deck that neither loops nor stops at the clip's end counts
    // as single: it plays on once.
    std::optional<PlayMode> mode() const;
    // A play of ours set the deck's flags; its reports since say otherwise where they differ.
    void played(PlayMode mode);
    FrameRate frame_rate() const { return _rate; }
    // Seconds from the timeline's start of a timecode at the deck's rate, drop-frame or not;
    // nothing when it cannot be read.
    std::optional<double> seconds_of(std::string_view timecode) const;

    // Times a clip that begins `clip_start` seconds into the timeline (nothing when not
    // known) and lasts `clip_length` seconds (nothing or 0 when not known), `into` seconds
    // in at `at`, running at `speed` percent until the deck says otherwise.
    void time_clip(std::optional<double> clip_start, std::optional<double> clip_length, double into, int speed,
                   Clock::time_point at);
    // The clip stands (a stop, a pause) or runs on from where it is.
    void set_running(bool running, Clock::time_point at);
    // No clip is timed.
    void forget();
    bool timing() const { return _timing; }
    // Seconds into the timed clip at `at`; nothing while no clip is timed.
    std::optional<double> elapsed_at(Clock::time_point at) const;
    // The clock as the feed carries it; standing at 0 while no clip is timed.
    ClipClock clock() const { return _timing ? _clock : ClipClock{}; }
    // The deck's own time has set the clock since the clip was timed.
    bool deck_timed() const { return _deck_timed; }

private:
    void _rerate(Clock::time_point at);

    std::optional<TransportStatus> _status;
    std::optional<int> _speed;
    std::optional<int> _clip_id;
    std::optional<bool> _loop;
    std::optional<bool> _single_clip;
    FrameRate _rate;

    bool _timing = false;
    bool _running = false;
    bool _deck_timed = false;
    bool _status_heard = false; // a status came since the clip was timed
    int _own_speed = 100; // the panel's speed, until the deck names one
    std::optional<double> _clip_start; // seconds on the timeline
    std::optional<double> _clip_length; // seconds
    ClipClock _clock;
};
