/*
 * Checks two text helpers. to_valid_utf8 turns arbitrary bytes into valid UTF-8, either dropping
 * ill-formed pieces or putting U+FFFD in place of each, and a table runs the same bytes through
 * both modes. shown_name spells out invisible direction controls as readable marks and leaves
 * other text alone.
 */
#include "core/Utf8Text.h"

#include <gtest/gtest.h>

namespace {

const std::string R = "\xEF\xBF\xBD"; // U+FFFD

struct Utf8Case {
    const char* label;
    std::string bytes;
    std::string dropped;
    std::string replaced;
};

class Utf8TextTest : public ::testing::TestWithParam<Utf8Case> { };

TEST_P(Utf8TextTest, MakesValidText)
{
    EXPECT_EQ(to_valid_utf8(GetParam().bytes, InvalidUtf8::drop), GetParam().dropped);
    EXPECT_EQ(to_valid_utf8(GetParam().bytes, InvalidUtf8::replace), GetParam().replaced);
}

// E0 needs a second byte from A0 to BF, so before C3 it is a bad piece on its own, and C3 A9 is
// then read afresh as one letter. ED A0 80 would encode a surrogate; ED cannot be followed by A0,
// so the three bytes give three marks.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Utf8TextTest,
    ::testing::Values(Utf8Case{"WellFormedKept", "caf\xc3\xa9 \xf0\x9f\x8e\xac clip",
                               "caf\xc3\xa9 \xf0\x9f\x8e\xac clip", "caf\xc3\xa9 \xf0\x9f\x8e\xac clip"},
                      Utf8Case{"StrayByteAndCutEnd",
                               "a\xff"
                               "b\xc3",
                               "ab", "a" + R + "b" + R},
                      // A sequence cut short is one ill-formed piece, not one per byte.
                      Utf8Case{"CutSequenceBeforeAscii",
                               "\xe2\x82"
                               "A",
                               "A", R + "A"},
                      Utf8Case{"SurrogateIsNotUtf8", "\xe2\x82\xac\xed\xa0\x80!", "\xe2\x82\xac!",
                               "\xe2\x82\xac" + R + R + R + "!"},
                      Utf8Case{"Overlong", "\xc0\xaf", "", R + R},
                      Utf8Case{"BeyondTheLastCodePoint", "\xf4\x90\x80\x80", "", R + R + R + R},
                      Utf8Case{"BadSecondByteStartsAfresh", "\xe0\xc3\xa9", "\xc3\xa9", R + "\xc3\xa9"}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace

namespace {

TEST(ShownName, DirectionControlsBecomeVisibleMarks)
{
    // U+202E, the right-to-left override: a viewer that obeys it shows the rest backwards, so this
    // name would read W1-4pm.mov.
    const std::string RLO = "\xE2\x80\xAE";
    EXPECT_EQ(shown_name("W1-" + RLO + "vom.mp4"), "W1-\u2039RLO\u203Avom.mp4");
    // The literal is split because b to f are hex digits: written together, \xA6b would be taken
    // as one escape.
    EXPECT_EQ(shown_name("a\xE2\x81\xA6"
                         "b\xE2\x81\xA9"
                         "c\xE2\x80\x8F"
                         "d\xD8\x9C"
                         "e\xE2\x80\xAA"
                         "f\xE2\x80\xAC"),
              "a\u2039LRI\u203Ab\u2039PDI\u203Ac\u2039RLM\u203Ad\u2039ALM\u203Ae\u2039LRE\u203Af\u2039PDF\u203A");
    // Other text outside ASCII, Arabic and Hebrew letters included, is left as it is.
    for (const std::string kept : {"Caf\xC3\xA9 'Live'.mov", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.mov",
                                   "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85.mov", "\xE2\x80\x94 dash \xE2\x80\xA6", ""})
        EXPECT_EQ(shown_name(kept), kept);
}

} // namespace
