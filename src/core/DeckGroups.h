#pragma once

#include <map>
#include <optional>
#include <set>
#include <vector>

// Three decks where two links would make one follow another that follows: the follower,
// the deck it picked, and the deck that one follows in turn.
struct FollowChain {
    int follower = 0;
    int middle = 0;
    int leader = 0;

    bool operator==(const FollowChain&) const = default;
};

// Decks that play together: a leader and the decks that follow it, by deck number from 1.
// Built from the configuration's links (follower -> leader). A deck that follows leads no
// one, so a group is one leader and its followers. A follower can be taken out of its group
// for a moment and put back; it keeps its link meanwhile.
class DeckGroups {
public:
    DeckGroups() = default;
    DeckGroups(const std::map<int, int>& follows, int num_decks);

    // The links that can stand among num_decks decks. In deck order of the followers, a link
    // outside 1..num_decks, to the deck itself, or making a chain with a link kept before it
    // is dropped.
    static std::map<int, int> usable(const std::map<int, int>& follows, int num_decks);
    // The first chain among the links, in deck order of the followers; none when every deck
    // that follows is followed by no one.
    static std::optional<FollowChain> first_chain(const std::map<int, int>& follows);

    // Takes new links. A follower taken out stays out while it follows the same leader.
    void rebuild(const std::map<int, int>& follows, int num_decks);

    // The links in use, follower -> leader.
    const std::map<int, int>& follows() const { return _follows; }
    // The deck this one follows; none for a leader or a deck on its own.
    std::optional<int> leader_of(int deck) const;
    // In deck order; empty unless the deck leads.
    std::vector<int> followers_of(int deck) const;
    bool is_leader(int deck) const;
    // The colour of the deck's group, for its leader and followers alike: 0 for the group
    // whose leader has the lowest number, then on up. None outside any group.
    std::optional<int> colour_of(int deck) const;
    int group_count() const { return static_cast<int>(_colours.size()); }

    // Takes a follower out of its group or puts it back; other decks are never out.
    void set_detached(int deck, bool detached);
    bool detached(int deck) const;
    // The leader's followers that are not taken out, in deck order.
    std::vector<int> active_followers(int leader) const;

private:
    std::map<int, int> _follows;
    std::map<int, int> _colours; // leader -> colour
    std::set<int> _detached;
};
