#include "api/DeckRoster.h"

void DeckRoster::set_decks(const std::vector<std::string>& names)
{
    std::lock_guard lock(_mutex);
    _connected.clear();
    for (const auto& name : names)
        _connected[name] = false;
}

void DeckRoster::set_connected(const std::string& name, bool connected)
{
    std::lock_guard lock(_mutex);
    // A deck of a grid rebuilt meanwhile is no longer configured.
    if (auto it = _connected.find(name); it != _connected.end())
        it->second = connected;
}

DeckPresence DeckRoster::presence(const std::string& name) const
{
    std::lock_guard lock(_mutex);
    auto it = _connected.find(name);
    if (it == _connected.end())
        return DeckPresence::unknown;
    return it->second ? DeckPresence::online : DeckPresence::offline;
}
