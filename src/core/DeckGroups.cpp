/*
 * Filters follower -> leader links into groups one level deep and answers questions about them.
 * rebuild passes new links through usable, then works out the colours; the colour map doubles as
 * the set of leaders for is_leader and group_count. The detached set holds only decks with a link
 * in use.
 */
#include "core/DeckGroups.h"

#include <algorithm>

DeckGroups::DeckGroups(const std::map<int, int>& follows, int num_decks)
{
    rebuild(follows, num_decks);
}

std::map<int, int> DeckGroups::usable(const std::map<int, int>& follows, int num_decks)
{
    std::map<int, int> kept;
    std::set<int> leaders;
    const auto in_range = [num_decks](int deck) { return deck >= 1 && deck <= num_decks; };
    for (const auto& [follower, leader] : follows) {
        if (!in_range(follower) || !in_range(leader) || follower == leader)
            continue;
        // Refuses a chain from either end: after 1 -> 2 is kept, 2 -> 3 falls because 2 leads;
        // after 2 -> 1, 3 -> 2 falls because 2 follows.
        if (kept.count(leader) || leaders.count(follower))
            continue;
        kept.emplace(follower, leader);
        leaders.insert(leader);
    }
    return kept;
}

// Meaningful for links not yet filtered, as usable leaves no chain: {1: 2, 2: 3} gives 1, 2, 3.
std::optional<FollowChain> DeckGroups::first_chain(const std::map<int, int>& follows)
{
    for (const auto& [follower, leader] : follows) {
        auto onward = follows.find(leader);
        if (onward != follows.end())
            return FollowChain{follower, leader, onward->second};
    }
    return std::nullopt;
}

void DeckGroups::rebuild(const std::map<int, int>& follows, int num_decks)
{
    std::map<int, int> next = usable(follows, num_decks);
    std::set<int> still_out;
    // Must run before _follows is replaced, since it compares each deck's old leader with its new
    // one.
    for (int deck : _detached) {
        auto before = _follows.find(deck);
        auto now = next.find(deck);
        if (before != _follows.end() && now != next.end() && before->second == now->second)
            still_out.insert(deck);
    }
    _follows = std::move(next);
    _detached = std::move(still_out);
    _colours.clear();
    std::set<int> leaders;
    for (const auto& [follower, leader] : _follows)
        leaders.insert(leader);
    // size() is read before the insertion, so leaders 2 and 5 get colours 0 and 1.
    for (int leader : leaders)
        _colours.emplace(leader, static_cast<int>(_colours.size()));
}

std::optional<int> DeckGroups::leader_of(int deck) const
{
    auto it = _follows.find(deck);
    if (it == _follows.end())
        return std::nullopt;
    return it->second;
}

std::vector<int> DeckGroups::followers_of(int deck) const
{
    std::vector<int> out;
    for (const auto& [follower, leader] : _follows)
        if (leader == deck)
            out.push_back(follower);
    return out;
}

bool DeckGroups::is_leader(int deck) const
{
    return _colours.count(deck) != 0;
}

std::optional<int> DeckGroups::colour_of(int deck) const
{
    // A deck without a leader is looked up as one itself.
    const int leader = leader_of(deck).value_or(deck);
    auto it = _colours.find(leader);
    if (it == _colours.end())
        return std::nullopt;
    return it->second;
}

void DeckGroups::set_detached(int deck, bool detached)
{
    if (!detached)
        _detached.erase(deck);
    else if (_follows.count(deck))
        _detached.insert(deck);
}

bool DeckGroups::detached(int deck) const
{
    return _detached.count(deck) != 0;
}

std::vector<int> DeckGroups::active_followers(int leader) const
{
    std::vector<int> out = followers_of(leader);
    out.erase(std::remove_if(out.begin(), out.end(), [this](int deck) { return detached(deck); }), out.end());
    return out;
}
