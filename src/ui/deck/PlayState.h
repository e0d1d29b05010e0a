#pragma once

#include "protocol/Commands.h"
#include "protocol/ReplyParsing.h"
#include "ui/deck/DeckTimeline.h"

#include <optional>
#include <string>

// What a deck's status line says; the view picks the words and colours.
enum class TransportShown {
    stopped,
    playing,
    paused,
    recording,
    forward,
    rewind,
    jog,
    shuttle,
    preview,
    reconnecting,
    offline,
    queue_done,
};

// A deck's play as the panel keeps it: one phase, the clip on air, the operator's mode and
// speed, and the deck's timeline. It takes the operator's presses and the deck's reports and
// says what follows as a value; the controller carries that out (rows, signals, commands).
// Without Qt.
class PlayState {
public:
    enum class Phase {
        idle,
        cueing, // a start waits for its lookup and cue, nothing on air
        playing,
        paused,
        stopping, // a Stop went out to a deck that moves: its "stopped" is still to come
    };
    using Clock = DeckTimeline::Clock;

    // What follows a press or a report.
    struct Follow {
        bool highlight = false; // the playing row changed
        std::optional<TransportShown> shown;
        std::optional<bool> on_air; // went on air, or came off it
        bool clear_row = false; // no row plays any more
        bool queue_next = false; // the queue's entry ended: the next is due
        bool operator==(const Follow&) const = default;
    };

    Phase phase() const { return _phase; }
    // When the play on air started (the controller's clock); none unless playing.
    std::optional<double> started_at() const;
    // Paused, or stopping from a play: a Play takes the clip up again.
    bool paused() const;
    bool stopping() const { return _phase == Phase::stopping; }

    PlayMode mode() const { return _mode; }
    void set_mode(PlayMode mode) { _mode = mode; }
    // single, loop clip, loop all, and round again.
    void cycle_mode();
    int speed() const { return _speed; }
    void set_speed(int speed) { _speed = speed; }

    TransportShown shown() const { return _shown; }
    void show(TransportShown shown) { _shown = shown; }

    const DeckTimeline& timeline() const { return _timeline; }
    // The clip the timeline times, by its name; empty when none.
    const std::string& on_air_name() const { return _on_air_name; }
    double clip_duration() const { return _clip_duration; }
    // The deck's display timecode as it last said it.
    const std::string& deck_timecode() const { return _deck_timecode; }

    // ---- The operator's presses ----
    // A start begins (Play, a queue entry, a group's start): a pause or a stop waiting for
    // its answer is over; a play on air stays on until the new one goes out.
    void start_pending();
    // The start came to nothing (overtaken, the clip missing, no answer).
    void start_dropped();
    // A row cued while nothing plays: a pause there is over.
    void browsed();
    // The clip on air plays from now (a play of ours, or one the deck started).
    Follow play_now(double now);
    // A play command goes out in mode: the deck moves, and plays in that mode.
    void play_sent(PlayMode mode);
    // A wind or record went out: the deck moves.
    void moved() { _motion_unreported = true; }
    // Takes a paused play up again; nothing follows when nothing is paused.
    std::optional<Follow> resume(double now, Clock::time_point at);
    Follow stop(Clock::time_point at);

    // ---- The deck ----
    // A transport report received at `at`; the status it names is taken by status_report().
    DeckTimeline::Change report(const TransportInfo& info, Clock::time_point at);
    // What the status a report named means: queue_playing when the queue's entry was on air.
    // A polled answer names its status every time: only a changed one is news.
    Follow status_report(const TransportInfo& info, bool status_changed, bool polled, bool queue_playing);
    // The deck's display timecode, at `at`; false when it lay past the timed clip's end.
    bool timecode(const std::string& timecode, Clock::time_point at);
    void video_format(const std::string& format) { _timeline.video_format(format); }
    // The deck plays something the panel did not start; a Stop not yet heard of by the deck
    // means the play is over whatever an earlier report says.
    bool follows_deck() const { return _phase != Phase::stopping; }
    // The deck's last report has it moving (playing, recording, winding).
    bool deck_moving() const;
    // The clip called name is on air and timed by the deck's own reports already.
    bool deck_times(const std::string& name) const;
    // Times the clip on air, called name and lasting duration seconds (the countdown's end),
    // from its start on the timeline, `into` seconds in.
    void time_clip(const std::string& name, double duration, std::optional<double> start,
                   std::optional<double> length, double into, int speed, Clock::time_point at);
    // Off air without a word to the deck.
    Follow forget();
    // The deck went away: nothing of it is known until it answers again.
    Follow lost();

private:
    Phase _phase = Phase::idle;
    Phase _after_stop = Phase::idle; // what a stopping deck's "stopped" leaves
    double _started_at = 0;
    PlayMode _mode = PlayMode::single;
    int _speed = 100;
    TransportShown _shown = TransportShown::stopped;
    // A play, wind or record of ours went out and the deck has reported no status since.
    bool _motion_unreported = false;
    DeckTimeline _timeline;
    std::string _on_air_name;
    double _clip_duration = 0;
    std::string _deck_timecode;
};
