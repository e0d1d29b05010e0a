/*
 * Checks how a request target is split into path and query, and how the query becomes parameters.
 * Both are table tests on plain strings and need no server. Parameters are compared through
 * format_params, so each query case covers the parser and the text of the record together.
 */
#include "api/RequestRouting.h"

#include <gtest/gtest.h>

namespace {

struct QueryCase {
    std::string name;
    std::string query;
    std::string params; // as the "HTTP parsed" record writes them
};
void PrintTo(const QueryCase& c, std::ostream* out)
{
    *out << c.name;
}

class QueryParsing : public testing::TestWithParam<QueryCase> { };

TEST_P(QueryParsing, GivesTheParamsTheTraceRecordShows)
{
    EXPECT_EQ(format_params(parse_query(GetParam().query)), GetParam().params);
}

// Pairs are split before escapes are decoded, so %26 inside a value stays data. %64 is the letter
// d: in deck=1&slot=4&%64eck=5 the third pair replaces the first one's value but keeps its place,
// giving deck 5, then slot 4. A pair with an empty value is dropped before it can replace
// anything, so a=1&a= keeps 1. In %E2%82x the two bytes begin a three-byte character that is never
// finished; they become one U+FFFD and the x survives.
INSTANTIATE_TEST_SUITE_P(
    Queries, QueryParsing,
    testing::Values(QueryCase{"empty", "", "{}"},
                    QueryCase{"plus_is_a_space", "clip=Big+Intro", "{'clip': 'Big Intro'}"},
                    QueryCase{"encoded_plus_stays_a_plus", "a=1%2B1", "{'a': '1+1'}"},
                    QueryCase{"escapes_are_utf8", "clip=Caf%C3%A9%20%E2%9C%93", "{'clip': 'Café ✓'}"},
                    QueryCase{"escapes_decode_in_names", "%64eck=2", "{'deck': '2'}"},
                    QueryCase{"malformed_escapes_stay_literal", "a=100%&b=%zz&c=%4",
                              "{'a': '100%', 'b': '%zz', 'c': '%4'}"},
                    QueryCase{"bytes_that_are_not_utf8_become_replacement", "a=%FF&b=%E2%82x&c=%C3",
                              "{'a': '\xEF\xBF\xBD', 'b': '\xEF\xBF\xBDx', 'c': '\xEF\xBF\xBD'}"},
                    QueryCase{"empty_value_is_dropped", "deck=&slot=2", "{'slot': '2'}"},
                    QueryCase{"pair_without_equals_is_dropped", "flag&slot=2", "{'slot': '2'}"},
                    QueryCase{"first_equals_splits", "expr=a=b", "{'expr': 'a=b'}"},
                    QueryCase{"empty_name_is_kept", "=x", "{'': 'x'}"},
                    QueryCase{"empty_pairs_are_skipped", "&&a=1&", "{'a': '1'}"},
                    QueryCase{"encoded_ampersand_is_data", "a=x%26y%3Dz", "{'a': 'x&y=z'}"},
                    QueryCase{"semicolon_does_not_separate", "a=1;b=2", "{'a': '1;b=2'}"},
                    QueryCase{"last_value_wins_in_first_place", "a=1&b=2&a=3", "{'a': '3', 'b': '2'}"},
                    QueryCase{"later_empty_value_does_not_clear", "a=1&a=", "{'a': '1'}"},
                    QueryCase{"encoded_name_repeats_plain_one", "deck=1&slot=4&%64eck=5", "{'deck': '5', 'slot': '4'}"},
                    QueryCase{"quote_switches_repr_quotes", "q=it%27s", "{'q': \"it's\"}"},
                    QueryCase{"control_characters_are_escaped_in_the_record", "q=a%0Ab", "{'q': 'a\\nb'}"}),
    [](const testing::TestParamInfo<QueryCase>& info) { return info.param.name; });

struct TargetCase {
    std::string name;
    std::string target;
    std::string path;
    std::string query;
};
void PrintTo(const TargetCase& c, std::ostream* out)
{
    *out << c.name;
}

class TargetSplitting : public testing::TestWithParam<TargetCase> { };

TEST_P(TargetSplitting, CutsAtTheFirstQuestionMarkAndTrimsSlashes)
{
    const SplitTarget split = split_target(GetParam().target);
    EXPECT_EQ(split.path, GetParam().path);
    EXPECT_EQ(split.query, GetParam().query);
}

// The cut at the question mark comes before the trimming, so only the path loses its trailing
// slashes: /queue/play//?deck=2 gives /queue/play, while Function=Queue/Clear/ keeps its last one.
// The root trims down to an empty path. Escapes in a path are left as they are, so /pl%61y does
// not turn into /play.
INSTANTIATE_TEST_SUITE_P(
    Targets, TargetSplitting,
    testing::Values(TargetCase{"plain", "/play", "/play", ""}, TargetCase{"trailing_slash", "/play/", "/play", ""},
                    TargetCase{"root_becomes_empty", "/", "", ""},
                    TargetCase{"every_trailing_slash", "/queue/play//?deck=2", "/queue/play", "deck=2"},
                    TargetCase{"inner_slashes_stay", "//play", "//play", ""},
                    TargetCase{"second_question_mark_is_query", "/a?b?c", "/a", "b?c"},
                    TargetCase{"slash_in_query_stays", "/api?Function=Queue/Clear/", "/api", "Function=Queue/Clear/"},
                    TargetCase{"path_is_not_decoded", "/pl%61y", "/pl%61y", ""},
                    TargetCase{"query_only", "?deck=2", "", "deck=2"}),
    [](const testing::TestParamInfo<TargetCase>& info) { return info.param.name; });

} // namespace
