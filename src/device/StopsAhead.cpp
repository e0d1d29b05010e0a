/*
 * Looks decks up under the mutex but sends after releasing it, so a send never holds up set_decks.
 */
#include "device/StopsAhead.h"

#include <utility>

void StopsAhead::set_decks(std::map<std::string, std::shared_ptr<HyperDeck>> decks)
{
    std::lock_guard lock(_mutex);
    _decks = std::move(decks);
}

StopsAhead::Marks StopsAhead::send(const std::vector<std::string>& names) const
{
    // The copied shared pointers keep each deck alive through its send, even if set_decks replaces
    // the map meanwhile. Unknown names are skipped.
    std::vector<std::pair<std::string, std::shared_ptr<HyperDeck>>> decks;
    {
        std::lock_guard lock(_mutex);
        for (const auto& name : names)
            if (auto it = _decks.find(name); it != _decks.end())
                decks.emplace_back(name, it->second);
    }
    Marks marks;
    for (const auto& [name, deck] : decks)
        if (auto mark = deck->send_at_once(StopCommand{}))
            marks.emplace(name, *mark);
    return marks;
}
