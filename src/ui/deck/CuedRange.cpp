/*
 * Keeps the cued range both by its clip and as last set on the deck, and compares the two before a
 * play so that only a difference is sent.
 */
#include "ui/deck/CuedRange.h"

void CuedRange::cue(const TimelineRange& range, const std::vector<ClipEntry>& list, FrameRate rate)
{
    _range = clip_range_of(range, list, rate);
    // Kept even when no clip was found for the range, so the next play still clears it.
    _on_deck = range;
}

void CuedRange::clear()
{
    _range.reset();
    _on_deck.reset();
}

void CuedRange::restore(const ClipRange& range, bool on_deck, const std::vector<ClipEntry>& list, FrameRate rate)
{
    _range = range;
    // A range the deck still holds from before the restart is cleared before another clip plays.
    if (on_deck)
        _on_deck = placed(list, rate);
}

std::optional<TimelineRange> CuedRange::placed(const std::vector<ClipEntry>& list, FrameRate rate) const
{
    return _range ? timeline_range_of(*_range, list, rate) : std::nullopt;
}

std::optional<std::optional<TimelineRange>> CuedRange::before_play(const std::string& name,
                                                                   const std::vector<ClipEntry>& list, FrameRate rate)
{
    std::optional<TimelineRange> wanted;
    if (_range && _range->clip == name)
        wanted = placed(list, rate);
    if (wanted == _on_deck)
        return std::nullopt;
    _on_deck = wanted;
    // An empty wanted still fills the outer optional, which means clear; the caller must send it,
    // as _on_deck already counts it as done.
    return wanted;
}

std::optional<std::int64_t> CuedRange::ends_at(const std::string& name) const
{
    // In 100 and out 250 give 250; equal marks give none.
    if (_range && _on_deck && _range->clip == name && _range->out > _range->in)
        return _range->out;
    return std::nullopt;
}
