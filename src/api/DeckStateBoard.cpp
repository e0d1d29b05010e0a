/*
 * Holds the last published state of each deck and wakes listeners when it changes. Writers update
 * the entries under _mutex, release it and then call _changed, which runs the listeners under a
 * separate lock. A listener can therefore read the board without deadlock.
 */
#include "api/DeckStateBoard.h"

#include <algorithm>

void DeckStateBoard::set_deck_count(int count)
{
    {
        std::lock_guard lock(_mutex);
        count = std::max(count, 0);
        if (count == _count)
            return;
        // Entries are added but never removed, so index number - 1 stays valid. Going from 4 decks
        // to 2 keeps entries 3 and 4 with a null state and a new version, which lets readers
        // notice the removal.
        while (static_cast<int>(_entries.size()) < count)
            _entries.push_back(Entry{static_cast<int>(_entries.size()) + 1, 0, nullptr});
        for (size_t i = static_cast<size_t>(count); i < _entries.size(); ++i) {
            if (_entries[i].state) {
                _entries[i].state.reset();
                _entries[i].version = ++_version;
            }
        }
        _count = count;
    }
    _changed();
}

void DeckStateBoard::publish(const DeckState& state)
{
    {
        std::lock_guard lock(_mutex);
        if (state.number < 1 || state.number > _count)
            return;
        Entry& entry = _entries[static_cast<size_t>(state.number - 1)];
        if (entry.state && *entry.state == state)
            return;
        // A new object replaces the old one, so a reader still holding the earlier state sees it
        // unchanged.
        entry.state = std::make_shared<const DeckState>(state);
        entry.version = ++_version;
    }
    _changed();
}

std::vector<DeckStateBoard::Entry> DeckStateBoard::entries() const
{
    std::lock_guard lock(_mutex);
    return _entries;
}

std::shared_ptr<const DeckState> DeckStateBoard::deck(int number) const
{
    std::lock_guard lock(_mutex);
    if (number < 1 || number > _count)
        return nullptr;
    return _entries[static_cast<size_t>(number - 1)].state;
}

std::uint64_t DeckStateBoard::version() const
{
    std::lock_guard lock(_mutex);
    return _version;
}

std::uint64_t DeckStateBoard::subscribe(Listener listener)
{
    std::lock_guard lock(_listeners_mutex);
    const std::uint64_t id = _next_listener++;
    _listeners.emplace(id, std::move(listener));
    return id;
}

void DeckStateBoard::unsubscribe(std::uint64_t id)
{
    // Under the same lock as the calls: once this returns, the listener is never called again.
    std::lock_guard lock(_listeners_mutex);
    _listeners.erase(id);
}

// Listeners run with _listeners_mutex held, so they must not call subscribe or unsubscribe: the
// mutex is not recursive.
void DeckStateBoard::_changed()
{
    std::lock_guard lock(_listeners_mutex);
    for (const auto& [id, listener] : _listeners)
        listener();
}
