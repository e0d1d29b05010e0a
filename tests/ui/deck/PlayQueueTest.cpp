/*
 * Checks the index bookkeeping of PlayQueue: how the current position and the selection shift when
 * entries are removed, moved or played through. The fixture fills a queue with numbered entries,
 * then each table case sets a position and a selection, makes one change and compares the result.
 * Positions and selections are zero-based indexes, and a position of -1 means that no entry is
 * current.
 */
#include "ui/deck/PlayQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The queue's rules, without a deck or a widget.
class PlayQueueTest : public ::testing::Test {
protected:
    // Ids start at 1 while indexes start at 0, so the entry at index 0 has id 1. Expected orders
    // are written as ids, expected positions as indexes.
    void fill(int n)
    {
        for (int i = 1; i <= n; ++i)
            queue.add({i, "clip " + std::to_string(i), "00:00:10:00"});
    }
    std::vector<int> ids() const
    {
        std::vector<int> out;
        for (const auto& e : queue.entries())
            out.push_back(e.id);
        return out;
    }

    PlayQueue queue;
};

struct RemoveCase {
    const char* label;
    int count;
    int position;
    int remove;
    int position_after;
};

class QueueRemoveTest : public PlayQueueTest, public ::testing::WithParamInterface<RemoveCase> { };

TEST_P(QueueRemoveTest, FixesThePosition)
{
    fill(GetParam().count);
    queue.set_position(GetParam().position);
    // Gives the removal a selection to clear, so whether one is left afterwards tells if anything
    // was removed.
    queue.select(0);
    queue.remove(GetParam().remove);
    EXPECT_EQ(queue.position(), GetParam().position_after);
    // A removal clears the selection; an index outside the queue changes nothing.
    EXPECT_EQ(queue.selected().has_value(), GetParam().remove >= GetParam().count);
}

// With four entries and position 2, removing index 0 pulls the current entry down to 1, while
// removing index 2 keeps 2, now the entry that followed. Removing the current last entry falls
// back from 3 to 2, and removing the only one leaves -1.
INSTANTIATE_TEST_SUITE_P(Positions, QueueRemoveTest,
                         ::testing::Values(RemoveCase{"BeforeCurrent", 4, 2, 0, 1},
                                           RemoveCase{"CurrentMiddle", 4, 2, 2, 2},
                                           RemoveCase{"CurrentLast", 4, 3, 3, 2},
                                           RemoveCase{"AfterCurrent", 4, 1, 3, 1}, RemoveCase{"OnlyEntry", 1, 0, 0, -1},
                                           RemoveCase{"NoCurrent", 3, -1, 1, -1}, RemoveCase{"OutOfRange", 3, 1, 5, 1}),
                         [](const auto& info) { return std::string(info.param.label); });

struct MoveCase {
    const char* label;
    bool up;
    int selected;
    int position;
    std::vector<int> ids_after;
    int position_after;
    int selected_after;
};

class QueueMoveTest : public PlayQueueTest, public ::testing::WithParamInterface<MoveCase> { };

// Position and selection follow their entries, not their slots, even when the current entry is
// only the neighbour being swapped.
TEST_P(QueueMoveTest, CarriesMarkAndSelection)
{
    fill(3);
    queue.set_position(GetParam().position);
    queue.select(GetParam().selected);
    GetParam().up ? queue.move_up() : queue.move_down();
    EXPECT_EQ(ids(), GetParam().ids_after);
    EXPECT_EQ(queue.position(), GetParam().position_after);
    EXPECT_EQ(queue.selected(), GetParam().selected_after);
}

// In UpAboveCurrent the selected id 3 goes from index 2 to 1, which pushes the current id 2 from 1
// to 2.
INSTANTIATE_TEST_SUITE_P(Moves, QueueMoveTest,
                         ::testing::Values(MoveCase{"UpCurrent", true, 1, 1, {2, 1, 3}, 0, 0},
                                           MoveCase{"UpAboveCurrent", true, 2, 1, {1, 3, 2}, 2, 1},
                                           MoveCase{"UpFirstDoesNothing", true, 0, 0, {1, 2, 3}, 0, 0},
                                           MoveCase{"DownCurrent", false, 0, 0, {2, 1, 3}, 1, 1},
                                           MoveCase{"DownBelowCurrent", false, 0, 1, {2, 1, 3}, 0, 1},
                                           MoveCase{"DownLastDoesNothing", false, 2, 0, {1, 2, 3}, 0, 2}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(PlayQueueTest, MoveWithoutSelectionDoesNothing)
{
    fill(3);
    queue.move_up();
    queue.move_down();
    EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3}));
}

TEST_F(PlayQueueTest, StartsAtTheCurrentEntryAndAdvancesToTheEnd)
{
    EXPECT_FALSE(queue.start_index());
    fill(3);
    EXPECT_EQ(queue.start_index(), 0);
    queue.set_position(1);
    EXPECT_EQ(queue.start_index(), 1);
    // Gives the index after the current one; past the last entry it gives nothing and resets the
    // position to -1.
    EXPECT_EQ(queue.advance(), 2);
    queue.set_position(2);
    EXPECT_FALSE(queue.advance());
    EXPECT_EQ(queue.position(), -1);
    queue.set_position(7); // outside the queue: ignored
    EXPECT_EQ(queue.position(), -1);
}

TEST_F(PlayQueueTest, ModeOnPointsAtTheFirstEntryOnlyWhenNoneIsCurrent)
{
    queue.toggle_mode();
    EXPECT_EQ(queue.position(), -1); // empty: nothing to point at
    // Switches the mode off again, so that the third toggle is the one that finds entry 2 current
    // and must keep it.
    queue.toggle_mode();
    fill(3);
    queue.set_position(2);
    queue.toggle_mode();
    EXPECT_TRUE(queue.mode());
    EXPECT_EQ(queue.position(), 2);
}

} // namespace
