#pragma once

#include "protocol/Commands.h"
#include "protocol/ReplyParsing.h"

#include <functional>

class DeckController;

// Who starts a deck's plays when other decks play with it. The deck asks before it starts a
// play of its own; when it leads a group, the group's decks are cued and started together
// instead, and the deck itself is one of them.
class GroupStart {
public:
    virtual ~GroupStart() = default;

    // Takes over the start of clip on deck, with mode and speed for every deck of its group;
    // started runs once the deck's own play went out. False leaves the deck to start alone.
    virtual bool start(DeckController& deck, const ClipEntry& clip, PlayMode mode, int speed,
                       std::function<void()> started)
        = 0;
    // The same for a paused play taken up again.
    virtual bool resume(DeckController& deck) = 0;
};
