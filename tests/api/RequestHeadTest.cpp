/*
 * Checks how a request's head is found in the received bytes and then read. find_head_end() tells
 * where the head stops, or that more data is needed. parse_request_head() turns a complete head
 * into a RequestHead that is either routable, with refusal status 0, or carries the status and
 * one-line text of its refusal. oversized_request() covers data that grew too large before its
 * head ended. Even a refused head keeps the method and target where they are usable, with "-" in
 * place of what is not.
 */
#include "api/RequestHead.h"

#include <gtest/gtest.h>

namespace {

// The answer of find_head_end() when the blank line has not arrived yet.
constexpr size_t INCOMPLETE = std::string::npos;

struct HeadEndCase {
    std::string name;
    std::string data;
    // The offset just past the blank line, which is where a body would start: 16 + 9 + 2 = 27 for
    // the first case.
    size_t end;
};
// GoogleTest picks this up by overload and prints the case's name instead of the raw bytes, which
// may hold control characters.
void PrintTo(const HeadEndCase& c, std::ostream* out)
{
    *out << c.name;
}

class HeadEnd : public testing::TestWithParam<HeadEndCase> { };

TEST_P(HeadEnd, IsFoundWholeAndWhenArrivingByteByByte)
{
    // The same data is searched twice, once whole and once as a slow connection would deliver it.
    // Both have to give the same end.
    const std::string& data = GetParam().data;
    EXPECT_EQ(find_head_end(data), GetParam().end);

    // The server resumes the search where the previous read ended.
    size_t found = INCOMPLETE;
    // The second argument is the number of bytes already searched. A line ending can be split
    // across two reads, so the search has to take account of bytes before that point. The loop
    // stops at the first hit, so an end reported too early fails too. Empty data skips the loop
    // and leaves INCOMPLETE.
    for (size_t size = 1; size <= data.size() && found == INCOMPLETE; ++size)
        found = find_head_end(std::string_view(data).substr(0, size), size - 1);
    EXPECT_EQ(found, GetParam().end);
}

// Line endings may be CRLF, a bare LF or a mix, but two CRs before an LF do not make a blank line.
// An empty first line ends the head at once, at offset 2. A blank line inside the body is not
// reached, because the first one wins. The names serve as test names, so they must be unique and
// use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Heads, HeadEnd,
                         testing::Values(HeadEndCase{"crlf", "GET / HTTP/1.0\r\nHost: a\r\n\r\n", 27},
                                         HeadEndCase{"bare_lf", "GET / HTTP/1.0\nHost: a\n\n", 24},
                                         HeadEndCase{"lf_then_crlf", "GET / HTTP/1.0\n\r\n", 17},
                                         HeadEndCase{"body_after_head", "POST / HTTP/1.0\r\n\r\nhello\r\n\r\n", 19},
                                         HeadEndCase{"no_blank_line_yet", "GET / HTTP/1.0\r\nHost: a\r\n", INCOMPLETE},
                                         HeadEndCase{"cr_cr_is_not_blank", "GET / HTTP/1.0\r\r\n", INCOMPLETE},
                                         HeadEndCase{"empty_first_line", "\r\nGET / HTTP/1.0\r\n\r\n", 2},
                                         HeadEndCase{"nothing", "", INCOMPLETE}),
                         [](const testing::TestParamInfo<HeadEndCase>& info) { return info.param.name; });

struct HeadCase {
    std::string name;
    std::string head;
    int refusal_status; // 0: routed
    // "-" when the method is missing, too long or not a valid token. The target is judged
    // separately, so one can be kept while the other is not.
    std::string method;
    std::string target;
};
void PrintTo(const HeadCase& c, std::ostream* out)
{
    *out << c.name;
}

class HeadParsing : public testing::TestWithParam<HeadCase> { };

TEST_P(HeadParsing, RoutesGetsAndRefusesTheRest)
{
    const RequestHead head = parse_request_head(GetParam().head);
    EXPECT_EQ(head.refusal_status, GetParam().refusal_status) << head.refusal_body;
    EXPECT_EQ(head.method, GetParam().method);
    EXPECT_EQ(head.target, GetParam().target);
    // Only a 400 carries this prefix; the 501 for another method has its own wording.
    if (head.refusal_status == 400) {
        EXPECT_TRUE(head.refusal_body.starts_with("Bad request: ")) << head.refusal_body;
    }
    // The text has to stay on one line, whatever the request contained.
    EXPECT_EQ(head.refusal_body.find('\n'), std::string::npos) << head.refusal_body;
}

// Methods are case-sensitive, so "get" is unsupported (501) rather than malformed (400). The
// target is passed on undecoded. A repeated header is accepted only if both values agree once
// trimmed. In the control-byte case the literal is split because \x01 followed by "a" would be
// read as one longer escape. The binary case gives its length, 11 + 4 = 15, because its zero bytes
// would otherwise end the string.
INSTANTIATE_TEST_SUITE_P(
    Heads, HeadParsing,
    testing::Values(HeadCase{"get_http10", "GET /play?deck=2 HTTP/1.0\r\n\r\n", 0, "GET", "/play?deck=2"},
                    HeadCase{"get_http11_with_headers", "GET /status HTTP/1.1\r\nHost: deck\r\nAccept: */*\r\n\r\n", 0,
                             "GET", "/status"},
                    HeadCase{"bare_lf_lines", "GET /next HTTP/1.1\nHost: deck\n\n", 0, "GET", "/next"},
                    HeadCase{"target_kept_as_received", "GET /p%6Cay/?a=%C3%A9+b HTTP/1.0\r\n\r\n", 0, "GET",
                             "/p%6Cay/?a=%C3%A9+b"},
                    HeadCase{"post", "POST /play HTTP/1.1\r\nContent-Length: 5\r\n\r\n", 501, "POST", "/play"},
                    HeadCase{"head", "HEAD / HTTP/1.0\r\n\r\n", 501, "HEAD", "/"},
                    HeadCase{"lower_case_get_is_another_method", "get /play HTTP/1.0\r\n\r\n", 501, "get", "/play"},
                    HeadCase{"no_version", "GET /play\r\n\r\n", 400, "GET", "/play"},
                    HeadCase{"bad_version", "GET /play HTTP/9.9\r\n\r\n", 400, "GET", "/play"},
                    HeadCase{"version_not_http", "GET /play FOO/1.0\r\n\r\n", 400, "GET", "/play"},
                    HeadCase{"junk_after_version", "GET /play HTTP/1.0 extra\r\n\r\n", 400, "GET", "/play"},
                    HeadCase{"control_byte_in_target",
                             std::string("GET /pl\x01"
                                         "ay HTTP/1.0\r\n\r\n"),
                             400, "GET", "-"},
                    HeadCase{"method_not_a_token", "G(T /play HTTP/1.0\r\n\r\n", 400, "-", "/play"},
                    HeadCase{"method_too_long", std::string(40, 'G') + " /play HTTP/1.0\r\n\r\n", 400, "-", "/play"},
                    HeadCase{"uri_too_long", "GET /" + std::string(20000, 'a') + " HTTP/1.0\r\n\r\n", 400, "GET", "-"},
                    HeadCase{"binary_junk", std::string("\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03\r\n\r\n", 15),
                             400, "-", "-"},
                    HeadCase{"empty_request_line", "\r\n", 400, "-", "-"},
                    // Headers that parsers read in different ways are refused, never guessed at.
                    HeadCase{"disagreeing_origins",
                             "GET /play HTTP/1.1\r\nOrigin: http://a.example\r\nOrigin: http://b.example\r\n\r\n", 400,
                             "GET", "/play"},
                    HeadCase{"disagreeing_hosts", "GET /play HTTP/1.1\r\nHost: 10.0.0.1\r\nhost: evil.example\r\n\r\n",
                             400, "GET", "/play"},
                    HeadCase{"disagreeing_referers",
                             "GET /play HTTP/1.1\r\nReferer: http://10.0.0.1/\r\nReferer: http://evil.example/\r\n\r\n",
                             400, "GET", "/play"},
                    HeadCase{"disagreeing_fetch_sites",
                             "GET /play HTTP/1.1\r\nSec-Fetch-Site: none\r\nSec-Fetch-Site: cross-site\r\n\r\n", 400,
                             "GET", "/play"},
                    HeadCase{"fetch_site_list", "GET /play HTTP/1.1\r\nSec-Fetch-Site: cross-site, none\r\n\r\n", 400,
                             "GET", "/play"},
                    HeadCase{"line_starting_with_bare_cr",
                             "GET /play HTTP/1.1\r\n\rOrigin: http://evil.example\r\n\r\n", 400, "GET", "/play"},
                    HeadCase{"blank_before_colon", "GET /play HTTP/1.1\r\nOrigin : http://evil.example\r\n\r\n", 400,
                             "GET", "/play"},
                    HeadCase{"same_header_twice_alike",
                             "GET /play HTTP/1.1\r\nHost: 10.0.0.1\r\nHost:  10.0.0.1\r\n\r\n", 0, "GET", "/play"},
                    HeadCase{"header_name_too_long", "GET /play HTTP/1.0\r\n" + std::string(300, 'X') + "\r\n\r\n", 400,
                             "GET", "/play"},
                    HeadCase{"too_many_headers",
                             [] {
                                 std::string head = "GET /play HTTP/1.0\r\n";
                                 // 150 headers with different names, X-0 to X-149, so that the
                                 // refusal comes from their number and not from a disagreement
                                 // between repeated ones.
                                 for (int i = 0; i < 150; ++i)
                                     head += "X-" + std::to_string(i) + ": y\r\n";
                                 // The blank line completes the head; the refusal is not for a
                                 // head that is cut short.
                                 return head + "\r\n";
                             }(),
                             400, "GET", "/play"}),
    [](const testing::TestParamInfo<HeadCase>& info) { return info.param.name; });

TEST(RequestHead, UnsupportedMethodNamesIt)
{
    // The body repeats the method as it was sent, which tells the caller what was not accepted.
    EXPECT_EQ(parse_request_head("POST / HTTP/1.0\r\n\r\n").refusal_body, "Unsupported method ('POST')");
}

TEST(RequestHead, ReadsWhereARequestComesFromWhateverItsMethod)
{
    // Header names match in any case, and spaces or tabs around a value are dropped while those
    // inside it stay, as in "Bearer k k". The method is one that gets refused on purpose: the
    // headers are still read, so the origin of a refused request is known.
    const RequestHead head
        = parse_request_head("POST /play HTTP/1.1\r\nhost:  192.168.1.20:8089 \r\nORIGIN: http://a.example\r\n"
                             "sec-fetch-site:\tcross-site\r\nAuthorization: Bearer k k\r\n"
                             "Referer: http://a.example/page\r\nAccept: image/*\r\nUpgrade-Insecure-Requests: 1\r\n"
                             "Sec-Fetch-User: ?1\r\nPurpose: prefetch\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(head.refusal_status, 501);
    EXPECT_EQ(head.host, "192.168.1.20:8089");
    EXPECT_EQ(head.origin, "http://a.example");
    EXPECT_EQ(head.sec_fetch_site, "cross-site");
    EXPECT_EQ(head.authorization, "Bearer k k");
    EXPECT_EQ(head.referer, "http://a.example/page");
    EXPECT_EQ(head.accept, "image/*");
    EXPECT_EQ(head.upgrade_insecure_requests, "1");
    EXPECT_EQ(head.sec_fetch_user, "?1");
    EXPECT_EQ(head.purpose, "prefetch");

    // A header sent without a value gives an empty string, one not sent gives std::nullopt. Code
    // that uses these fields can rely on the difference.
    const RequestHead bare = parse_request_head("GET /play HTTP/1.0\r\nHost:\r\n\r\n");
    EXPECT_EQ(bare.host, "");
    EXPECT_EQ(bare.origin, std::nullopt);
    EXPECT_EQ(bare.sec_fetch_site, std::nullopt);
    EXPECT_EQ(bare.authorization, std::nullopt);
    EXPECT_EQ(bare.referer, std::nullopt);
    EXPECT_EQ(bare.purpose, std::nullopt);
}

TEST(RequestHead, OversizedHeadKeepsWhatItsRequestLineShows)
{
    // The filler alone is as long as the limit and no blank line follows, so the head is too large
    // and still unfinished. Its request line is complete, though, and can be shown in the log.
    const std::string data = "GET /play?deck=2 HTTP/1.1\r\nX-Filler: " + std::string(RequestHead::MAX_SIZE, 'a');
    const RequestHead head = oversized_request(data);
    EXPECT_EQ(head.refusal_status, 400);
    EXPECT_EQ(head.method, "GET");
    EXPECT_EQ(head.target, "/play?deck=2");

    // A target longer than any request line may carry is not repeated in the log.
    const RequestHead endless = oversized_request("GET /" + std::string(RequestHead::MAX_SIZE, 'a'));
    // The method ends at the first space and is known even though the request line never ends.
    EXPECT_EQ(endless.method, "GET");
    EXPECT_EQ(endless.target, "-");
}

} // namespace
