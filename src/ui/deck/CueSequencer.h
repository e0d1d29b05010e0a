#pragma once

#include "protocol/ReplyParsing.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class DeckTimeline;

// The steps between a press and the play command it leads to. A clip is cued by the id its
// name has on the deck at that moment (ids are positions on the timeline and move with the
// files), so each cue reads the list first; the play goes out once the cue has settled. Every
// lookup, and every press that overtakes it, moves the ticket on: an answer or a settle step
// for an older ticket is dropped. The clip a cue put the deck at is remembered until the deck
// proves it stands at its first frame, and a Play then goes out at once. Without Qt: the
// lookup and the timer are handed in.
class CueSequencer {
public:
    using List = std::optional<std::vector<ClipEntry>>;
    // Reads the deck's list as it is now; answered(list) runs on the owner's thread, with
    // none when the deck did not answer.
    using LookUp = std::function<void(std::function<void(List list)> answered)>;
    // Runs fn on the owner's thread after ms milliseconds, or not at all once the owner is gone.
    using Schedule = std::function<void(int ms, std::function<void()> fn)>;

    CueSequencer(LookUp look_up, Schedule schedule);

    // Reads the list; answered(list) runs unless a later lookup or press overtook this one.
    void look_up(std::function<void(List list)> answered);
    // A later press: drops the answer of a lookup still under way, and a start waiting.
    void overtake() { ++_ticket; }
    int ticket() const { return _ticket; }
    // True for the ticket of a start still waiting: no press came since.
    bool still(int ticket) const { return _pending && _ticket == ticket; }

    // A start waits for its lookup and cue (a Play, a group's start).
    void begin() { _pending = true; }
    // The start went out, or came to nothing.
    void end() { _pending = false; }
    bool pending() const { return _pending; }
    // Drops a start or a lookup still waiting: the operator pressed something else.
    void cancel();
    // Runs start once a cue has had settle_ms to settle, unless something overtook it.
    void after_cue(int settle_ms, std::function<void()> start);

    // A clip was cued by its id; older decks list no start, and then no Play skips the cue.
    void expect_cued(const std::string& name, int id, const std::string& start);
    // Anything that may have moved the deck or the clip's id.
    void forget_cued() { _cued.reset(); }
    // Confirms or drops the cued clip by the deck's latest reports: its clip id, whether
    // it moves, and its display timecode.
    void check_cued(const DeckTimeline& timeline, const std::string& deck_timecode, bool moving);
    bool cued_at_start(const std::string& name) const;
    // The clip called name in list, with the id it was cued by, when the deck proved it
    // stands at its first frame; the proof is used up.
    std::optional<ClipEntry> take_proven(const std::string& name, const std::vector<ClipEntry>& list);

private:
    struct CuedClip {
        std::string name;
        int id = 0;
        std::string start;
        bool confirmed = false;
    };

    const LookUp _look_up;
    const Schedule _schedule;
    int _ticket = 0;
    bool _pending = false;
    std::optional<CuedClip> _cued;
};
