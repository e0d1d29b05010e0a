/*
 * Checks the JSON text that status_json() writes for a list of decks, character by character,
 * including field order and spacing. Each case pairs a list of DeckStatus values with the exact
 * text, and deck() with REST keeps the fields that a case does not care about out of sight.
 */
#include "api/RequestRouting.h"

#include <gtest/gtest.h>

namespace {

DeckStatus deck(std::string name, std::optional<std::string> clip)
{
    // Connected, not playing, queue off and empty, position -1. REST spells out the same last
    // three values, so the two have to change together.
    return DeckStatus{std::move(name), true, false, std::move(clip), false, 0, -1};
}

struct StatusCase {
    std::string name;
    std::vector<DeckStatus> decks;
    // The whole expected output. An absent clip is written as null, without quotes.
    std::string json;
};
void PrintTo(const StatusCase& c, std::ostream* out)
{
    *out << c.name;
}

class StatusJson : public testing::TestWithParam<StatusCase> { };

TEST_P(StatusJson, IsOneAsciiLine)
{
    EXPECT_EQ(status_json(GetParam().decks), GetParam().json);
}

// Ends with the brace that closes one deck. A case adds the outer brace itself, or a comma and the
// next deck.
const std::string REST = R"("queue_mode": false, "queue_length": 0, "queue_position": -1})";

INSTANTIATE_TEST_SUITE_P(
    Decks, StatusJson,
    testing::Values(
        StatusCase{"no_decks", {}, "{}"},
        StatusCase{
            "every_field_in_order",
            {DeckStatus{"Deck 1", true, true, "Intro.mov", true, 3, 1}},
            R"({"Deck 1": {"connected": true, "playing": true, "clip": "Intro.mov", "queue_mode": true, "queue_length": 3, "queue_position": 1}})"},
        StatusCase{"separators_inside_names_are_data",
                   {deck("Deck 1", "a\", \"b\": c")},
                   R"({"Deck 1": {"connected": true, "playing": false, "clip": "a\", \"b\": c", )" + REST + "}"},
        StatusCase{"control_characters_escaped",
                   {deck("Deck\t1", "line\nbreak\x7f")},
                   R"({"Deck\t1": {"connected": true, "playing": false, "clip": "line\nbreak\u007f", )" + REST + "}"},
        StatusCase{"bytes_that_are_not_utf8_become_replacement",
                   {deck("Deck 1", "bad\xff")},
                   R"({"Deck 1": {"connected": true, "playing": false, "clip": "bad\ufffd", )" + REST + "}"},
        StatusCase{"repeated_name_keeps_first_place_last_state",
                   {deck("Deck 1", "a"), deck("Deck 2", std::nullopt), deck("Deck 1", "b")},
                   R"({"Deck 1": {"connected": true, "playing": false, "clip": "b", )" + REST
                       + R"(, "Deck 2": {"connected": true, "playing": false, "clip": null, )" + REST + "}"}),
    [](const testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

} // namespace
