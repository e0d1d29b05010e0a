/*
 * Checks how a map of follower deck to leader deck becomes groups, and what the groups then
 * answer. Links that cannot stand together are dropped first, and leaders, followers and colours
 * are worked out from those left. On top of the links sits one piece of changeable state, the
 * followers taken out of their group, which a rebuild carries over only for a link that stays the
 * same. The search for a chain works on the raw links instead, since filtering would already have
 * broken the chain up.
 */
#include "core/DeckGroups.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Links = std::map<int, int>;

struct UsableCase {
    // Becomes the last part of the test's name, so it has to be unique within its suite and hold
    // no spaces or punctuation.
    const char* name;
    // The key follows the value. The map sorts by follower, so links are met in deck order however
    // a case lists them.
    Links links;
    int num_decks;
    Links want;
};

class UsableLinksTest : public ::testing::TestWithParam<UsableCase> { };

TEST_P(UsableLinksTest, KeepsOnlyLinksThatCanStand)
{
    // Both ends of a link must lie in 1 to num_decks. With 3 decks, 0->1, 4->1 and -1->2 fail on
    // the follower and 3->4 on the leader, which leaves 2->1.
    EXPECT_EQ(DeckGroups::usable(GetParam().links, GetParam().num_decks), GetParam().want);
    // The constructor has to filter the same way, so a group object never holds a link that the
    // static function would refuse.
    EXPECT_EQ(DeckGroups(GetParam().links, GetParam().num_decks).follows(), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Links, UsableLinksTest,
    ::testing::Values(UsableCase{"TwoFollowOne", {{2, 1}, {3, 1}}, 3, {{2, 1}, {3, 1}}},
                      UsableCase{"TwoGroups", {{2, 1}, {4, 3}}, 4, {{2, 1}, {4, 3}}},
                      UsableCase{"OutsideTheDecks", {{0, 1}, {2, 1}, {3, 4}, {4, 1}, {-1, 2}}, 3, {{2, 1}}},
                      UsableCase{"FollowingItself", {{2, 2}, {3, 1}}, 3, {{3, 1}}},
                      // In deck order the first link stands; the one that would chain onto it goes.
                      UsableCase{"FollowingAFollower", {{2, 1}, {3, 2}}, 3, {{2, 1}}},
                      UsableCase{"ALeaderFollowingLater", {{2, 3}, {3, 1}}, 3, {{2, 3}}},
                      UsableCase{"EachFollowingTheOther", {{1, 2}, {2, 1}}, 2, {{1, 2}}},
                      UsableCase{"None", {}, 16, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Decks 2 and 3 follow 1, deck 5 follows 4, deck 6 is on its own.
const Links TWO_GROUPS{{2, 1}, {3, 1}, {5, 4}};

struct RoleCase {
    const char* name;
    Links links;
    int deck;
    std::optional<int> leader;
    std::vector<int> followers;
    bool leads;
    // Counts from 0 over the leaders in ascending order and is shared by the whole group. With
    // 2->5 and 3->1, leader 1 gives deck 3 colour 0 and leader 5 gives deck 2 colour 1. A deck in
    // no group has none.
    std::optional<int> colour;
};

class DeckRoleTest : public ::testing::TestWithParam<RoleCase> { };

TEST_P(DeckRoleTest, AnswersForEachDeck)
{
    const RoleCase& c = GetParam();
    // Six decks in every case, so deck 9 is out of range and must get empty answers rather than an
    // error.
    const DeckGroups groups(c.links, 6);
    EXPECT_EQ(groups.leader_of(c.deck), c.leader);
    EXPECT_EQ(groups.followers_of(c.deck), c.followers);
    EXPECT_EQ(groups.is_leader(c.deck), c.leads);
    EXPECT_EQ(groups.colour_of(c.deck), c.colour);
    // Nobody has been taken out of a fresh object, so both follower lists agree.
    EXPECT_EQ(groups.active_followers(c.deck), c.followers);
}

INSTANTIATE_TEST_SUITE_P(
    Decks, DeckRoleTest,
    ::testing::Values(RoleCase{"FirstLeader", TWO_GROUPS, 1, std::nullopt, {2, 3}, true, 0},
                      RoleCase{"FirstFollower", TWO_GROUPS, 2, 1, {}, false, 0},
                      RoleCase{"SecondFollower", TWO_GROUPS, 3, 1, {}, false, 0},
                      RoleCase{"SecondLeader", TWO_GROUPS, 4, std::nullopt, {5}, true, 1},
                      RoleCase{"SecondGroupsFollower", TWO_GROUPS, 5, 4, {}, false, 1},
                      RoleCase{"OnItsOwn", TWO_GROUPS, 6, std::nullopt, {}, false, std::nullopt},
                      RoleCase{"NoDeckThere", TWO_GROUPS, 9, std::nullopt, {}, false, std::nullopt},
                      // Colours go by the leaders' numbers, not by which follower comes first.
                      RoleCase{"LowerLeaderLaterFollower", {{2, 5}, {3, 1}}, 3, 1, {}, false, 0},
                      RoleCase{"HigherLeaderEarlierFollower", {{2, 5}, {3, 1}}, 2, 5, {}, false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeckGroups, AFollowerTakenOutLeavesTheActiveFollowersUntilPutBack)
{
    DeckGroups groups(TWO_GROUPS, 6);
    groups.set_detached(3, true);
    EXPECT_TRUE(groups.detached(3));
    EXPECT_FALSE(groups.detached(2));
    EXPECT_EQ(groups.active_followers(1), std::vector<int>{2});
    // Taking deck 3 out leaves its link alone: it still counts as a follower and keeps its leader
    // and colour. The parentheses stop the macro from splitting its arguments at the comma.
    EXPECT_EQ(groups.followers_of(1), (std::vector<int>{2, 3}));
    EXPECT_EQ(groups.leader_of(3), 1);
    EXPECT_EQ(groups.colour_of(3), 0);

    groups.set_detached(3, false);
    EXPECT_FALSE(groups.detached(3));
    EXPECT_EQ(groups.active_followers(1), (std::vector<int>{2, 3}));
}

TEST(DeckGroups, OnlyFollowersCanBeTakenOut)
{
    DeckGroups groups(TWO_GROUPS, 6);
    // Decks 1 and 4 lead, 6 is in no group, and 0 and 17 do not exist. The request is ignored for
    // each of them.
    for (int deck : {1, 4, 6, 0, 17}) {
        groups.set_detached(deck, true);
        EXPECT_FALSE(groups.detached(deck)) << deck;
    }
    EXPECT_EQ(groups.active_followers(1), (std::vector<int>{2, 3}));
}

struct RebuildCase {
    const char* name;
    Links after;
    int num_decks;
    bool still_out;
};

class RebuildTest : public ::testing::TestWithParam<RebuildCase> { };

TEST_P(RebuildTest, KeepsAFollowerOutOnlyWhileItsLinkStands)
{
    DeckGroups groups(TWO_GROUPS, 6);
    groups.set_detached(3, true);
    // Deck 3 stays out only if it still follows deck 1 afterwards; a link to another leader counts
    // as a new one.
    groups.rebuild(GetParam().after, GetParam().num_decks);
    EXPECT_EQ(groups.detached(3), GetParam().still_out);
    // A link made again later starts in its group.
    groups.rebuild({}, 6);
    groups.rebuild(TWO_GROUPS, 6);
    // Where the first rebuild kept deck 3 out, this shows that the empty one forgot it; in the
    // other cases, that the mark does not come back with the link.
    EXPECT_FALSE(groups.detached(3));
}

// In DeckRemoved the links are unchanged, but with 2 decks 3->1 is filtered out, and the mark goes
// with it.
INSTANTIATE_TEST_SUITE_P(Links, RebuildTest,
                         ::testing::Values(RebuildCase{"Unchanged", TWO_GROUPS, 6, true},
                                           RebuildCase{"OtherLinksChanged", {{3, 1}, {6, 4}}, 6, true},
                                           RebuildCase{"FollowsAnotherLeader", {{2, 1}, {3, 4}}, 6, false},
                                           RebuildCase{"NoLongerFollows", {{2, 1}}, 6, false},
                                           RebuildCase{"NowLeads", {{1, 3}}, 6, false},
                                           RebuildCase{"DeckRemoved", TWO_GROUPS, 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ChainCase {
    const char* name;
    Links links;
    // Ordered as the follower, the deck it follows, and the deck that one follows in turn; empty
    // when no followed deck is itself a follower.
    std::optional<FollowChain> want;
};

class FirstChainTest : public ::testing::TestWithParam<ChainCase> { };

TEST_P(FirstChainTest, NamesTheDecksOfTheFirstChain)
{
    EXPECT_EQ(DeckGroups::first_chain(GetParam().links), GetParam().want);
}

// FirstInDeckOrder holds two chains. 3->1 is passed over because deck 1 follows nobody, then 4->3
// meets 3->1 and gives 4, 3, 1 before 6->5->2 is reached.
INSTANTIATE_TEST_SUITE_P(
    Links, FirstChainTest,
    ::testing::Values(ChainCase{"None", {}, std::nullopt}, ChainCase{"OneGroup", {{2, 1}, {3, 1}}, std::nullopt},
                      ChainCase{"FollowingAFollower", {{2, 1}, {3, 2}}, FollowChain{3, 2, 1}},
                      // Deck 1 follows while deck 2 follows it: named from the deck that follows deck 1.
                      ChainCase{"FollowedDeckFollows", {{1, 3}, {2, 1}}, FollowChain{2, 1, 3}},
                      ChainCase{"FirstInDeckOrder", {{4, 3}, {3, 1}, {6, 5}, {5, 2}}, FollowChain{4, 3, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
