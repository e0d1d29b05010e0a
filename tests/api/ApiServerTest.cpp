/*
 * Runs a real SpoolwiseAPIServer on the loopback interface in front of a FakeHost and judges it by
 * what comes back over the socket, by the actions the host was given and by the log written under
 * a temporary home. ApiServer starts the server for each test; the fixtures derived from it change
 * timeouts before that start or the host's decks after it. Tables of cases send one request each
 * through http_get, while RawClient is used where exact bytes, unfinished heads, slow reading,
 * source addresses or the closing of the connection matter. The last tests start and stop the
 * server themselves, with the port free and with it taken.
 */
#include "FakeHost.h"
#include "LogEntries.h"
#include "RawClient.h"
#include "ScriptedDeck.h"
#include "api/RequestRouting.h"
#include "api/SpoolwiseAPIServer.h"
#include "TempHome.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/StreamCopier.h>
#include <gtest/gtest.h>

#include <future>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct HttpResult {
    int status = 0;
    std::string content_type;
    std::string body;
};

// Sends one GET on a connection of its own and reads the answer to its end. A status such as 404
// or 500 comes back in the result like a 200; only network trouble throws, and GoogleTest reports
// that as a failure of the test. The timeout applies to each socket operation, not to the whole
// exchange.
HttpResult http_get(std::uint16_t port, const std::string& target, std::chrono::milliseconds timeout = 5s)
{
    Poco::Net::HTTPClientSession session("127.0.0.1", port);
    // Timespan counts in microseconds when given a single number, so the default 5s is passed as
    // 5000000.
    session.setTimeout(Poco::Timespan(std::chrono::duration_cast<std::chrono::microseconds>(timeout).count()));
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, target, Poco::Net::HTTPMessage::HTTP_1_1);
    session.sendRequest(request);
    Poco::Net::HTTPResponse response;
    std::istream& in = session.receiveResponse(response);
    HttpResult result{static_cast<int>(response.getStatus()), response.getContentType(), {}};
    // The stream belongs to the session, so the body has to be copied out before the function
    // returns. The answer carries no length, which means the copy ends when the server closes the
    // connection.
    Poco::StreamCopier::copyToString(in, result.body);
    return result;
}

// The server counts each answer once it starts writing it; building a large one may take a
// while under a sanitizer, and the tests that time the writing start their clock after it.
bool answer_being_sent(const SpoolwiseAPIServer& server)
{
    // The count covers the server's whole run, so this only tells something about the first answer
    // of a test. After an earlier answer it would return true at once.
    return wait_until([&] { return server.answered() >= 1; }, 30s);
}

// Each test gets its own home, host and server. A derived fixture must set server timeouts before
// it calls this SetUp, because the server is started here; the host can still be changed
// afterwards.
class ApiServer : public testing::Test {
protected:
    void SetUp() override
    {
        // The startup line is kept for StartSaysWhereItServes and as the failure text below. The
        // capture has to end before the assertion, or the output of later code would be swallowed
        // too.
        testing::internal::CaptureStdout();
        server.start();
        startup_output = testing::internal::GetCapturedStdout();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // server without a port.
        ASSERT_TRUE(server.bound()) << startup_output;
    }

    // The order of these members matters: they are destroyed in reverse, so the server goes first,
    // while the host it was given and the home that holds its log still exist.
    TempHome home;
    FakeHost host;
    // Port 0 lets the system choose a free port, so test runs do not collide. The real number is
    // known only after start(), through server.port().
    SpoolwiseAPIServer server{host, 0, "127.0.0.1"};
    std::string startup_output;
};

// ---- Routing, through real requests ----

// The listed endpoints are the ones served: the Keys window shows this list.
TEST_F(ApiServer, EveryListedEndpointIsServedAndNoOther)
{
    // Puts deck 1 on the board, the number that takes the place of N in the listed queries.
    DeckState deck;
    deck.number = 1;
    deck.name = "Deck 1";
    host.board->set_deck_count(1);
    host.board->publish(deck);
    for (const ApiEndpoint& endpoint : api_endpoints()) {
        std::string query(endpoint.query);
        // Fills in the placeholder of a listed query: in "deck=N" the N is at 5 and "=N" at 4, so
        // the query becomes "deck=1".
        if (const size_t n = query.find('N'); n != std::string::npos && query.find("=N") == n - 1)
            query.replace(n, 1, "1");
        RawClient client(server.port());
        client.send("GET " + std::string(endpoint.path) + (query.empty() ? "" : "?" + query) + " HTTP/1.0\r\n\r\n");
        // The head is enough: /events goes on streaming.
        const std::string answer = endpoint.path == "/events" ? client.read_some(5s).value_or("") : client.read_to_end().value_or("");
        // A read that ran out of time has become an empty string, so it fails here with the
        // endpoint's path in the message instead of throwing.
        EXPECT_TRUE(answer.starts_with("HTTP/1.0 200 ")) << endpoint.path << ": " << answer;
    }
    // The other half of the test's name, by one sample: a path beside the listed queue endpoints
    // is refused even with a valid deck.
    EXPECT_EQ(http_get(server.port(), "/queue/shuffle?deck=1").body, "Unknown endpoint");
}

// One request and all it should cause. The name becomes part of the GoogleTest name, so it must be
// unique in its table and use only letters, digits and underscores. An empty posted list means
// that nothing may reach the host.
struct RouteCase {
    std::string name;
    std::string target;
    int status;
    std::string body;
    std::vector<PostedAction> posted;
};
// GoogleTest finds this through the namespace of its argument, so it has to stay beside RouteCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const RouteCase& c, std::ostream* out)
{
    *out << c.name;
}

// Leaves the fake host's decks as they are at the start, in which state it takes any deck name
// used here, even "A é". ApiDeckChecks is where a deck list limits them.
class ApiRoutes : public ApiServer, public testing::WithParamInterface<RouteCase> { };

// The content type is checked for refusals as well as successes, and the whole list of posted
// actions is compared, so an extra action fails the case just as a missing one does.
TEST_P(ApiRoutes, AnswersAndPostsTheAction)
{
    const RouteCase& c = GetParam();
    const HttpResult result = http_get(server.port(), c.target);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.content_type, "text/plain");
    EXPECT_EQ(result.body, c.body);
    EXPECT_EQ(host.posted(), c.posted);
}

// Paths and queries follow different rules here. The path is matched as written, apart from a
// trailing slash, while query values are decoded: "+" gives a space, %2F a slash, and %31%32 the
// slot "12". The Function value ignores case, so queue%2FTOGGLE acts like /queue/toggle. The deck
// comes from the last "deck", else from "Input", else it is 1. In the last case %D9%A3 is the
// UTF-8 form of an Arabic-Indic digit three, refused because only ASCII digits count.
INSTANTIATE_TEST_SUITE_P(
    Targets, ApiRoutes,
    testing::Values(
        RouteCase{"play_names_the_deck", "/play?deck=9", 200, "Playing deck 9", {{"Deck 9", ApiAction::play, ""}}},
        RouteCase{"trailing_slash_ignored", "/play/", 200, "Playing deck 1", {{"Deck 1", ApiAction::play, ""}}},
        RouteCase{"paths_are_case_sensitive", "/Play", 404, "Unknown endpoint", {}},
        RouteCase{"path_is_not_decoded", "/pl%61y", 404, "Unknown endpoint", {}},
        // "/" is the overview page (see WebPagesTest); other page names are nothing.
        RouteCase{"other_page_names_are_unknown", "/index.html", 404, "Unknown endpoint", {}},
        RouteCase{"api_function_and_input",
                  "/api?Function=Stop&Input=2",
                  200,
                  "Stopped deck 2",
                  {{"Deck 2", ApiAction::stop, ""}}},
        RouteCase{"api_function_with_slash",
                  "/api?Function=Queue/Clear",
                  200,
                  "Queue cleared deck 1",
                  {{"Deck 1", ApiAction::queue_clear, ""}}},
        RouteCase{"api_function_encoded",
                  "/api/?Function=queue%2FTOGGLE&deck=4",
                  200,
                  "Queue toggled deck 4",
                  {{"Deck 4", ApiAction::queue_toggle, ""}}},
        RouteCase{"api_without_function", "/api", 404, "Unknown endpoint", {}},
        RouteCase{"api_with_empty_function", "/api?Function=&deck=2", 404, "Unknown endpoint", {}},
        RouteCase{"input_names_the_deck", "/stop?Input=3", 200, "Stopped deck 3", {{"Deck 3", ApiAction::stop, ""}}},
        RouteCase{
            "deck_wins_over_input", "/stop?deck=1&Input=3", 200, "Stopped deck 1", {{"Deck 1", ApiAction::stop, ""}}},
        RouteCase{"last_deck_wins", "/play?deck=1&deck=3", 200, "Playing deck 3", {{"Deck 3", ApiAction::play, ""}}},
        RouteCase{"empty_deck_means_deck_1", "/play?deck=", 200, "Playing deck 1", {{"Deck 1", ApiAction::play, ""}}},
        RouteCase{"deck_passes_as_written",
                  "/next?deck=A+%C3%A9",
                  200,
                  "Next clip deck A é",
                  {{"Deck A é", ApiAction::next, ""}}},
        RouteCase{"prev", "/prev?deck=2", 200, "Prev clip deck 2", {{"Deck 2", ApiAction::prev, ""}}},
        RouteCase{
            "queue_play", "/queue/play?deck=5", 200, "Queue playing deck 5", {{"Deck 5", ApiAction::queue_play, ""}}},
        RouteCase{"queue_toggle",
                  "/queue/toggle/?Input=6",
                  200,
                  "Queue toggled deck 6",
                  {{"Deck 6", ApiAction::queue_toggle, ""}}},
        RouteCase{"queue_clear", "/queue/clear", 200, "Queue cleared deck 1", {{"Deck 1", ApiAction::queue_clear, ""}}},
        RouteCase{
            "slot_defaults_to_1", "/slot?deck=2", 200, "Switched deck 2 to Slot 1", {{"Deck 2", ApiAction::slot, "1"}}},
        RouteCase{"slot_percent_encoded",
                  "/slot?slot=%31%32",
                  200,
                  "Switched deck 1 to Slot 12",
                  {{"Deck 1", ApiAction::slot, "12"}}},
        RouteCase{
            "slot_must_be_digits", "/slot?deck=2&slot=x", 400, "Invalid slot parameter 'x': slot must be a number", {}},
        RouteCase{"slot_negative", "/slot?slot=-1", 400, "Invalid slot parameter '-1': slot must be a number", {}},
        RouteCase{"slot_non_ascii_digit",
                  "/slot?slot=%D9%A3",
                  400,
                  "Invalid slot parameter '\xD9\xA3': slot must be a number",
                  {}}),
    [](const testing::TestParamInfo<RouteCase>& info) { return info.param.name; });

// Only configured, connected decks are acted on: any other deck number is answered at once
// and nothing is posted, so no other deck acts in its place.
class ApiDeckChecks : public ApiServer, public testing::WithParamInterface<RouteCase> {
protected:
    // The base SetUp goes first and the decks are set on the running server's host, so the cases
    // also rely on the host being asked at each request, not once at start.
    void SetUp() override
    {
        ApiServer::SetUp();
        // Deck 3 is left out on purpose, so a number between two configured ones is unknown too,
        // not only those past the end.
        host.set_decks({{"Deck 1", DeckPresence::online},
                        {"Deck 2", DeckPresence::offline},
                        {"Deck 4", DeckPresence::offline},
                        {"Deck 5", DeckPresence::online},
                        {"Deck 6", DeckPresence::offline}});
        // A main deck away acts through the decks that follow it, and says so.
        host.set_followers("Deck 4", {"Deck 1", "Deck 6", "Deck 5"});
        // Deck 6 has one follower, Deck 4, which is itself offline, so no deck can act and the
        // answer is 503. Deck 4 has three, of which Deck 6 is offline, so its answers name only
        // Deck 1 and Deck 5, in the order given here.
        host.set_followers("Deck 6", {"Deck 4"});
        // Sets the limit that the slot cases for deck 1 run into: slots 1 and 2 exist, 0 and 9 do
        // not.
        host.set_slot_count("Deck 1", 2);
    }
};

TEST_P(ApiDeckChecks, AnswersWithoutActingOnAnotherDeck)
{
    const RouteCase& c = GetParam();
    const HttpResult result = http_get(server.port(), c.target);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.body, c.body);
    // When followers act, the host still gets a single action that names the offline main deck.
    // Handing it on to the followers is not the server's part.
    EXPECT_EQ(host.posted(), c.posted);
}

// The cases fix the order of the checks: endpoint first, then whether the slot is digits, then
// whether the deck is known, then whether it can act. So /slot?deck=3&slot=x is a 400 although
// deck 3 is unknown. Deck numbers are compared as text, which makes "01" unknown. A name that is
// no number is quoted with its control characters escaped, keeping the answer on one line. Slot
// 4294967298 is 2^32 + 2 and would turn into the valid slot 2 if it were cut to 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Decks, ApiDeckChecks,
    testing::Values(
        RouteCase{"beyond_the_count", "/play?deck=9", 404, "Unknown deck 9", {}},
        RouteCase{"zero", "/stop?deck=0", 404, "Unknown deck 0", {}},
        RouteCase{"seventeen", "/next?deck=17", 404, "Unknown deck 17", {}},
        RouteCase{"input_form", "/api?Function=Play&Input=9", 404, "Unknown deck 9", {}},
        RouteCase{"leading_zero", "/play?deck=01", 404, "Unknown deck 01", {}},
        RouteCase{"not_a_number", "/play?deck=A+%0D%0A", 404, "Unknown deck 'A \\r\\n'", {}},
        RouteCase{"slot_of_unknown", "/slot?deck=3&slot=2", 404, "Unknown deck 3", {}},
        RouteCase{
            "bad_slot_first", "/slot?deck=3&slot=x", 400, "Invalid slot parameter 'x': slot must be a number", {}},
        RouteCase{"offline", "/play?deck=2", 503, "Deck 2 offline", {}},
        RouteCase{"offline_queue", "/queue/toggle?Input=2", 503, "Deck 2 offline", {}},
        RouteCase{"offline_slot", "/slot?deck=2&slot=1", 503, "Deck 2 offline", {}},
        RouteCase{"missing_means_deck_1", "/play", 200, "Playing deck 1", {{"Deck 1", ApiAction::play, ""}}},
        RouteCase{"empty_means_deck_1", "/stop?deck=", 200, "Stopped deck 1", {{"Deck 1", ApiAction::stop, ""}}},
        RouteCase{"unknown_endpoint_first", "/rewind?deck=9", 404, "Unknown endpoint", {}},
        RouteCase{"play_on_the_followers",
                  "/play?deck=4",
                  200,
                  "Deck 4 offline; played on Deck 1, Deck 5",
                  {{"Deck 4", ApiAction::play, ""}}},
        RouteCase{"stop_on_the_followers",
                  "/stop?deck=4",
                  200,
                  "Deck 4 offline; stopped Deck 1, Deck 5",
                  {{"Deck 4", ApiAction::stop, ""}}},
        RouteCase{"next_on_the_followers",
                  "/next?deck=4",
                  200,
                  "Deck 4 offline; next clip on Deck 1, Deck 5",
                  {{"Deck 4", ApiAction::next, ""}}},
        RouteCase{"queue_stays_the_leaders", "/queue/toggle?deck=4", 503, "Deck 4 offline", {}},
        RouteCase{"every_member_offline", "/play?deck=6", 503, "Deck 6 offline", {}},
        // A slot the deck lacks is refused before anything is sent.
        RouteCase{"slot_beyond_the_deck", "/slot?deck=1&slot=9", 400, "Deck 1 has 2 slots", {}},
        RouteCase{"slot_zero", "/slot?deck=1&slot=0", 400, "Deck 1 has 2 slots", {}},
        RouteCase{"slot_of_many_digits", "/slot?deck=1&slot=4294967298", 400, "Deck 1 has 2 slots", {}},
        RouteCase{"slot_it_has",
                  "/slot?deck=1&slot=2",
                  200,
                  "Switched deck 1 to Slot 2",
                  {{"Deck 1", ApiAction::slot, "2"}}}),
    [](const testing::TestParamInfo<RouteCase>& info) { return info.param.name; });

// Status covers all decks at once, so a deck parameter has no meaning for it: neither the unknown
// deck 9 nor the offline deck 1 may turn the answer into a 404 or 503.
TEST_F(ApiServer, StatusIsNotCheckedForADeck)
{
    host.set_decks({{"Deck 1", DeckPresence::offline}});
    EXPECT_EQ(http_get(server.port(), "/status?deck=9").status, 200);
}

TEST_F(ApiServer, StatusAnswersTheSnapshotAsJson)
{
    host.set_snapshot({
        DeckStatus{"Deck 1", true, true, "Intro.mov", true, 3, 1},
        DeckStatus{"Deck 2", false, false, std::nullopt, false, 0, -1},
        DeckStatus{"Deck 3", true, false, "Café \"Live\", take 2 🎬", false, 0, -1},
    });
    // Both ways of asking must give the same bytes. The comparison is on text, so the order of the
    // keys and the spaces after colons and commas count too.
    for (const std::string target : {"/status", "/api?Function=Status"}) {
        const HttpResult result = http_get(server.port(), target);
        EXPECT_EQ(result.status, 200);
        EXPECT_EQ(result.content_type, "application/json");
        EXPECT_EQ(
            result.body,
            R"({"Deck 1": {"connected": true, "playing": true, "clip": "Intro.mov", "queue_mode": true, "queue_length": 3, "queue_position": 1}, )"
            R"("Deck 2": {"connected": false, "playing": false, "clip": null, "queue_mode": false, "queue_length": 0, "queue_position": -1}, )"
            R"("Deck 3": {"connected": true, "playing": false, "clip": "Caf\u00e9 \"Live\", take 2 \ud83c\udfac", "queue_mode": false, "queue_length": 0, "queue_position": -1}})")
            << target;
    }
    EXPECT_TRUE(host.posted().empty());
}

// Covers a request that acts and one that only reads. The second also shows that the server goes
// on serving after the host has failed once.
TEST_F(ApiServer, HostFailureAnswers500WithItsText)
{
    host.fail_with("deck list is being rebuilt");
    for (const std::string target : {"/play?deck=2", "/status"}) {
        const HttpResult result = http_get(server.port(), target);
        EXPECT_EQ(result.status, 500) << target;
        EXPECT_EQ(result.body, "deck list is being rebuilt") << target;
    }
}

// ---- The HTTP layer ----

TEST_F(ApiServer, AnswerIsHttp10WithoutLengthAndClosesTheConnection)
{
    RawClient client(server.port());
    // Asks for HTTP/1.1 and keep-alive, the case in which a server might well hold the connection
    // open. The answer must still be HTTP/1.0 and end with a close.
    client.send("GET /play?deck=2 HTTP/1.1\r\nHost: 192.168.1.20:8089\r\nConnection: keep-alive\r\n\r\n");
    const std::optional<std::string> answer = client.read_to_end();
    ASSERT_TRUE(answer) << "connection left open";
    const RawAnswer split = split_answer(*answer);

    EXPECT_EQ(split.status_line, "HTTP/1.0 200 OK");
    EXPECT_EQ(std::count(split.headers.begin(), split.headers.end(), "Content-Type: text/plain"), 1);
    EXPECT_EQ(std::count(split.headers.begin(), split.headers.end(), "Access-Control-Allow-Origin: *"), 1);
    // Any header besides these four fails the test, which rules out Content-Length and Connection.
    // A client therefore learns where the body ends only from the close.
    for (const std::string& header : split.headers) {
        const std::string name = header.substr(0, header.find(':'));
        EXPECT_TRUE(name == "Content-Type" || name == "Access-Control-Allow-Origin" || name == "Server"
                    || name == "Date")
            << header;
    }
    EXPECT_EQ(split.body, "Playing deck 2");
}

TEST_F(ApiServer, GetIsTracedExactly)
{
    // Packs the odd forms into one target: a trailing slash, a repeated key, a key without "=",
    // and a key with an empty value.
    const std::string target = "/play/?deck=2&clip=Caf%C3%A9+%27Live%27&flag&empty=&deck=7";
    RawClient client(server.port());
    client.send("GET " + target + " HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(client.read_to_end());

    // The first and last records keep the target as it was sent, the middle one shows what was
    // understood. "deck" keeps its first place but takes its last value, 7, while "flag" and
    // "empty" are dropped. The clip is in double quotes because it contains single ones.
    const std::vector<LogEntry> expected{
        {"HTTP GET", "path=" + target + " client=" + client.client_text()},
        {"HTTP parsed", "path=/play params={'deck': '7', 'clip': \"Café 'Live'\"}"},
        {"HTTP Request", "GET " + target + " from " + client.client_text()},
    };
    EXPECT_EQ(log_entries(home.log_text()), expected);
    EXPECT_EQ(host.posted(), (std::vector<PostedAction>{{"Deck 7", ApiAction::play, ""}}));
}

// A request the server turns down before routing. Only the start of the body is given, since the
// reason after "Bad request: " is left open. A "-" in method_and_target stands for a part that
// could not be taken from the request.
struct RefusalCase {
    std::string name;
    std::string request;
    std::string status_line;
    std::string body_start;
    std::string method_and_target; // as the "HTTP Request" records show them
};
void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.name;
}

class HttpRefusals : public ApiServer, public testing::WithParamInterface<RefusalCase> { };

// A refusal leaves two identical "HTTP Request" records, no "HTTP GET" record and no action.
// Comparing the full list of messages catches a missing record as well as a third one.
TEST_P(HttpRefusals, AreAnsweredAndRecordedTwice)
{
    const RefusalCase& c = GetParam();
    RawClient client(server.port());
    client.send(c.request);
    const std::optional<std::string> answer = client.read_to_end();
    ASSERT_TRUE(answer) << "connection left open";
    const RawAnswer split = split_answer(*answer);

    EXPECT_EQ(split.status_line, c.status_line);
    EXPECT_TRUE(split.body.starts_with(c.body_start)) << split.body;
    EXPECT_EQ(std::count(split.headers.begin(), split.headers.end(), "Content-Type: text/plain"), 1);
    const std::string entry = c.method_and_target + " from " + client.client_text();
    EXPECT_EQ(log_messages(home.log_text(), "HTTP Request"), (std::vector<std::string>{entry, entry}));
    EXPECT_TRUE(log_messages(home.log_text(), "HTTP GET").empty());
    EXPECT_TRUE(host.posted().empty());
}

// The junk contains zero bytes, so its length of 15 is passed explicitly; otherwise the string
// would end at the first of them. The 20000-character target is well below 64 KiB, so it is
// refused by a limit of its own. The 70000-character header has no end of head after it, so the
// refusal must come from the size alone, without waiting for the rest.
INSTANTIATE_TEST_SUITE_P(
    Requests, HttpRefusals,
    testing::Values(RefusalCase{"post_with_body", "POST /play?deck=2 HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello",
                                "HTTP/1.0 501 Not Implemented", "Unsupported method ('POST')", "POST /play?deck=2"},
                    RefusalCase{"delete", "DELETE /queue/clear HTTP/1.0\r\n\r\n", "HTTP/1.0 501 Not Implemented",
                                "Unsupported method ('DELETE')", "DELETE /queue/clear"},
                    RefusalCase{"binary_junk", std::string("\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03\r\n\r\n", 15),
                                "HTTP/1.0 400 Bad Request", "Bad request: ", "- -"},
                    RefusalCase{"no_version", "GET /play\r\n\r\n", "HTTP/1.0 400 Bad Request",
                                "Bad request: ", "GET /play"},
                    RefusalCase{"uri_too_long", "GET /" + std::string(20000, 'a') + " HTTP/1.0\r\n\r\n",
                                "HTTP/1.0 400 Bad Request", "Bad request: ", "GET -"},
                    RefusalCase{"head_over_64_kib", "GET /play HTTP/1.1\r\nX-Filler: " + std::string(70000, 'a'),
                                "HTTP/1.0 400 Bad Request", "Bad request: ", "GET /play"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// ---- Clients that misbehave ----

TEST_F(ApiServer, AnswersWhileFiftySlowClientsHoldConnections)
{
    std::vector<std::unique_ptr<RawClient>> slow;
    // Spread over a few machines, as no one address may hold more than a handful.
    for (int i = 0; i < 50; ++i) {
        slow.push_back(std::make_unique<RawClient>(
            server.port(), RawClient::Options{.source = "127.0.0." + std::to_string(40 + i % 4)}));
        // The blank line that ends a head is never sent, so the server has to go on waiting for
        // these clients.
        slow.back()->send("GET /play?deck=1 HTTP/1.1\r\nHost: deck\r\nX-Wait: ");
    }
    const auto sent = Clock::now();
    const HttpResult result = http_get(server.port(), "/next?deck=5", 5s);
    const auto took = Clock::now() - sent;
    EXPECT_EQ(result.status, 200);
    EXPECT_LT(took, 1s);
    EXPECT_EQ(host.posted(), (std::vector<PostedAction>{{"Deck 5", ApiAction::next, ""}}));
    for (auto& client : slow)
        EXPECT_FALSE(client->readable(0ms)) << "a client without a complete head got an answer or was cut";
}

// The product gives a client HEAD_TIMEOUT; this server one second. The trickle below would
// go on for half a minute, so only a deadline that activity does not extend cuts it.
class ShortHeadTimeout : public ApiServer {
protected:
    static constexpr std::chrono::milliseconds HEAD{1000};
    void SetUp() override
    {
        // Must come before the base SetUp, which starts the server.
        server.set_head_timeout(HEAD);
        ApiServer::SetUp();
    }
};

TEST_F(ShortHeadTimeout, HeadNotCompleteInTimeIsCutWhileTheClientStillSends)
{
    // The clock starts before the connection is made, so the measured time cannot come out shorter
    // than the time the server gave the client.
    const auto connected = Clock::now();
    RawClient client(server.port());
    // A byte every quarter second: activity must not extend the time a client gets.
    const std::string head = "GET /play?deck=3 HTTP/1.1\r\nX-Trickle: " + std::string(100, 'a');
    size_t sent = 0;
    bool cut = false;
    // The limit of 15s is far above the one second allowed, yet ends the loop well before the
    // trickle would run out, so a server that never cuts fails at the assertion below.
    while (!cut && Clock::now() - connected < 15s) {
        // Serves as the pause between two bytes and as the test for the cut, since a closed
        // connection also becomes readable.
        if (client.readable(250ms)) {
            cut = true;
        } else if (sent < head.size()) {
            // The server may close between the check above and this send. The error that follows
            // is then the cut itself, not a failure of the test.
            try {
                client.send(head.substr(sent++, 1));
            } catch (const Poco::Exception&) {
                cut = true;
            }
        }
    }
    const auto took = Clock::now() - connected;
    ASSERT_TRUE(cut);
    EXPECT_EQ(client.read_to_end(), std::string()) << "the cut connection was answered";
    EXPECT_GE(took, HEAD);
    EXPECT_TRUE(host.posted().empty());
}

class ShortAnswerTimeout : public ApiServer {
protected:
    void SetUp() override
    {
        // Short enough to keep the test quick, and set before the base SetUp starts the server.
        server.set_answer_timeout(500ms);
        ApiServer::SetUp();
    }
};

TEST_F(ShortAnswerTimeout, ClientThatDoesNotReadDoesNotStallTheNextAndIsClosed)
{
    // An answer far larger than the socket buffers, to a client whose receive buffer is tiny.
    const std::string huge_clip(2 * 1024 * 1024, 'c');
    host.set_snapshot({DeckStatus{"Deck 1", true, false, huge_clip, false, 0, -1}});
    RawClient stalled(server.port(), 4096);
    stalled.send("GET /status HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(answer_being_sent(server));

    // Answered at once: nothing waits on the stalled client.
    const auto asked = Clock::now();
    const HttpResult next = http_get(server.port(), "/stop?deck=2", 10s);
    EXPECT_EQ(next.status, 200);
    // The bound is set below the 500ms that a stalled client is given, so an answer held back
    // until the server gave up on that client would come too late.
    EXPECT_LT(Clock::now() - asked, 300ms);
    EXPECT_EQ(host.posted(), (std::vector<PostedAction>{{"Deck 2", ApiAction::stop, ""}}));

    // The server gave up on the stalled client: it gets a cut answer and the end of the stream.
    ASSERT_TRUE(wait_until([&] { return server.connections() == 0; }, 10s));
    // Reading starts only after the server has dropped the connection. Reading earlier would empty
    // the buffers and let more of the answer through.
    const std::optional<std::string> partial = stalled.read_to_end(10s);
    ASSERT_TRUE(partial);
    EXPECT_LT(partial->size(), huge_clip.size()) << "the whole answer went out";
}

// The counterpart of the stalled client: the same 2 MiB answer and 4096-byte receive buffer, but
// this client does read. The answer has to go out in many parts, and none may be lost or cut off.
TEST_F(ApiServer, AClientThatReadsSlowlyGetsItsWholeAnswer)
{
    const std::string huge_clip(2 * 1024 * 1024, 'c');
    host.set_snapshot({DeckStatus{"Deck 1", true, false, huge_clip, false, 0, -1}});
    RawClient slow(server.port(), 4096);
    slow.send("GET /status HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(answer_being_sent(server));
    const std::optional<std::string> answer = slow.read_to_end(10s);
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find(huge_clip), std::string::npos);
}

TEST_F(ApiServer, ActionsWaitingWithReadsAreAnsweredFirst)
{
    // Keeps the first /status inside the host until the test lets it go, so the next two requests
    // pile up behind it. Once the value is set, the shared future lets the later snapshot through
    // at once.
    std::promise<void> gate;
    host.hold_snapshots(gate.get_future().share());
    RawClient held(server.port());
    held.send("GET /status HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(wait_until([&] { return host.snapshots() == 1; }));
    // Both arrive while the server is busy with the first, and are taken up together.
    RawClient read(server.port());
    // Sent before the action, so serving in order of arrival would give "status", "status",
    // "action Deck 3" and fail the final check.
    read.send("GET /status?n=2 HTTP/1.0\r\n\r\n");
    RawClient press(server.port());
    press.send("GET /play?deck=3 HTTP/1.0\r\n\r\n");
    gate.set_value();
    for (RawClient* client : {&held, &read, &press})
        ASSERT_TRUE(client->read_to_end());
    EXPECT_EQ(host.calls(), (std::vector<std::string>{"status", "action Deck 3", "status"}));
}

TEST_F(ApiServer, OneAddressHoldsAtMostSixteenConnectionsOthersAreStillServed)
{
    // These clients send nothing: an open connection counts towards the limit without any request.
    // They stay open because the vector owns them.
    std::vector<std::unique_ptr<RawClient>> crowd;
    for (size_t i = 0; i < SpoolwiseAPIServer::MAX_PER_ADDRESS; ++i)
        crowd.push_back(std::make_unique<RawClient>(server.port(), RawClient::Options{.source = "127.0.0.30"}));
    ASSERT_TRUE(wait_until([&] { return server.connections() == SpoolwiseAPIServer::MAX_PER_ADDRESS; }));
    for (int i = 0; i < 3; ++i) {
        RawClient over(server.port(), RawClient::Options{.source = "127.0.0.30"});
        // A valid request that would post an action if it were let in. The later check of the
        // posted actions, which lists only Deck 2, shows that it was not.
        over.send("GET /play?deck=1 HTTP/1.0\r\n\r\n");
        const std::optional<std::string> answer = over.read_to_end();
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->starts_with("HTTP/1.0 503 ")) << *answer;
        EXPECT_TRUE(answer->ends_with("\r\n\r\nToo many connections")) << *answer;
    }
    RawClient other(server.port(), RawClient::Options{.source = "127.0.0.31"});
    other.send("GET /play?deck=2 HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(other.read_to_end().value_or("").ends_with("Playing deck 2"));
    EXPECT_EQ(host.posted(), (std::vector<PostedAction>{{"Deck 2", ApiAction::play, ""}}));
    // Said once, not once per refused connection.
    EXPECT_EQ(log_messages(home.log_text(), "HTTP refused"),
              std::vector<std::string>{"connections from '127.0.0.30': more than 16 at once; further ones are "
                                       "answered 503 until some close"});

    // Room again once one of them goes.
    crowd.pop_back();
    ASSERT_TRUE(wait_until([&] { return server.connections() < SpoolwiseAPIServer::MAX_PER_ADDRESS; }));
    // The wait above is needed because the server notices the closed connection only after a
    // moment; connecting sooner could still meet the limit.
    RawClient again(server.port(), RawClient::Options{.source = "127.0.0.30"});
    again.send("GET /play?deck=1 HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(again.read_to_end().value_or("").ends_with("Playing deck 1"));
}

// ---- Starting and stopping ----

TEST_F(ApiServer, StartSaysWhereItServes)
{
    EXPECT_NE(server.port(), 0);
    // The port in the line is the one the system chose, not the 0 that was asked for. The
    // comparison is exact, so a start prints this line and nothing else.
    EXPECT_EQ(startup_output, "✓ Spoolwise API running on http://localhost:" + std::to_string(server.port()) + "\n");
}

TEST_F(ApiServer, StopReturnsPromptlyWithIdleClientsConnected)
{
    // Two states of an unanswered client: one that has sent nothing and one whose head lacks its
    // closing blank line. Stopping must end both without an answer, which the empty strings below
    // stand for.
    RawClient idle(server.port());
    RawClient partial(server.port());
    partial.send("GET /play HTTP/1.1\r\n");
    // Answered after both were accepted, since the server accepts in arrival order.
    ASSERT_EQ(http_get(server.port(), "/prev").status, 200);

    const auto asked = Clock::now();
    server.stop();
    EXPECT_LT(Clock::now() - asked, 2s);
    EXPECT_FALSE(server.bound());
    EXPECT_EQ(idle.read_to_end(), std::string());
    EXPECT_EQ(partial.read_to_end(), std::string());
}

// The answer timeout is left as it is, so here it is stop() itself that has to break off the
// write. Waiting until the answer is being sent makes sure that the stop falls into the middle of
// it.
TEST_F(ApiServer, StopDoesNotWaitForAClientThatDoesNotRead)
{
    host.set_snapshot({DeckStatus{"Deck 1", true, false, std::string(2 * 1024 * 1024, 'c'), false, 0, -1}});
    RawClient stalled(server.port(), 4096);
    stalled.send("GET /status HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(answer_being_sent(server));

    const auto asked = Clock::now();
    server.stop();
    EXPECT_LT(Clock::now() - asked, 2s);
}

TEST_F(ApiServer, StopTwiceThenStartAgainServes)
{
    // Read before the stop, since the server asks for port 0 again when it restarts and may get
    // another number.
    const std::uint16_t first_port = server.port();
    server.stop();
    // Stopping a stopped server must do no harm, and must not keep it from starting again.
    server.stop();
    EXPECT_FALSE(server.bound());
    // Tries the old port for real, so the test does not rest on bound() alone: the listening
    // socket must be closed.
    EXPECT_THROW(RawClient{first_port}, Poco::Net::ConnectionRefusedException);

    testing::internal::CaptureStdout();
    server.start();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(server.bound());
    EXPECT_EQ(http_get(server.port(), "/play?deck=4").body, "Playing deck 4");
}

TEST(ApiServerStart, PortInUseLeavesItUnboundAndSaysWhy)
{
    TempHome home;
    FakeHost host;
    Poco::Net::ServerSocket holder;
    // The two false values turn off address and port reuse, so that the server's own bind to this
    // port fails.
    holder.bind(Poco::Net::SocketAddress("127.0.0.1", 0), false, false);
    holder.listen();
    const std::uint16_t port = holder.address().port();

    SpoolwiseAPIServer server(host, port, "127.0.0.1");
    testing::internal::CaptureStdout();
    // A port in use does not throw from start(). The caller learns of it through bound() and the
    // printed line.
    server.start();
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(server.bound());

    const std::string prefix = "⚠ Could not start API server on port " + std::to_string(port) + ": ";
    ASSERT_TRUE(output.starts_with(prefix) && output.ends_with("\n")) << output;
    // Takes what lies between the prefix and the final newline, hence the extra 1. The assertion
    // above guards the subtraction, which would wrap around if the output were shorter than the
    // prefix.
    const std::string error_text = output.substr(prefix.size(), output.size() - prefix.size() - 1);
    EXPECT_NE(error_text.find("Address already in use"), std::string::npos) << error_text;

    const std::vector<LogEntry> entries = log_entries(home.log_text());
    ASSERT_EQ(entries.size(), 1u) << home.log_text();
    EXPECT_EQ(entries[0].context, "HTTP API server");
    // The log and the console must give the same reason; the log entry may have more text in front
    // of it.
    EXPECT_TRUE(entries[0].message.ends_with(": " + error_text)) << entries[0].message;

    // Stopping after a failed start has to be harmless as well.
    server.stop();
}

// Built with the default port, which port() reports as long as nothing is bound. As start() is
// never called, the test does not occupy that port.
TEST(ApiServerStart, StopWithoutStartDoesNothing)
{
    FakeHost host;
    SpoolwiseAPIServer server(host);
    server.stop();
    EXPECT_FALSE(server.bound());
    EXPECT_EQ(server.port(), HTTP_PORT);
}

} // namespace
