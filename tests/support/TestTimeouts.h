#pragma once

#include "device/DeckConnection.h"

#include <chrono>

// Deck timeouts for tests: a command gives up after `command` instead of the product's
// minute, and the listener wakes every 100 ms, so a disconnect ends quickly.
inline DeckTimeouts short_deck_timeouts(std::chrono::milliseconds command = std::chrono::seconds(2))
{
    DeckTimeouts t;
    t.command = command;
    t.listen = std::chrono::milliseconds(100);
    return t;
}
