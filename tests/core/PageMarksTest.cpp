/*
 * Checks how the states of single decks become one mark for each page of a grid. A table row
 * spells its decks as letters, marks_of() turns them into setter calls, and the test compares the
 * marks page by page. A last test works on one grid over time, to show that a deck's states are
 * kept apart and that indexes outside the grid do no harm.
 */
#include "core/PageMarks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One letter a deck: o offline, r recording, p playing, - online and idle; R a deck that
// records while it plays.
struct PageCase {
    const char* name;
    const char* decks;
    int per_page;
    // One mark a page, so the length is also the expected page count: 6 decks at 4 a page need 2.
    std::vector<DeckMark> pages;
};

PageMarks marks_of(const PageCase& c)
{
    const std::string decks = c.decks;
    PageMarks marks(static_cast<int>(decks.size()), c.per_page);
    for (int d = 0; d < static_cast<int>(decks.size()); ++d) {
        const char s = decks[static_cast<size_t>(d)];
        // Online is set for any letter but o, and R sets both recording and playing, so the
        // ranking within one deck is tested too.
        marks.set_online(d, s != 'o');
        marks.set_recording(d, s == 'r' || s == 'R');
        marks.set_playing(d, s == 'p' || s == 'R');
    }
    return marks;
}

class PageMarksTest : public ::testing::TestWithParam<PageCase> { };

TEST_P(PageMarksTest, EachPageShowsTheMostUrgentStateOfItsDecks)
{
    const PageCase& c = GetParam();
    const PageMarks marks = marks_of(c);
    // Must stop the test on a mismatch, since the loop below indexes the expected marks by the
    // page count of the grid.
    ASSERT_EQ(marks.pages(), static_cast<int>(c.pages.size()));
    for (int p = 0; p < marks.pages(); ++p)
        EXPECT_EQ(marks.page_mark(p), c.pages[static_cast<size_t>(p)]) << "page " << p + 1;
}

using M = DeckMark;
// The rank is offline, recording, playing, none. Deck d belongs to page d / per_page, counted from
// 0: with 16 decks at 4 a page, p at 8 and o at 9 share page 2, which shows offline.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageMarksTest,
    ::testing::Values(PageCase{"AllIdle", "--------", 4, {M::none, M::none}},
                      PageCase{"PlayingOnPageThree", "--------p---", 4, {M::none, M::none, M::playing}},
                      PageCase{"RecordingOutranksPlaying", "p--r", 4, {M::recording}},
                      PageCase{"OfflineOutranksRecording", "rp-o", 4, {M::offline}},
                      PageCase{"OfflineOutranksPlaying", "o---p---", 4, {M::offline, M::playing}},
                      PageCase{"RecordingWhilePlayingIsRecording", "--R-", 4, {M::recording}},
                      PageCase{"LastDeckOfAPageCounts", "---p----", 4, {M::playing, M::none}},
                      PageCase{"FirstDeckOfTheNextPageDoesNot", "----o", 4, {M::none, M::offline}},
                      PageCase{"ShortLastPage", "-----r", 4, {M::none, M::recording}},
                      PageCase{"SixteenDecks", "--------po------", 4, {M::none, M::none, M::offline, M::none}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PageMarks, ADeckThatComesBackShowsWhatItDoesAgain)
{
    PageMarks marks(4, 4);
    // With all four online, only what happens to deck 2 can change the mark of the single page.
    for (int d = 0; d < 4; ++d)
        marks.set_online(d, true);
    marks.set_playing(2, true);
    // Playing is not set again after this, so the playing mark that returns below proves the state
    // was kept while the deck was offline.
    marks.set_online(2, false);
    EXPECT_EQ(marks.page_mark(0), DeckMark::offline);
    marks.set_online(2, true);
    EXPECT_EQ(marks.page_mark(0), DeckMark::playing);
    marks.set_playing(2, false);
    EXPECT_EQ(marks.page_mark(0), DeckMark::none);
    // Pages and decks outside the grid say nothing and change nothing.
    marks.set_recording(7, true);
    // Four decks at 4 a page make page 0 only, so page 1 is the first one outside, as deck 4 is
    // below.
    EXPECT_EQ(marks.page_mark(1), DeckMark::none);
    EXPECT_EQ(marks.page_mark(-1), DeckMark::none);
    EXPECT_EQ(marks.deck_mark(4), DeckMark::none);
}

} // namespace
