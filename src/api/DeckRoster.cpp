/*
 * Keeps the table of configured decks behind one mutex, so that writers and readers may be on
 * different threads. set_decks defines which names exist; the other setters only update those and
 * drop unknown names, so they have to come after it. Readers get copies, never references into the
 * table.
 */
#include "api/DeckRoster.h"

// Starts every deck afresh: connection, slot count and followers from before are lost, even for a
// name that stays.
void DeckRoster::set_decks(const std::vector<std::string>& names)
{
    std::lock_guard lock(_mutex);
    _decks.clear();
    for (const auto& name : names)
        _decks[name] = Entry{};
}

void DeckRoster::set_connected(const std::string& name, bool connected)
{
    std::lock_guard lock(_mutex);
    // A deck of a grid rebuilt meanwhile is no longer configured.
    if (auto it = _decks.find(name); it != _decks.end())
        it->second.connected = connected;
}

DeckPresence DeckRoster::presence(const std::string& name) const
{
    std::lock_guard lock(_mutex);
    auto it = _decks.find(name);
    if (it == _decks.end())
        return DeckPresence::unknown;
    return it->second.connected ? DeckPresence::online : DeckPresence::offline;
}

void DeckRoster::set_slot_count(const std::string& name, int count)
{
    std::lock_guard lock(_mutex);
    if (auto it = _decks.find(name); it != _decks.end())
        it->second.slot_total = count;
}

std::optional<int> DeckRoster::slot_count(const std::string& name) const
{
    std::lock_guard lock(_mutex);
    auto it = _decks.find(name);
    if (it == _decks.end())
        return std::nullopt;
    // Reads 2, the default in Entry, until set_slot_count has been called for the deck.
    return it->second.slot_total;
}

void DeckRoster::set_followers(const std::string& name, std::vector<std::string> followers)
{
    std::lock_guard lock(_mutex);
    if (auto it = _decks.find(name); it != _decks.end())
        it->second.followers = std::move(followers);
}

std::vector<std::string> DeckRoster::online_followers(const std::string& name) const
{
    std::lock_guard lock(_mutex);
    std::vector<std::string> online;
    auto it = _decks.find(name);
    if (it == _decks.end())
        return online;
    // Followers are looked up at the time of the call: with A, B and C stored and B offline, the
    // result is A, C. A follower no longer configured is left out too.
    for (const auto& follower : it->second.followers)
        if (auto f = _decks.find(follower); f != _decks.end() && f->second.connected)
            online.push_back(follower);
    return online;
}
