/*
 * Checks a panel's clip list: which clips a search leaves shown, and what a fresh list from the
 * deck does to the marks. The tests load a list, narrow it, set the selected and the playing row,
 * then adopt a new list. adopt returns true for a changed list, where the marks are found again by
 * name, and false for an equal one, which leaves the selection alone.
 */
#include "ui/deck/ClipRows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<ClipEntry> clips(std::vector<std::string> names)
{
    std::vector<ClipEntry> out;
    int id = 1;
    for (auto& name : names)
        out.push_back({id++, std::move(name), "00:00:10:00"});
    return out;
}

// Compares by name because rows shift between lists and names do not. No row gives no name.
std::optional<std::string> name_at(const ClipRows& rows, std::optional<int> row)
{
    auto clip = rows.at(row);
    return clip ? std::optional(clip->name) : std::nullopt;
}

TEST(ClipRowsTest, SearchIgnoresCaseAndBlankNames)
{
    ClipRows rows;
    rows.load(clips({"Intro", "  ", "OUTRO", "interview"}));
    rows.filter("  IN ");
    ASSERT_EQ(rows.shown().size(), 2u);
    EXPECT_EQ(rows.shown()[0].name, "Intro");
    EXPECT_EQ(rows.shown()[1].name, "interview");
    rows.show(rows.all());
    // Three of the four loaded clips: the one with a blank name is not shown.
    EXPECT_EQ(rows.shown().size(), 3u);
}

// A fresh list from the deck: the selected and the playing clip stay marked by name, at
// whatever row the names now have, under the search the operator typed.
struct AdoptCase {
    const char* label;
    std::vector<std::string> fresh;
    std::optional<std::string> selected;
    std::optional<std::string> playing;
    std::vector<std::string> shown;
};

class ClipRowsAdoptTest : public ::testing::TestWithParam<AdoptCase> { };

TEST_P(ClipRowsAdoptTest, KeepsSearchSelectionAndPlayingByName)
{
    ClipRows rows;
    rows.load(clips({"a-news", "b-weather", "c-news", "d-sport"}));
    rows.filter("news");
    rows.set_selected(rows.row_of("c-news"));
    rows.set_playing(rows.row_of("a-news"));

    ASSERT_TRUE(rows.adopt(clips(GetParam().fresh)));
    EXPECT_EQ(name_at(rows, rows.selected()), GetParam().selected);
    EXPECT_EQ(name_at(rows, rows.playing()), GetParam().playing);
    std::vector<std::string> shown;
    for (const auto& clip : rows.shown())
        shown.push_back(clip.name);
    EXPECT_EQ(shown, GetParam().shown);
    EXPECT_EQ(rows.query(), QStringLiteral("news"));
}

// Under the search a-news was the first row shown and c-news the second. With 0-news in front they
// are second and third, so marks kept by row would sit on the wrong clips. A clip that is gone
// leaves its mark empty instead of passing it to a neighbour.
INSTANTIATE_TEST_SUITE_P(
    Lists, ClipRowsAdoptTest,
    ::testing::Values(AdoptCase{"FileAddedInFront",
                                {"0-news", "a-news", "b-weather", "c-news"},
                                "c-news",
                                "a-news",
                                {"0-news", "a-news", "c-news"}},
                      AdoptCase{"SelectedClipGone", {"a-news", "b-weather"}, std::nullopt, "a-news", {"a-news"}},
                      AdoptCase{"PlayingClipGone", {"c-news", "z-news"}, "c-news", std::nullopt, {"c-news", "z-news"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ClipRowsTest, AnUnchangedListChangesNothing)
{
    ClipRows rows;
    rows.load(clips({"a", "b"}));
    rows.show(rows.all());
    rows.set_selected(1);
    EXPECT_FALSE(rows.adopt(clips({"a", "b"})));
    EXPECT_EQ(rows.selected(), 1);
}

} // namespace
