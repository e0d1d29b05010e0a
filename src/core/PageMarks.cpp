/*
 * Keeps three flags per deck and derives the marks from them on request, so nothing needs
 * refreshing after a setter. A page's mark is the highest among its decks, taken from first_deck
 * up to but not including end_deck. Setters ignore a deck number outside the grid, and a deck
 * counts as offline until set_online says otherwise.
 */
#include "core/PageMarks.h"

#include <algorithm>

PageMarks::PageMarks(int decks, int per_page)
    : _decks(static_cast<size_t>(std::max(0, decks))), _per_page(std::max(1, per_page))
{
}

bool PageMarks::_valid(int deck) const
{
    return deck >= 0 && deck < static_cast<int>(_decks.size());
}

void PageMarks::set_online(int deck, bool online)
{
    if (_valid(deck))
        _decks[static_cast<size_t>(deck)].online = online;
}

void PageMarks::set_recording(int deck, bool recording)
{
    if (_valid(deck))
        _decks[static_cast<size_t>(deck)].recording = recording;
}

void PageMarks::set_playing(int deck, bool playing)
{
    if (_valid(deck))
        _decks[static_cast<size_t>(deck)].playing = playing;
}

int PageMarks::pages() const
{
    // Rounds up: 9 decks at 4 per page give (9 + 3) / 4 = 3. No decks still make one page.
    return std::max(1, (static_cast<int>(_decks.size()) + _per_page - 1) / _per_page);
}

DeckMark PageMarks::deck_mark(int deck) const
{
    if (!_valid(deck))
        return DeckMark::none;
    const DeckState& state = _decks[static_cast<size_t>(deck)];
    // What an offline deck last said it did is not known any more.
    if (!state.online)
        return DeckMark::offline;
    if (state.recording)
        return DeckMark::recording;
    return state.playing ? DeckMark::playing : DeckMark::none;
}

int PageMarks::first_deck(int page) const
{
    return std::clamp(page * _per_page, 0, static_cast<int>(_decks.size()));
}

int PageMarks::end_deck(int page) const
{
    // One past the last deck: with 10 decks at 4 per page, page 2 runs from 8 to 10.
    return std::clamp((page + 1) * _per_page, first_deck(page), static_cast<int>(_decks.size()));
}

DeckMark PageMarks::page_mark(int page) const
{
    if (page < 0)
        return DeckMark::none;
    DeckMark most = DeckMark::none;
    for (int deck = first_deck(page); deck < end_deck(page); ++deck)
        most = std::max(most, deck_mark(deck));
    return most;
}
