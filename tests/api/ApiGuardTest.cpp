/*
 * Runs the API server on loopback, sends it raw HTTP requests and checks which of them may make it
 * act. One fixture sets the allowed hosts and origins before the server starts, and a second adds
 * a key on top. Table-driven tests send one request per case, while the others send several to one
 * server and sometimes change its settings in between through set_access(). What counts is seen
 * from three sides: the answer's status, body and headers, the actions that reached the fake host,
 * and the entries in the log.
 */
#include "FakeHost.h"
#include "LogEntries.h"
#include "RawClient.h"
#include "TempHome.h"
#include "api/RequestRouting.h"
#include "api/SpoolwiseAPIServer.h"
#include "core/Version.h"

#include <Poco/Net/DNS.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// SetUp lists it with a trailing slash, while requests and expected headers use this bare form, so
// a match also shows that the slash was normalised away.
const std::string DASHBOARD = "http://dashboard.local:8080";

// A real server on loopback with an operator's dashboard and one DNS alias let in.
class GuardedServer : public testing::Test {
protected:
    // The lists are handed over before start(), so the very first request is already judged by
    // them.
    void SetUp() override
    {
        // Written as an operator might; the server normalises them.
        access.allowed_hosts = {" Spoolwise.Studio.LAN. "};
        // The second entry can never match; it shows that an unusable entry does not keep the good
        // one beside it from working.
        access.allowed_origins = {DASHBOARD + "/", "not an origin"};
        server.set_access(access);
        testing::internal::CaptureStdout();
        // Standard output is captured around the start and thrown away, so that what is printed
        // there stays out of the test's own output.
        server.start();
        testing::internal::GetCapturedStdout();
        // A fatal failure in SetUp makes gtest skip the test body, so no request is sent to a port
        // that was never bound.
        ASSERT_TRUE(server.bound());
    }

    // Sends the bytes as they stand on a connection of its own and splits everything that comes
    // back until the server closes it. A connection left open fails the test but yields an empty
    // answer, so the caller's checks still run. client_text, when given, receives the text by
    // which the log names this connection.
    RawAnswer exchange(const std::string& request, std::string* client_text = nullptr)
    {
        RawClient client(server.port());
        if (client_text)
            *client_text = client.client_text();
        client.send(request);
        const std::optional<std::string> answer = client.read_to_end();
        EXPECT_TRUE(answer) << "connection left open";
        return split_answer(answer.value_or(""));
    }

    // Members are destroyed in reverse order, so the server goes first, while the host it was
    // given and the home that holds the log still exist. Keep the server last.
    TempHome home;
    FakeHost host;
    ApiAccess access;
    // Port 0 lets the system choose a free port, which exchange() reads back with port(). The
    // requests still write 8089 in Host, since the cases expect Origin and Referer to be compared
    // with the Host header and not with the port in use.
    SpoolwiseAPIServer server{host, 0, "127.0.0.1"};
};

// The complete record after one play. It is compared as a whole list, so an action carried out
// twice fails just like one that is missing.
const std::vector<PostedAction> PLAYED_DECK_2{{"Deck 2", ApiAction::play, ""}};

// The header lines of an answer, without the Date line that changes every second.
std::vector<std::string> headers_but_date(const RawAnswer& answer)
{
    std::vector<std::string> headers = answer.headers;
    std::erase_if(headers, [](const std::string& h) { return h.starts_with("Date: "); });
    return headers;
}

// The full list in the order the server writes it, so an extra, missing or moved header fails the
// comparison. An echoed origin also brings "Vary: Origin", because the answer then depends on who
// asked: DASHBOARD gives both lines, "*" only the first, and an empty allow_origin neither.
// authenticate adds the challenge that goes with a 401.
std::vector<std::string> expected_headers(const std::string& allow_origin, bool authenticate = false)
{
    std::vector<std::string> headers{std::string("Server: Spoolwise/") + APP_VERSION, "Content-Type: text/plain"};
    if (!allow_origin.empty())
        headers.push_back("Access-Control-Allow-Origin: " + allow_origin);
    if (!allow_origin.empty() && allow_origin != "*")
        headers.push_back("Vary: Origin");
    if (authenticate)
        headers.push_back("WWW-Authenticate: Bearer");
    return headers;
}

// ---- Who is let in ----

struct GuardCase {
    // Becomes the last part of the gtest name, so it may hold only letters, digits and underscores
    // and must be unique within its suite.
    std::string name;
    std::string request; // sent as it stands
    int status; // 200 acts (plays Deck 2); 403 acts on nothing
    std::string allow_origin; // Access-Control-Allow-Origin of the answer; empty for none
};
// gtest finds this through the argument's namespace and prints the case's name in messages instead
// of the bytes of the struct.
void PrintTo(const GuardCase& c, std::ostream* out)
{
    *out << c.name;
}

// gtest builds a new fixture for each parameter, so every case has its own server and starts with
// nothing posted.
class Guard : public GuardedServer, public testing::WithParamInterface<GuardCase> { };

// Checks a refusal from both ends: the answer must say so, and the host must have received
// nothing.
TEST_P(Guard, LetsPanelsInAndKeepsPagesOut)
{
    const GuardCase& c = GetParam();
    const RawAnswer answer = exchange(c.request);
    // Whatever is not 200 is checked as a 403, so a case with a third status would need
    // expectations of its own here.
    const bool acts = c.status == 200;
    EXPECT_EQ(answer.status_line, acts ? "HTTP/1.0 200 OK" : "HTTP/1.0 403 Forbidden");
    EXPECT_EQ(answer.body, acts ? "Playing deck 2" : "Forbidden");
    EXPECT_EQ(headers_but_date(answer), expected_headers(c.allow_origin));
    EXPECT_EQ(host.posted(), acts ? PLAYED_DECK_2 : std::vector<PostedAction>());
}

// Builds a request that would play Deck 2 if let in. Each header line must bring its own CRLF; the
// one added here is the blank line that ends the head. No Host is supplied, so a case that needs
// one has to pass it.
std::string get(const std::string& headers)
{
    return "GET /play?deck=2 HTTP/1.1\r\n" + headers + "\r\n";
}

// This line alone is no reason to refuse: fetch_no_cors_without_referer carries it and is let in.
const std::string CHROME_UA = "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                              "Chrome/126.0.0.0 Safari/537.36\r\n";

INSTANTIATE_TEST_SUITE_P(
    Requests, Guard,
    testing::Values(
        // Button panels, Companion and curl, as they send today.
        GuardCase{"panel_by_address", get("Host: 192.168.1.20:8089\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\n"), 200,
                  "*"},
        GuardCase{"panel_on_this_machine", get("Host: localhost:8089\r\n"), 200, "*"},
        GuardCase{"http10_without_host", "GET /play?deck=2 HTTP/1.0\r\n\r\n", 200, "*"},
        GuardCase{"empty_host", get("Host:\r\n"), 200, "*"},
        GuardCase{"ipv6_loopback", get("Host: [::1]:8089\r\n"), 200, "*"},
        GuardCase{"address_without_port", get("Host: 127.0.0.1\r\n"), 200, "*"},
        GuardCase{"names_are_caseless", get("Host: LocalHost.:8089\r\n"), 200, "*"},
        GuardCase{"listed_alias", get("Host: spoolwise.studio.lan:8089\r\n"), 200, "*"},
        // A navigation acts only from a page of this API: one typed into the address bar looks
        // like a link on another site whose Referer was stripped.
        GuardCase{"address_bar",
                  get("Host: localhost:8089\r\n" + CHROME_UA
                      + "Sec-Fetch-Site: none\r\nSec-Fetch-Mode: navigate\r\n"
                        "Sec-Fetch-User: ?1\r\nSec-Fetch-Dest: document\r\n"),
                  403, "*"},
        GuardCase{"link_on_a_page_of_this_api",
                  get("Host: 192.168.1.20:8089\r\nUpgrade-Insecure-Requests: 1\r\n" + CHROME_UA
                      + "Referer: http://192.168.1.20:8089/\r\n"),
                  200, "*"},
        // The operator's own dashboard, let in by name, and a page of this very origin.
        GuardCase{"allowed_dashboard_fetch",
                  get("Host: 192.168.1.20:8089\r\n" + CHROME_UA + "Origin: " + DASHBOARD
                      + "\r\n"
                        "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: cors\r\nSec-Fetch-Dest: empty\r\n"),
                  200, DASHBOARD},
        GuardCase{"same_origin_fetch",
                  get("Host: 192.168.1.20:8089\r\nOrigin: http://192.168.1.20:8089\r\n"
                      "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Mode: cors\r\n"),
                  200, "http://192.168.1.20:8089"},
        GuardCase{"same_origin_default_port", get("Host: localhost:80\r\nOrigin: http://localhost\r\n"), 200,
                  "http://localhost"},

        // What a page on another site makes a current Chromium send.
        GuardCase{"cross_site_img",
                  get("Host: 192.168.1.20:8089\r\nConnection: keep-alive\r\n" + CHROME_UA
                      + "Accept: image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8\r\n"
                        "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\nSec-Fetch-Dest: image\r\n"
                        "Referer: http://evil.example/\r\nAccept-Encoding: gzip, deflate\r\n"),
                  403, "*"},
        GuardCase{"cross_site_navigation",
                  get("Host: 192.168.1.20:8089\r\nUpgrade-Insecure-Requests: 1\r\n" + CHROME_UA
                      + "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-User: ?1\r\n"
                        "Sec-Fetch-Dest: document\r\n"),
                  403, "*"},
        GuardCase{"cross_site_form_post",
                  "POST /play?deck=2 HTTP/1.1\r\nHost: 192.168.1.20:8089\r\nContent-Length: 6\r\n"
                  "Origin: http://evil.example\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                      + CHROME_UA
                      + "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: document\r\n\r\n"
                        "deck=2",
                  403, ""},
        GuardCase{"cross_site_fetch",
                  get("Host: 192.168.1.20:8089\r\n" + CHROME_UA
                      + "Origin: https://evil.example\r\n"
                        "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: cors\r\nSec-Fetch-Dest: empty\r\n"),
                  403, ""},
        GuardCase{"same_site_img",
                  get("Host: 192.168.1.20:8089\r\nSec-Fetch-Site: same-site\r\nSec-Fetch-Mode: no-cors\r\n"), 403, "*"},
        GuardCase{"same_site_fetch",
                  get("Host: 192.168.1.20:8089\r\nOrigin: http://192.168.1.20:8080\r\nSec-Fetch-Site: same-site\r\n"),
                  403, ""},
        // Browsers without Sec-Fetch headers still send the Origin of a fetch.
        GuardCase{"origin_of_another_host", get("Host: 192.168.1.20:8089\r\nOrigin: http://evil.example\r\n"), 403, ""},
        GuardCase{"origin_of_another_port", get("Host: localhost:8089\r\nOrigin: http://localhost:3000\r\n"), 403, ""},
        GuardCase{"origin_of_another_scheme", get("Host: localhost:8089\r\nOrigin: https://localhost:8089\r\n"), 403,
                  ""},
        GuardCase{"sandboxed_page", get("Host: localhost:8089\r\nOrigin: null\r\n"), 403, ""},
        GuardCase{"origin_without_host", "GET /play?deck=2 HTTP/1.0\r\nOrigin: http://evil.example\r\n\r\n", 403, ""},
        GuardCase{
            "listed_origin_still_needs_the_exact_port",
            get("Host: 192.168.1.20:8089\r\nOrigin: http://dashboard.local:8081\r\nSec-Fetch-Site: cross-site\r\n"),
            403, ""},

        // A page that rebinds a name of its own to this machine: same-origin to the browser.
        GuardCase{"rebound_name",
                  get("Host: rebind.evil.example:8089\r\nSec-Fetch-Site: same-origin\r\nSec-Fetch-Mode: cors\r\n"), 403,
                  "*"},
        GuardCase{"rebound_name_with_origin",
                  get("Host: rebind.evil.example:8089\r\nOrigin: http://rebind.evil.example:8089\r\nSec-Fetch-Site: "
                      "same-origin\r\n"),
                  403, ""},
        GuardCase{"name_that_starts_like_an_address", get("Host: 192.168.1.20.nip.io:8089\r\n"), 403, "*"},
        GuardCase{"name_that_starts_like_localhost", get("Host: localhost.evil.example:8089\r\n"), 403, "*"},
        GuardCase{"listed_alias_under_another_domain", get("Host: spoolwise.studio.lan.evil.example\r\n"), 403, "*"},
        GuardCase{"not_an_address", get("Host: 999.1.1.1:8089\r\n"), 403, "*"},
        GuardCase{"ipv6_without_brackets", get("Host: ::1\r\n"), 403, "*"},
        GuardCase{"two_ports", get("Host: 127.0.0.1:8089:80\r\n"), 403, "*"}),
    [](const testing::TestParamInfo<GuardCase>& info) { return info.param.name; });

// What Chromium sends to a LAN address over plain HTTP: no Sec-Fetch-* headers (the address
// is not trustworthy to it), and no Origin for an <img> or a GET form.
const std::string LAN_HOST = "Host: 192.168.1.20:8089\r\nConnection: keep-alive\r\n";
// Neither line counts against a request: fetch_no_cors_without_referer ends in both and still
// acts.
const std::string LAN_TAIL = "Accept-Encoding: gzip, deflate\r\nAccept-Language: en-US,en;q=0.9\r\n";
const std::string IMG_ACCEPT = "Accept: image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8\r\n";
// The cases below send it together with Upgrade-Insecure-Requests, as a navigation does. In
// get_form_without_referer these two are the only marks that give the page away.
const std::string PAGE_ACCEPT = "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,"
                                "image/apng,*/*;q=0.8,application/signed-exchange;v=b3;q=0.7\r\n";
// Only the site and no path, which is what browsers send across origins by default;
// link_navigation_full_referer covers a whole page address.
const std::string EVIL_REFERER = "Referer: http://evil.example/\r\n";

INSTANTIATE_TEST_SUITE_P(
    LanPages, Guard,
    testing::Values(
        GuardCase{"img", get(LAN_HOST + CHROME_UA + IMG_ACCEPT + EVIL_REFERER + LAN_TAIL), 403, "*"},
        // referrerpolicy="no-referrer", or an https page (no Referer on the way down to http).
        GuardCase{"img_without_referer", get(LAN_HOST + CHROME_UA + IMG_ACCEPT + LAN_TAIL), 403, "*"},
        GuardCase{"style_sheet_without_referer",
                  get(LAN_HOST + CHROME_UA + "Accept: text/css,*/*;q=0.1\r\n" + LAN_TAIL), 403, "*"},
        GuardCase{
            "get_form",
            get(LAN_HOST + "Upgrade-Insecure-Requests: 1\r\n" + CHROME_UA + PAGE_ACCEPT + EVIL_REFERER + LAN_TAIL), 403,
            "*"},
        GuardCase{"get_form_without_referer",
                  get(LAN_HOST + "Upgrade-Insecure-Requests: 1\r\n" + CHROME_UA + PAGE_ACCEPT + LAN_TAIL), 403, "*"},
        GuardCase{"link_navigation_full_referer",
                  get(LAN_HOST + "Upgrade-Insecure-Requests: 1\r\n" + CHROME_UA + PAGE_ACCEPT
                      + "Referer: http://evil.example/studio/page.html?x=1\r\n" + LAN_TAIL),
                  403, "*"},
        GuardCase{
            "fetch",
            get(LAN_HOST + CHROME_UA + "Accept: */*\r\nOrigin: http://evil.example\r\n" + EVIL_REFERER + LAN_TAIL), 403,
            ""},
        GuardCase{"fetch_no_cors", get(LAN_HOST + CHROME_UA + "Accept: */*\r\n" + EVIL_REFERER + LAN_TAIL), 403, "*"},
        GuardCase{"fetch_without_referer",
                  get(LAN_HOST + CHROME_UA + "Accept: */*\r\nOrigin: http://evil.example\r\n" + LAN_TAIL), 403, ""},
        GuardCase{
            "prefetch",
            get(LAN_HOST + "Purpose: prefetch\r\nSec-Purpose: prefetch\r\n" + CHROME_UA + "Accept: */*\r\n" + LAN_TAIL),
            403, "*"},
        GuardCase{"prerender", get(LAN_HOST + "Sec-Purpose: prefetch;prerender\r\n" + CHROME_UA + LAN_TAIL), 403, "*"},
        GuardCase{"referer_that_is_no_url", get(LAN_HOST + "Referer: evil\r\n"), 403, "*"},
        // A no-cors fetch with referrerPolicy "no-referrer" looks like a panel: only the key
        // stops it, as the README says.
        GuardCase{"fetch_no_cors_without_referer", get(LAN_HOST + CHROME_UA + "Accept: */*\r\n" + LAN_TAIL), 200, "*"},
        // Pages this API serves itself, and the operator's dashboard let in by name.
        GuardCase{
            "fetch_from_a_page_of_this_api",
            get(LAN_HOST + CHROME_UA + "Accept: */*\r\nReferer: http://192.168.1.20:8089/crew?deck=2\r\n" + LAN_TAIL),
            200, "*"},
        GuardCase{"fetch_from_the_allowed_dashboard",
                  get(LAN_HOST + "Accept: */*\r\nOrigin: " + DASHBOARD + "\r\nReferer: " + DASHBOARD + "/board\r\n"),
                  200, DASHBOARD},
        GuardCase{"panel_asking_for_text", get(LAN_HOST + "Accept: text/plain\r\n"), 200, "*"}),
    [](const testing::TestParamInfo<GuardCase>& info) { return info.param.name; });

// Sends the headers of the refused img case and changes only the target, so the 200 comes from
// what is asked for. The second target shares its path with actions such as "/api?Function=Play",
// so the path alone cannot tell a read from an action.
TEST_F(GuardedServer, PagesMayStillReadState)
{
    for (const std::string target : {"/status", "/api?Function=Status"}) {
        const RawAnswer answer = exchange("GET " + target + " HTTP/1.1\r\n" + LAN_HOST + CHROME_UA + IMG_ACCEPT
                                          + EVIL_REFERER + LAN_TAIL + "\r\n");
        EXPECT_EQ(answer.status_line, "HTTP/1.0 200 OK") << target;
    }
}

// With two Origin, Host or Referer lines, one good and one foreign, taking the first and taking
// the last would give opposite verdicts, so the server must answer 400 and not choose. The other
// entries hold a list where one value belongs, a bare CR before a header name and a space before
// the colon.
TEST_F(GuardedServer, AmbiguousHeadersAreBadRequestsThatActOnNothing)
{
    for (const std::string headers :
         {"Origin: http://192.168.1.20:8089\r\nOrigin: http://evil.example\r\n",
          "Host: 192.168.1.20:8089\r\nHost: rebind.evil.example\r\n", "Sec-Fetch-Site: cross-site, none\r\n",
          "\rOrigin: http://evil.example\r\n", "Origin : http://evil.example\r\n",
          "Referer: http://192.168.1.20:8089/\r\nReferer: http://evil.example/\r\n"}) {
        const RawAnswer answer = exchange(get(headers));
        EXPECT_EQ(answer.status_line, "HTTP/1.0 400 Bad Request") << headers;
    }
    // posted() gathers over all requests of a test, so one look after the loop covers every entry.
    EXPECT_TRUE(host.posted().empty());
}

TEST_F(GuardedServer, ThisMachinesOwnNamesAreLetIn)
{
    // The name Poco reports may already be in the server's list. A repeat does no harm, since it
    // is sent and counted a second time.
    std::vector<std::string> names = machine_host_names();
    names.push_back(Poco::Net::DNS::hostName());
    // The push_back above guarantees an element for front(). An empty name would turn the header
    // into "Host: :8089" and test something else.
    ASSERT_FALSE(names.front().empty());
    for (const std::string& name : names) {
        const RawAnswer answer = exchange(get("Host: " + name + ":8089\r\n"));
        EXPECT_EQ(answer.status_line, "HTTP/1.0 200 OK") << name;
    }
    // One play per name sent, repeats included: three names, three actions.
    EXPECT_EQ(host.posted().size(), names.size());
}

TEST_F(GuardedServer, ARefusalIsLoggedOnceWithItsOriginAndActsOnNothing)
{
    std::string client;
    // The two requests fail for different reasons, a foreign Origin and an unknown Host, and each
    // reason has its own wording in the log. Each exchange is a new connection, so each has its
    // own client text to match.
    exchange(get("Host: 192.168.1.20:8089\r\nOrigin: https://evil.example\r\nSec-Fetch-Site: cross-site\r\n"), &client);
    std::string other;
    exchange(get("Host: rebind.evil.example:8089\r\n"), &other);

    const std::vector<LogEntry> expected{
        {"HTTP refused",
         "GET /play?deck=2 from " + client
             + ": cross-site request: Origin 'https://evil.example', Sec-Fetch-Site 'cross-site'"},
        {"HTTP refused", "GET /play?deck=2 from " + other + ": Host 'rebind.evil.example:8089' is not this machine"},
    };
    // The whole list is compared, so a second entry for either refusal would fail, as would the
    // entries that an accepted request writes.
    EXPECT_EQ(log_entries(home.log_text()), expected);
    EXPECT_TRUE(host.posted().empty());
}

// All three requests are the same text, so only the settings in force can change the verdict.
TEST_F(GuardedServer, ChangedSettingsApplyToTheNextRequest)
{
    const std::string from_page = get("Host: 192.168.1.20:8089\r\nOrigin: http://studio.example\r\n");
    EXPECT_EQ(exchange(from_page).status_line, "HTTP/1.0 403 Forbidden");
    access.allowed_origins = {"http://studio.example"};
    server.set_access(access);
    EXPECT_EQ(exchange(from_page).status_line, "HTTP/1.0 200 OK");
    // The settings are replaced and not merged: after a default ApiAccess, the origin added a
    // moment ago is refused again.
    server.set_access(ApiAccess{});
    EXPECT_EQ(exchange(from_page).status_line, "HTTP/1.0 403 Forbidden");
    // Only the middle one of the three requests acted.
    EXPECT_EQ(host.posted().size(), 1u);
}

// ---- The key ----

const std::string KEY = "Tr0ub4dor&3";

// Leaves the host and origin rules of the base in force and asks for a key as well.
class KeyedServer : public GuardedServer {
protected:
    void SetUp() override
    {
        // The base has to run first: it fills access and starts the server. The key then joins the
        // same access, so the second set_access() keeps the allowed hosts and origins.
        GuardedServer::SetUp();
        access.key = KEY;
        server.set_access(access);
    }
};

struct KeyCase {
    std::string name;
    // Path and query as sent. The key contains an "&", which has to be written %26 here, or it
    // would end the parameter early.
    std::string target;
    // Further header lines, each with its own CRLF; may be empty.
    std::string headers;
    int status; // 200 plays Deck 2
};
void PrintTo(const KeyCase& c, std::ostream* out)
{
    *out << c.name;
}

class Key : public KeyedServer, public testing::WithParamInterface<KeyCase> { };

// The Host is one that is let in without a key and no case sends an Origin, so the key alone
// decides. For the same reason "*" is expected either way, and only the 401 carries the challenge.
TEST_P(Key, IsRequiredOfEveryRequest)
{
    const KeyCase& c = GetParam();
    const RawAnswer answer = exchange("GET " + c.target + " HTTP/1.1\r\nHost: localhost:8089\r\n" + c.headers + "\r\n");
    const bool acts = c.status == 200;
    EXPECT_EQ(answer.status_line, acts ? "HTTP/1.0 200 OK" : "HTTP/1.0 401 Unauthorized");
    EXPECT_EQ(answer.body, acts ? "Playing deck 2" : "Unauthorized");
    EXPECT_EQ(headers_but_date(answer), expected_headers("*", !acts));
    EXPECT_EQ(host.posted(), acts ? PLAYED_DECK_2 : std::vector<PostedAction>());
}

// The key must match to its last character: the cases try one that is too short, one with a
// character too many and one whose last character differs. The query parameter's name is matched
// by case, while the Authorization header's name and its Bearer scheme are not, and extra spaces
// after the scheme are allowed. One right key is enough: a wrong one in the query does not spoil a
// right one in the header.
INSTANTIATE_TEST_SUITE_P(
    Requests, Key,
    testing::Values(KeyCase{"none", "/play?deck=2", "", 401},
                    KeyCase{"in_the_query", "/play?deck=2&key=Tr0ub4dor%263", "", 200},
                    KeyCase{"first_in_the_query", "/play?key=Tr0ub4dor%263&deck=2", "", 200},
                    KeyCase{"wrong", "/play?deck=2&key=Tr0ub4dor%264", "", 401},
                    KeyCase{"a_prefix_of_it", "/play?deck=2&key=Tr0ub4dor", "", 401},
                    KeyCase{"it_and_more", "/play?deck=2&key=Tr0ub4dor%2633", "", 401},
                    KeyCase{"empty", "/play?deck=2&key=", "", 401},
                    KeyCase{"other_name", "/play?deck=2&Key=Tr0ub4dor%263", "", 401},
                    KeyCase{"bearer", "/play?deck=2", "Authorization: Bearer Tr0ub4dor&3\r\n", 200},
                    KeyCase{"bearer_any_case", "/play?deck=2", "authorization: bearer   Tr0ub4dor&3\r\n", 200},
                    KeyCase{"wrong_bearer", "/play?deck=2", "Authorization: Bearer Tr0ub4dor\r\n", 401},
                    KeyCase{"basic_scheme", "/play?deck=2", "Authorization: Basic VHIwdWI0ZG9yJjM=\r\n", 401},
                    KeyCase{"either_one_right", "/play?deck=2&key=nope", "Authorization: Bearer Tr0ub4dor&3\r\n", 200}),
    [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

// The key comes before routing: without it an unknown path answers 401 like the others, so the
// answer does not tell which paths exist. Reading the status, which foreign pages may do on a
// server without a key, needs it too.
TEST_F(KeyedServer, StatusAndUnknownPathsNeedItToo)
{
    for (const std::string target : {"/status", "/nowhere", "/api?Function=Play"}) {
        EXPECT_EQ(exchange("GET " + target + " HTTP/1.0\r\n\r\n").status_line, "HTTP/1.0 401 Unauthorized") << target;
        // Twelve characters hold "HTTP/1.0 " and the three digits, which leaves the reason phrase
        // out of the comparison.
        EXPECT_EQ(exchange("GET " + target + " HTTP/1.0\r\nAuthorization: Bearer " + KEY + "\r\n\r\n")
                      .status_line.substr(0, 12),
                  target == "/nowhere" ? "HTTP/1.0 404" : "HTTP/1.0 200")
            << target;
    }
}

// Sends an accepted, a refused and a malformed request, since each takes another way to the log
// and the key has to be masked on all of them.
TEST_F(KeyedServer, TheKeyNeverReachesTheLogOrTheAction)
{
    std::string client;
    exchange("GET /slot?deck=2&key=Tr0ub4dor%263&slot=3 HTTP/1.0\r\n\r\n", &client);
    std::string refused;
    exchange("GET /play?key=guess&deck=2 HTTP/1.0\r\n\r\n", &refused);
    std::string malformed;
    exchange("GET /play?key=Tr0ub4dor%263 HTTP/9.9\r\n\r\n", &malformed);

    const std::vector<LogEntry> entries = log_entries(home.log_text());
    // Three entries for the accepted request, one for the refused and two for the malformed. The
    // text of the last is not compared; the searches through the whole log below cover it.
    ASSERT_EQ(entries.size(), 6u) << home.log_text();
    EXPECT_EQ(entries[0], (LogEntry{"HTTP GET", "path=/slot?deck=2&key=***&slot=3 client=" + client}));
    // The key stood between deck and slot in the query, yet it is gone from the parsed parameters,
    // while the slot after it is kept.
    EXPECT_EQ(entries[1], (LogEntry{"HTTP parsed", "path=/slot params={'deck': '2', 'slot': '3'}"}));
    EXPECT_EQ(entries[2], (LogEntry{"HTTP Request", "GET /slot?deck=2&key=***&slot=3 from " + client}));
    EXPECT_EQ(entries[3], (LogEntry{"HTTP refused", "GET /play?key=***&deck=2 from " + refused + ": wrong API key"}));
    EXPECT_EQ(entries[4], (LogEntry{"HTTP Request", "GET /play?key=*** from " + malformed}));
    // Looks for the part of the key before its "&", so it is found whether the rest was logged
    // escaped or decoded.
    EXPECT_EQ(home.log_text().find("Tr0ub4dor"), std::string::npos);
    // A wrong key is masked as well, since it may be the right one mistyped.
    EXPECT_EQ(home.log_text().find("guess"), std::string::npos);
    EXPECT_EQ(host.posted(), (std::vector<PostedAction>{{"Deck 2", ApiAction::slot, "3"}}));
}

// Masking has to be broader than recognising: a spelling the server does not accept as its key
// parameter can still carry the real key into the log.
TEST_F(KeyedServer, TheKeyIsHiddenInAnyCaseAfterAnySeparator)
{
    const std::string sent = "Tr0ub4dor%263";
    // Varies the case of the name, the separator before it (&, ; and a second ?), a key given
    // twice, and one whose "&" and "=" are themselves escaped as %26 and %3D. The right bearer
    // header goes with each, so a target is logged past the key check as well.
    for (const std::string& target :
         {"/play?deck=2&KEY=" + sent, "/play?deck=2;key=" + sent, "/play;key=" + sent + "?deck=2",
          "/play?deck=2&Key=" + sent + "&key=" + sent, "/play?deck=2?kEY=" + sent, "/play?deck=2%26key%3D" + sent})
        exchange("GET " + target + " HTTP/1.0\r\nAuthorization: Bearer " + KEY + "\r\n\r\n");
    // The same spelling without the header: KEY in capitals is not the parameter the server reads,
    // so this covers the entry of a refusal.
    exchange("GET /play?deck=2&KEY=" + sent + " HTTP/1.0\r\n\r\n");
    const std::string log = home.log_text();
    EXPECT_EQ(log.find("Tr0ub4dor"), std::string::npos) << log;
    // Shows that the targets were logged at all; with an empty log the search above would pass
    // too. The name keeps its spelling and only the value is replaced.
    EXPECT_NE(log.find("KEY=***"), std::string::npos) << log;
}

TEST_F(KeyedServer, ALongTargetIsLoggedOnceCutWithItsLength)
{
    // As a flood of refused requests sends them: each would otherwise write 32 KB.
    const std::string target = "/play?deck=2&pad=" + std::string(16000, 'x');
    std::string client;
    exchange("GET " + target + " HTTP/1.0\r\n\r\n", &client);
    // The target has 17 + 16000 characters, so the suffix reads "... (16017 characters)": it gives
    // the full length and not the number left out.
    const std::string shown
        = target.substr(0, MAX_LOGGED_TARGET) + "... (" + std::to_string(target.size()) + " characters)";
    EXPECT_EQ(log_entries(home.log_text()),
              (std::vector<LogEntry>{{"HTTP refused", "GET " + shown + " from " + client + ": no API key"}}));

    // Overwrites client with the text of the second connection, which the entries from index 1 on
    // belong to.
    exchange("GET " + target + " HTTP/1.0\r\nAuthorization: Bearer " + KEY + "\r\n\r\n", &client);
    const std::vector<LogEntry> entries = log_entries(home.log_text());
    // One entry from the refusal above and three from the accepted request.
    ASSERT_EQ(entries.size(), 4u) << home.log_text();
    EXPECT_EQ(entries[1], (LogEntry{"HTTP GET", "path=" + shown + " client=" + client}));
    // This is the entry of the parsed parameters, which are laid out differently from the target,
    // so only its size is bounded.
    EXPECT_LT(entries[2].message.size(), 2 * MAX_LOGGED_TARGET) << entries[2].message;
    EXPECT_EQ(entries[3], (LogEntry{"HTTP Request", "GET " + shown + " from " + client}));
}

// Settings that cannot be read must not count as having no key, which would open the API. An
// unknown path gets the same 503 and no 404, so this too is decided before routing.
TEST_F(GuardedServer, UnreadableSettingsRefuseEveryActionButLetStateBeRead)
{
    access.unreadable = true;
    server.set_access(access);
    for (const std::string target : {"/play?deck=2", "/queue/toggle?deck=1", "/api?Function=Stop", "/nowhere"}) {
        const RawAnswer answer = exchange("GET " + target + " HTTP/1.0\r\n\r\n");
        EXPECT_EQ(answer.status_line.substr(0, 12), "HTTP/1.0 503") << target;
        EXPECT_EQ(answer.body, "API key setting unreadable") << target;
    }
    // Reading the status changes nothing on the host, so it stays available.
    EXPECT_EQ(exchange("GET /status HTTP/1.0\r\n\r\n").status_line, "HTTP/1.0 200 OK");
    EXPECT_TRUE(host.posted().empty());
}

TEST_F(KeyedServer, RemovingTheKeyOpensTheApiAgainAtOnce)
{
    EXPECT_EQ(exchange(get("Host: localhost:8089\r\n")).status_line, "HTTP/1.0 401 Unauthorized");
    // An empty key means that none is asked for, unlike the unreadable flag, which closes every
    // action.
    access.key.clear();
    server.set_access(access);
    EXPECT_EQ(exchange(get("Host: localhost:8089\r\n")).status_line, "HTTP/1.0 200 OK");
}

// Sends the right key on purpose: a 403 here shows that it does not make up for a foreign Origin.
TEST_F(KeyedServer, APageIsRefusedBeforeItsKeyIsLookedAt)
{
    const RawAnswer answer = exchange(
        get("Host: localhost:8089\r\nOrigin: https://evil.example\r\nAuthorization: Bearer " + KEY + "\r\n"));
    EXPECT_EQ(answer.status_line, "HTTP/1.0 403 Forbidden");
    EXPECT_TRUE(host.posted().empty());
}

} // namespace
