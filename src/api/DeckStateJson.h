#pragma once

#include "api/DeckState.h"

#include <memory>
#include <string>
#include <vector>

// A deck's object in /decks and in the data of an /events "deck" event: one line, ASCII
// only, times worked out for `now`.
std::string deck_json(const DeckState& deck, DeckClock::Clock::time_point now);

// The /decks body: {"decks": [...]} in deck order; null states are left out.
std::string decks_json(const std::vector<std::shared_ptr<const DeckState>>& decks, DeckClock::Clock::time_point now);

// What a countdown goes by: under this many seconds left the deck is in its warning.
inline constexpr double WARNING_SECONDS = 10;
