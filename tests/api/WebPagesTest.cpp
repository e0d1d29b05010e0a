/*
 * Checks the web pages that the API server hands to browsers: which paths exist, the headers they
 * carry, when a cached copy is still good, and who may load them. The PagesServer fixture starts a
 * real server on a free loopback port, and get() sends one request per connection and splits the
 * answer. The parameterized fixtures build on it with a table of cases each. FakeHost records what
 * is posted to it, which lets the tests show that loading a page triggers no action.
 */
#include "FakeHost.h"
#include "RawClient.h"
#include "TempHome.h"
#include "api/SpoolwiseAPIServer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Contains an ampersand on purpose: in a query it has to be written as %26, or the value would end
// there.
const std::string KEY = "Tr0ub4dor&3";

// The crew's pages from a real server on loopback, as a browser asks for them.
class PagesServer : public testing::Test {
protected:
    void SetUp() override
    {
        // Startup output is captured and thrown away so that it does not mix with the test report.
        testing::internal::CaptureStdout();
        server.start();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(server.bound());
    }

    RawAnswer get(const std::string& target, const std::string& headers = "")
    {
        // A new connection for each request, because the answer is read until the server closes
        // it.
        RawClient client(server.port());
        // The Host header names a fixed port, not the one the system chose. Extra headers are
        // pasted in as they are, so each line of them must end with CRLF.
        client.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:8089\r\n" + headers + "\r\n");
        const std::optional<std::string> answer = client.read_to_end();
        // EXPECT rather than ASSERT, since a function that returns a value can't use the latter.
        // The empty fallback lets the caller's own checks fail as well.
        EXPECT_TRUE(answer) << "connection left open";
        return split_answer(answer.value_or(""));
    }

    void require_key()
    {
        ApiAccess access;
        access.key = KEY;
        // Applied to a server that is already running, so it has to come before the request it
        // should affect.
        server.set_access(access);
    }

    // The server is declared last and thus destroyed first, before the host it refers to.
    TempHome home;
    FakeHost host;
    SpoolwiseAPIServer server{host, 0, "127.0.0.1"};
};

bool has_header(const RawAnswer& answer, const std::string& line)
{
    // Compares the complete line, so the name's case and the value's exact text both matter.
    return std::find(answer.headers.begin(), answer.headers.end(), line) != answer.headers.end();
}

std::string header_value(const RawAnswer& answer, const std::string& name)
{
    // Takes the first header of that name, in exactly this case. The result is empty both when the
    // header is missing and when its value is.
    for (const std::string& header : answer.headers)
        if (header.starts_with(name + ": "))
            return header.substr(name.size() + 2);
    return {};
}

struct PageCase {
    std::string target;
    std::string content_type; // empty for a 404
    std::string holds; // a piece of the body that shows which file it is
};
void PrintTo(const PageCase& c, std::ostream* out)
{
    *out << c.target;
}

// PagesServer already derives from testing::Test. TestWithParam would bring in that base a second
// time, so only the parameter interface is added.
class PageFiles : public PagesServer, public testing::WithParamInterface<PageCase> { };

TEST_P(PageFiles, AreServedWithTheirTypeAPolicyAndAValidator)
{
    const PageCase& c = GetParam();
    const RawAnswer answer = get(c.target);
    if (c.content_type.empty()) {
        EXPECT_EQ(answer.status_line, "HTTP/1.0 404 Not Found");
        // Matters most for the path with "..": it must not be resolved to /play and start a deck.
        EXPECT_TRUE(host.posted().empty());
        return;
    }
    EXPECT_EQ(answer.status_line, "HTTP/1.0 200 OK");
    EXPECT_TRUE(has_header(answer, "Content-Type: " + c.content_type)) << c.target;
    EXPECT_TRUE(has_header(answer, "Content-Security-Policy: default-src 'self'"));
    EXPECT_TRUE(has_header(answer, "X-Content-Type-Options: nosniff"));
    // With no-cache a browser may keep the page but has to ask again before using it. The ETag
    // checked next is what makes that question cheap.
    EXPECT_TRUE(has_header(answer, "Cache-Control: no-cache"));
    EXPECT_FALSE(header_value(answer, "ETag").empty());
    EXPECT_NE(answer.body.find(c.holds), std::string::npos) << answer.body.substr(0, 200);
    // Nothing from another host: the one address in the files is the SVG namespace, a name
    // that is never fetched.
    std::string body = answer.body;
    const std::string svg_namespace = "http://www.w3.org/2000/svg";
    // Erases a single occurrence, so a second one would fail the check below, as would any other
    // absolute address.
    if (const size_t at = body.find(svg_namespace); at != std::string::npos)
        body.erase(at, svg_namespace.size());
    EXPECT_EQ(body.find("://"), std::string::npos);
    EXPECT_TRUE(host.posted().empty());
}

// The text in the third column occurs in the expected file, which shows that the path led to the
// right one: /clock and /clock/ both give the page that loads clock.js. An empty content type
// marks a path that must answer 404.
INSTANTIATE_TEST_SUITE_P(
    Paths, PageFiles,
    testing::Values(PageCase{"/", "text/html; charset=utf-8", "/pages/overview.js"},
                    PageCase{"/clock?deck=2", "text/html; charset=utf-8", "/pages/clock.js"},
                    PageCase{"/clock/?deck=2&show=elapsed", "text/html; charset=utf-8", "/pages/clock.js"},
                    PageCase{"/pages/pages.css", "text/css; charset=utf-8", ".tile"},
                    PageCase{"/pages/deckfeed.js", "text/javascript; charset=utf-8", "EventSource"},
                    PageCase{"/pages/overview.js", "text/javascript; charset=utf-8", "requestAnimationFrame"},
                    PageCase{"/pages/clock.js", "text/javascript; charset=utf-8", "NEXT: "},
                    PageCase{"/pages/icon.svg", "image/svg+xml", "<svg"},
                    // The pages have their own paths; their files are not a second way in.
                    PageCase{"/pages/overview.html", "", ""}, PageCase{"/pages/", "", ""},
                    PageCase{"/pages/missing.js", "", ""}, PageCase{"/pages/../play?deck=2", "", ""}));

struct ValidatorCase {
    std::string name;
    // The tag is not known until the page has been fetched, so the table holds a marker that the
    // test replaces.
    std::string if_none_match; // "ETAG" stands for the page's own
    bool unchanged; // answered 304 without the body
};
void PrintTo(const ValidatorCase& c, std::ostream* out)
{
    *out << c.name;
}

class Validators : public PagesServer, public testing::WithParamInterface<ValidatorCase> { };

TEST_P(Validators, AnUnchangedPageIsNotSentAgain)
{
    const ValidatorCase& c = GetParam();
    const std::string etag = header_value(get("/"), "ETag");
    // More than two characters means there is something between the quotes. An empty tag would
    // make the comparisons below worthless.
    ASSERT_TRUE(etag.size() > 2 && etag.front() == '"' && etag.back() == '"') << etag;
    std::string sent = c.if_none_match;
    // The real tag brings its own quotes: W/ETAG becomes W/ followed by the quoted tag. Cases
    // without the marker are sent unchanged.
    if (const size_t at = sent.find("ETAG"); at != std::string::npos)
        sent.replace(at, 4, etag);
    const RawAnswer answer = get("/", "If-None-Match: " + sent + "\r\n");
    if (c.unchanged) {
        EXPECT_EQ(answer.status_line, "HTTP/1.0 304 Not Modified");
        EXPECT_EQ(answer.body, "");
        // The 304 repeats the tag, so the browser can tell which copy it confirms.
        EXPECT_EQ(header_value(answer, "ETag"), etag);
    } else {
        EXPECT_EQ(answer.status_line, "HTTP/1.0 200 OK");
        EXPECT_NE(answer.body.find("<!DOCTYPE html>"), std::string::npos);
    }
}

// The weak prefix is ignored in the comparison, and one match in a list is enough. A star matches
// whatever the page's tag is. The quoted empty tag is a real value that differs from the page's.
INSTANTIATE_TEST_SUITE_P(Headers, Validators,
                         testing::Values(ValidatorCase{"its_own", "ETAG", true},
                                         ValidatorCase{"weak_form", "W/ETAG", true},
                                         ValidatorCase{"in_a_list", "\"0ld\", ETAG", true},
                                         ValidatorCase{"any", "*", true},
                                         ValidatorCase{"another", "\"0ld\"", false},
                                         ValidatorCase{"empty", "\"\"", false}),
                         [](const testing::TestParamInfo<ValidatorCase>& info) { return info.param.name; });

TEST_F(PagesServer, EachFileHasItsOwnValidatorAndAnActionHasNone)
{
    const std::string overview = header_value(get("/"), "ETag");
    const std::string clock = header_value(get("/clock"), "ETag");
    EXPECT_NE(overview, clock);
    // The same file gives the same tag on a second request; otherwise no cached copy would ever be
    // confirmed.
    EXPECT_EQ(header_value(get("/"), "ETag"), overview);
    // An action's answer is never a cached page's.
    const RawAnswer play = get("/play?deck=2", "If-None-Match: *\r\n");
    // The star would match any page's tag, so a 304 here would mean that the action had been
    // handled like a cached file.
    EXPECT_NE(play.status_line, "HTTP/1.0 304 Not Modified");
    EXPECT_EQ(header_value(play, "ETag"), "");
}

// A browser opening the page from its address bar: the navigation an action would be refused.
const std::string ADDRESS_BAR = "Sec-Fetch-Site: none\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-User: ?1\r\n"
                                "Sec-Fetch-Dest: document\r\nUpgrade-Insecure-Requests: 1\r\n"
                                "Accept: text/html,application/xhtml+xml,*/*;q=0.8\r\n";

struct AccessCase {
    std::string name;
    std::string target;
    std::string headers;
    // False leaves the server as it started, with no key required.
    bool keyed; // the API key is set
    int status;
};
void PrintTo(const AccessCase& c, std::ostream* out)
{
    *out << c.name;
}

class PageAccess : public PagesServer, public testing::WithParamInterface<AccessCase> { };

TEST_P(PageAccess, PagesNeedTheKeyTheirFilesDoNotAndOtherSitesGetNeither)
{
    const AccessCase& c = GetParam();
    if (c.keyed)
        require_key();
    // The key is set by now, if the case asks for it. The status is compared with a blank after
    // it, so that only the full number matches.
    const RawAnswer answer = get(c.target, c.headers);
    EXPECT_TRUE(answer.status_line.starts_with("HTTP/1.0 " + std::to_string(c.status) + " ")) << answer.status_line;
    // Holds for the accepted requests too: opening a page posts nothing to the host.
    EXPECT_TRUE(host.posted().empty());
}

// With a key set, the two pages answer 401 without it or with a wrong one, while their script is
// served regardless: the Referer in that case carries a wrong key and the answer is still 200. An
// unknown file gives 404 rather than 401. Requests from another site get 403 even when no key is
// set, whether Sec-Fetch-Site or only Origin shows where they come from.
INSTANTIATE_TEST_SUITE_P(
    Requests, PageAccess,
    testing::Values(
        AccessCase{"typed_into_the_address_bar", "/", ADDRESS_BAR, false, 200},
        AccessCase{"clock_typed_into_the_address_bar", "/clock?deck=1", ADDRESS_BAR, false, 200},
        AccessCase{"without_the_key", "/", ADDRESS_BAR, true, 401},
        AccessCase{"clock_without_the_key", "/clock?deck=1", ADDRESS_BAR, true, 401},
        AccessCase{"with_a_wrong_key", "/?key=nope", ADDRESS_BAR, true, 401},
        AccessCase{"with_the_key", "/?key=Tr0ub4dor%263", ADDRESS_BAR, true, 200},
        AccessCase{"clock_with_the_key", "/clock?deck=1&key=Tr0ub4dor%263", ADDRESS_BAR, true, 200},
        // The page's own script, loaded by the page that was let in with the key.
        AccessCase{"script_without_the_key", "/pages/deckfeed.js",
                   "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Dest: script\r\nReferer: http://127.0.0.1:8089/?key=x\r\n",
                   true, 200},
        AccessCase{"unknown_file_without_the_key", "/pages/nothing.js", "", true, 404},
        AccessCase{"framed_by_another_site", "/", "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Dest: iframe\r\n", false,
                   403},
        AccessCase{"script_for_another_site", "/pages/deckfeed.js",
                   "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Dest: script\r\nReferer: http://evil.example/\r\n", false,
                   403},
        AccessCase{"fetched_by_another_site", "/clock?deck=1", "Origin: http://evil.example\r\n", false, 403}),
    [](const testing::TestParamInfo<AccessCase>& info) { return info.param.name; });

} // namespace
