#pragma once

#include "device/HyperDeck.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Each deck's client by name, for a Stop that must not wait for the window: the HTTP thread
// sends "stop" to the deck and the decks acting with it at once, and the window's own Stop,
// when it runs, sends another only if one of our commands went after it (see
// HyperDeck::still_last). Any thread.
class StopsAhead {
public:
    using Marks = std::map<std::string, HyperDeck::CommandMark>;

    // The decks as they are now; the window's thread sets them when it builds its panels.
    void set_decks(std::map<std::string, std::shared_ptr<HyperDeck>> decks);
    // Sends "stop" now to each named deck whose socket takes it without a wait; the marks
    // of those it went to. A deck busy writing, or down, gets its Stop from the window.
    Marks send(const std::vector<std::string>& names) const;

private:
    mutable std::mutex _mutex;
    std::map<std::string, std::shared_ptr<HyperDeck>> _decks;
};
