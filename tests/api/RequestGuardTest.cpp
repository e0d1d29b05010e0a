/*
 * Checks the pieces that decide whether a request may pass, and what of it may reach the log. The
 * parsing helpers come first, mostly as tables of input and expected result, where std::nullopt
 * means the input is refused whole. Key comparison, key redaction and the shortening of logged
 * targets follow. The last tests hand RequestGuard a head built by head_with(), without a socket
 * or the head parser, and read the verdict from its status: 0 lets the request through, 403
 * refuses it.
 */
#include "api/RequestGuard.h"
#include "api/RequestRouting.h"

#include <gtest/gtest.h>

namespace {

struct HostCase {
    std::string value;
    // An absent result means the whole value was refused. An absent port inside a result only
    // means that none was given, as with "localhost:".
    std::optional<HostPort> want;
};

class HostParsing : public testing::TestWithParam<HostCase> { };

TEST_P(HostParsing, SplitsNameAndPort)
{
    // HostPort is compared as a whole, so a case fails on a wrong name as well as on a wrong port.
    EXPECT_EQ(parse_host(GetParam().value), GetParam().want);
}

// Names come back in lower case and without the final dot, while IPv6 addresses keep their
// brackets. An IPv6 address without brackets is refused, since its colons can't be told from the
// one before a port. Port 99999 is above 65535, and 80a is refused rather than read as 80.
INSTANTIATE_TEST_SUITE_P(Values, HostParsing,
                         testing::Values(HostCase{"192.168.1.20:8089", HostPort{"192.168.1.20", 8089}},
                                         HostCase{"Studio-PC.Local.", HostPort{"studio-pc.local", std::nullopt}},
                                         HostCase{"[::1]:8089", HostPort{"[::1]", 8089}},
                                         HostCase{"[FE80::1]", HostPort{"[fe80::1]", std::nullopt}},
                                         HostCase{"localhost:", HostPort{"localhost", std::nullopt}},
                                         HostCase{"", std::nullopt}, HostCase{":8089", std::nullopt},
                                         HostCase{"::1", std::nullopt}, HostCase{"[::1", std::nullopt},
                                         HostCase{"[::1]x", std::nullopt}, HostCase{"host:99999", std::nullopt},
                                         HostCase{"host:80a", std::nullopt}, HostCase{"user@host", std::nullopt},
                                         HostCase{"host/path", std::nullopt}));

// Short, hexadecimal and out-of-range forms are refused although some address parsers accept them:
// 127.1 and 0x7f.0.0.1 can both be read as loopback. Brackets are for IPv6 only, so a dotted quad
// inside them fails, and so does IPv6 without them.
TEST(IpLiteral, OnlyDottedQuadsAndBracketedIpv6)
{
    for (const char* yes :
         {"127.0.0.1", "192.168.1.20", "0.0.0.0", "255.255.255.255", "[::1]", "[fe80::1]", "[::ffff:10.0.0.1]"})
        EXPECT_TRUE(is_ip_literal(yes)) << yes;
    for (const char* no : {"256.1.1.1", "1.2.3", "1.2.3.4.5", "127.1", "0x7f.0.0.1", "1.2.3.4a", "::1", "[1.2.3.4]",
                           "[]", "[zz::1]", "localhost", "1..2.3"})
        EXPECT_FALSE(is_ip_literal(no)) << no;
}

struct OriginCase {
    std::string origin;
    // Absent when the text is not a plain origin, for instance because it carries a path or lacks
    // a scheme.
    std::optional<std::string> want;
};

class OriginNormalising : public testing::TestWithParam<OriginCase> { };

TEST_P(OriginNormalising, GivesSchemeHostAndOtherThanDefaultPort)
{
    EXPECT_EQ(normal_origin(GetParam().origin), GetParam().want);
}

// A port is dropped only when it is the default of its own scheme: 443 goes under https, but 80
// under https stays. One closing slash is tolerated, a longer path is not. The text "null", which
// browsers send for an opaque origin, gives no origin.
INSTANTIATE_TEST_SUITE_P(
    Values, OriginNormalising,
    testing::Values(OriginCase{"http://dashboard.local:8080", "http://dashboard.local:8080"},
                    OriginCase{"HTTP://Dashboard.Local:8080/", "http://dashboard.local:8080"},
                    OriginCase{"http://localhost:80", "http://localhost"},
                    OriginCase{"https://panel.example:443", "https://panel.example"},
                    OriginCase{"https://panel.example:80", "https://panel.example:80"},
                    OriginCase{"http://[::1]:8089", "http://[::1]:8089"}, OriginCase{"null", std::nullopt},
                    OriginCase{"dashboard.local:8080", std::nullopt}, OriginCase{"http://", std::nullopt},
                    OriginCase{"http://a.example/page", std::nullopt}, OriginCase{"://a.example", std::nullopt},
                    OriginCase{"1http://a.example", std::nullopt}));

TEST(BearerToken, TakesTheTokenOfTheBearerSchemeOnly)
{
    // The scheme matches in any case, and spaces or tabs around the token are dropped, while the
    // token itself is kept as written. There must be a blank after the scheme: "Bearerabc" is not
    // a token "abc".
    EXPECT_EQ(bearer_token("Bearer abc"), "abc");
    EXPECT_EQ(bearer_token("  bEARER \t a&b=c  "), "a&b=c");
    EXPECT_EQ(bearer_token("Bearer"), std::nullopt);
    EXPECT_EQ(bearer_token("Bearer   "), std::nullopt);
    EXPECT_EQ(bearer_token("Basic YTpi"), std::nullopt);
    EXPECT_EQ(bearer_token("Bearerabc"), std::nullopt);
}

TEST(KeysMatch, OnlyTheSameTextMatches)
{
    EXPECT_TRUE(keys_match("Tr0ub4dor&3", "Tr0ub4dor&3"));
    // The lengths are given because a plain literal would end at the zero byte. Text after such a
    // byte has to count in the comparison.
    EXPECT_TRUE(keys_match(std::string("a\0b", 3), std::string("a\0b", 3)));
    // Near misses: nothing at all, a prefix, one character more, another case, another last
    // character, and the same 11 characters followed by a zero byte.
    for (const std::string& other : std::vector<std::string>{"", "Tr0ub4dor", "Tr0ub4dor&33", "tr0ub4dor&3",
                                                             "Tr0ub4dor&4", std::string("Tr0ub4dor&3\0", 12)})
        EXPECT_FALSE(keys_match(other, "Tr0ub4dor&3")) << other;
}

struct RedactCase {
    std::string target;
    // The target as it may appear in the log, with *** in place of a key's value.
    std::string logged;
};

class KeyRedaction : public testing::TestWithParam<RedactCase> { };

TEST_P(KeyRedaction, HidesWhatTheQueryWouldReadAsTheKey)
{
    EXPECT_EQ(redact_key(GetParam().target), GetParam().logged);
}

// The name is compared after percent-decoding and in any case, so %6Bey and KEY both count, but
// k+ey does not. It may follow ?, &, ; or a comma. The value ends at a plain & or ?, whereas %26
// belongs to it: key=a%26b is hidden whole. An empty value is left as it stands, and longer names
// such as monkey or keys are not touched.
INSTANTIATE_TEST_SUITE_P(Targets, KeyRedaction,
                         testing::Values(RedactCase{"/play?deck=2", "/play?deck=2"}, RedactCase{"/play", "/play"},
                                         RedactCase{"/play?key=abc", "/play?key=***"},
                                         RedactCase{"/play?deck=2&key=a%26b&key=c&slot=1",
                                                    "/play?deck=2&key=***&key=***&slot=1"},
                                         RedactCase{"/play?%6Bey=abc&k+ey=d", "/play?%6Bey=***&k+ey=d"},
                                         RedactCase{"/play?key=&key&deck=1&", "/play?key=&key&deck=1&"},
                                         RedactCase{"/play?deck=1?key=x", "/play?deck=1?key=***"},
                                         RedactCase{"/play?KEY=x&Key=y", "/play?KEY=***&Key=***"},
                                         RedactCase{"/play?deck=2;key=x", "/play?deck=2;key=***"},
                                         RedactCase{"/play;key=x?deck=2", "/play;key=***?deck=2"},
                                         RedactCase{"/play?deck=2,kEy=x", "/play?deck=2,kEy=***"},
                                         RedactCase{"/play?%4BEY=x", "/play?%4BEY=***"},
                                         RedactCase{"/play?monkey=x&keys=y", "/play?monkey=x&keys=y"},
                                         RedactCase{"/play?a=1&&key=s", "/play?a=1&&key=***"}));

TEST(LogTarget, LongTargetsAreCutWithTheirLengthNotedAfterTheKeyIsHidden)
{
    EXPECT_EQ(log_target("/play?deck=2"), "/play?deck=2");
    // Exactly at the limit nothing is cut. One more character makes 513, so the limit is 512, and
    // the note gives the length before the cut.
    const std::string exact = "/" + std::string(MAX_LOGGED_TARGET - 1, 'a');
    EXPECT_EQ(log_target(exact), exact);
    EXPECT_EQ(log_target(exact + "b"), exact + "... (513 characters)");

    // The key straddles the cut: hidden first, so none of it shows.
    const std::string secret(600, 's');
    // 6 + 500 + 5 = 511 characters come before the secret, so a cut at 512 made first would leave
    // one character of it and no longer a whole value to hide. The length noted afterwards is that
    // of the unredacted target, 1111.
    const std::string keyed = "/play?" + std::string(500, 'p') + "&key=" + secret;
    const std::string logged = log_target(keyed);
    EXPECT_EQ(logged.find("sss"), std::string::npos) << logged;
    EXPECT_TRUE(logged.ends_with("... (" + std::to_string(keyed.size()) + " characters)")) << logged;

    // Never in the middle of a character.
    const std::string accents = "/" + std::string(MAX_LOGGED_TARGET - 2, 'a') + "\xC3\xA9\xC3\xA9";
    // The first accented letter takes bytes 512 and 513. Cutting at 512 would halve it, so the cut
    // moves back to 511. The number in the note counts bytes: 511 + 4 = 515.
    EXPECT_EQ(log_target(accents), "/" + std::string(MAX_LOGGED_TARGET - 2, 'a') + "... (515 characters)");
}

// ---- The verdict on a head alone ----

RequestHead head_with(std::optional<std::string> host, std::optional<std::string> origin,
                      std::optional<std::string> site = {})
{
    // An absent optional stands for a header that was not sent, which differs from one sent empty.
    // Fields not set here keep their defaults.
    RequestHead head;
    head.method = "GET";
    head.target = "/status";
    head.host = std::move(host);
    head.origin = std::move(origin);
    head.sec_fetch_site = std::move(site);
    return head;
}

TEST(RequestGuard, AsksForTheMachinesNamesOnlyWhenAHostNeedsThem)
{
    // Counts the calls to the name source. Neither an address nor localhost needs the machine's
    // names, so it stays at 0 for those.
    int asked = 0;
    RequestGuard guard([&] {
        ++asked;
        return std::vector<std::string>{"Studio-PC"};
    });
    EXPECT_EQ(guard.check(head_with("192.168.1.20:8089", std::nullopt)).status, 0);
    EXPECT_EQ(guard.check(head_with("localhost", std::nullopt)).status, 0);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(guard.check(head_with("studio-pc:8089", std::nullopt)).status, 0);
    // This host needs the names as well, yet the count stays at 1: the guard keeps the list from
    // the first lookup. The match ignores case, as "studio-pc" is found in a list that holds
    // "Studio-PC".
    EXPECT_EQ(guard.check(head_with("other-pc:8089", std::nullopt)).status, 403);
    EXPECT_EQ(asked, 1);
}

TEST(RequestGuard, SecFetchSiteValuesOfOtherSitesAreRefusedInAnyCase)
{
    RequestGuard guard([] { return std::vector<std::string>{}; });
    // A same-site request comes from a different origin on a related host, and is refused like a
    // cross-site one.
    for (const char* site : {"cross-site", "same-site", "Cross-Site"})
        EXPECT_EQ(guard.check(head_with("localhost", std::nullopt, site)).status, 403) << site;
    // A value the guard does not know passes. Only the two that name another site are refused.
    for (const char* site : {"none", "same-origin", "something-new"})
        EXPECT_EQ(guard.check(head_with("localhost", std::nullopt, site)).status, 0) << site;
}

} // namespace
