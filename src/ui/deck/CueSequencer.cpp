/*
 * Guards each delayed step with a ticket, so that an answer or a timer coming late cannot act for
 * a press already overtaken. Apart from that it follows one cued clip through three states:
 * expected, confirmed by the deck's reports, and used up or dropped.
 */
#include "ui/deck/CueSequencer.h"

#include "ui/deck/ClipLookup.h"
#include "ui/deck/DeckTimeline.h"

#include <cmath>
#include <utility>

CueSequencer::CueSequencer(LookUp look_up, Schedule schedule)
    : _look_up(std::move(look_up)), _schedule(std::move(schedule))
{
}

void CueSequencer::look_up(std::function<void(List list)> answered)
{
    // If lookup 5 is still out when lookup 6 starts, the answer to 5 finds _ticket at 6 and is
    // dropped.
    const int ticket = ++_ticket;
    _look_up([this, ticket, answered = std::move(answered)](List list) {
        if (ticket == _ticket)
            answered(std::move(list));
    });
}

void CueSequencer::cancel()
{
    _pending = false;
    overtake();
}

void CueSequencer::after_cue(int settle_ms, std::function<void()> start)
{
    // Takes the current ticket without raising it: the wait belongs to the press under way, and
    // any later one ends it.
    const int ticket = _ticket;
    _pending = true;
    _schedule(settle_ms, [this, ticket, start = std::move(start)] {
        if (!still(ticket))
            return;
        _pending = false;
        start();
    });
}

void CueSequencer::expect_cued(const std::string& name, int id, const std::string& start)
{
    if (start.empty())
        _cued.reset();
    else
        _cued = CuedClip{name, id, start, false};
}

void CueSequencer::check_cued(const DeckTimeline& timeline, const std::string& deck_timecode, bool moving)
{
    if (!_cued)
        return;
    const auto at = timeline.seconds_of(deck_timecode);
    const auto start = timeline.seconds_of(_cued->start);
    // Half a frame either way, 0.02 s at 25 fps, absorbs rounding but not a neighbouring frame,
    // 0.04 s off.
    const bool there = timeline.clip_id() == _cued->id && !moving && at && start
        && std::abs(*at - *start) < 0.5 / timeline.frame_rate().fps;
    // A mismatch before the first confirmation is no news, as the deck may still be on its way to
    // the clip; after it, the proof is void.
    if (there)
        _cued->confirmed = true;
    else if (_cued->confirmed)
        _cued.reset(); // the deck moved since (its front panel, another controller)
}

bool CueSequencer::cued_at_start(const std::string& name) const
{
    return _cued && _cued->confirmed && _cued->name == name;
}

std::optional<ClipEntry> CueSequencer::take_proven(const std::string& name, const std::vector<ClipEntry>& list)
{
    // The deck said itself, since we cued it on this connection, that it stands at this
    // clip's first frame and nothing changed the list: no lookup, cue or settle is left.
    if (!cued_at_start(name))
        return std::nullopt;
    auto found = ClipLookup::find(list, name);
    // The play must use the id the deck confirmed, whatever id the list passed in has.
    if (found)
        found->id = _cued->id;
    _cued.reset();
    return found;
}
