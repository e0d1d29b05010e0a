/*
 * Opens /events streams on the fixture's server, publishes deck states on its board and checks the
 * messages that reach the clients. Tests of a change first read the stream's opening, so that the
 * next message is due to what they do afterwards. Where nothing should be sent, a second change is
 * published as a marker and has to be the first to arrive. Further tests cover the limits on
 * streams, a client that stops reading, keep-alives and stopping.
 */
#include "BoardServerFixture.h"
#include "EventStreamClient.h"
#include "LogEntries.h"
#include "ScriptedDeck.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

// The inherited constructors let QuietEvents pass its own FeedOptions.
class EventsEndpoint : public BoardServerFixture {
protected:
    using BoardServerFixture::BoardServerFixture;

    // A client past its opening: the retry hint and one event per deck.
    std::unique_ptr<EventStreamClient> joined(const std::string& target = "/events", int decks = 2)
    {
        auto client = std::make_unique<EventStreamClient>(server.port(), target);
        EXPECT_TRUE(client->next().has_value());
        // The count has to match what the target streams: one too few leaves an opening event to
        // be taken for a change, one too many waits for an event that is not due.
        for (int i = 0; i < decks; ++i)
            EXPECT_TRUE(client->next_deck().has_value());
        return client;
    }
};

int number_of(const StreamMessage& message)
{
    return json::parse(message.data).at("number").get<int>();
}

TEST_F(EventsEndpoint, StreamStartsWithEveryDeckInOrder)
{
    EventStreamClient client(server.port());
    const auto head = client.head();
    ASSERT_FALSE(head.empty());
    EXPECT_EQ(head[0], "HTTP/1.0 200 OK");
    for (const char* header : {"Content-Type: text/event-stream", "Cache-Control: no-cache"})
        EXPECT_NE(std::find(head.begin(), head.end(), header), head.end()) << header;

    // The hint makes a browser's EventSource wait 2000 ms before it connects again.
    EXPECT_EQ(client.next()->text, "retry: 2000\n\n");
    for (int number : {1, 2}) {
        const auto message = client.next();
        ASSERT_TRUE(message);
        const std::string prefix = "event: deck\ndata: {";
        EXPECT_EQ(message->text.substr(0, prefix.size()), prefix);
        EXPECT_EQ(std::count(message->text.begin(), message->text.end(), '\n'), 3) << "two lines and a blank one";
        EXPECT_EQ(number_of(*message), number);
    }
}

// A change goes out as that deck's whole object; a name built to look like stream framing
// stays inside its JSON string.
TEST_F(EventsEndpoint, ChangeSendsTheDecksObject)
{
    auto client = joined();
    DeckState changed = deck(2);
    changed.clip = DeckClip{"x\r\n\ndata: {}\n\nevent: removed\n", 7};
    changed.status = TransportStatus::play;
    host.board->publish(changed);

    const auto message = client->next();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->event, "deck");
    const json data = json::parse(message->data);
    EXPECT_EQ(data["number"], 2);
    // Parsing has to give back the exact name; sent raw, its blank lines would have ended the
    // event early.
    EXPECT_EQ(data["clip"]["name"], changed.clip->name);
    EXPECT_EQ(data["status"], "play");
}

TEST_F(EventsEndpoint, RepublishingTheSameStateSendsNothing)
{
    auto client = joined();
    // This equals the state the stream opened with. Had it sent anything, that would arrive ahead
    // of deck 2's change and be read as the next message.
    host.board->publish(deck(1));
    DeckState changed = deck(2);
    changed.connected = true;
    host.board->publish(changed);
    const auto message = client->next();
    ASSERT_TRUE(message);
    EXPECT_EQ(number_of(*message), 2) << "nothing for deck 1, whose state did not change";
}

TEST_F(EventsEndpoint, DeckTakenOutIsAnnounced)
{
    auto client = joined();
    host.board->set_deck_count(1);
    const auto message = client->next();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text, "event: removed\ndata: {\"number\": 2}\n\n");
}

TEST_F(EventsEndpoint, OneDecksStreamCarriesOnlyThatDeck)
{
    auto client = joined("/events?deck=2", 1);
    // Deck 1 changes first, so its event would come ahead of deck 2's if the stream let it
    // through.
    DeckState one = deck(1);
    one.connected = true;
    host.board->publish(one);
    DeckState two = deck(2);
    two.connected = true;
    host.board->publish(two);
    const auto message = client->next();
    ASSERT_TRUE(message);
    EXPECT_EQ(number_of(*message), 2);
}

TEST_F(EventsEndpoint, UnknownDeckIsRefused)
{
    EventStreamClient client(server.port(), "/events?deck=3");
    const auto head = client.head();
    ASSERT_FALSE(head.empty());
    EXPECT_EQ(head[0], "HTTP/1.0 404 Not Found");
    EXPECT_EQ(server.feed_clients(), 0u);
}

// A playing deck's time flows without any change being published, at most once per 100 ms
// of the server's clock: consecutive times are at least a tenth apart. A deck that is not
// playing sends nothing meanwhile.
TEST_F(EventsEndpoint, PlayingTimeIsSentAtMostTenTimesASecond)
{
    auto client = joined();
    DeckState playing = deck(1);
    playing.duration = 3600;
    playing.clock = DeckClock{0, Clock::now(), 1};
    host.board->publish(playing);

    std::vector<double> elapsed;
    // At most one of these events comes from the publish; the rest are due to the running clock.
    // Twelve events leave eleven gaps to check.
    while (elapsed.size() < 12) {
        const auto message = client->next_deck();
        ASSERT_TRUE(message) << "time stopped coming after " << elapsed.size() << " events";
        ASSERT_EQ(number_of(*message), 1);
        elapsed.push_back(json::parse(message->data)["elapsed"].get<double>());
    }
    // The times are tenths held as doubles, so a gap of one step can fall just short: 0.3 - 0.2 is
    // 0.09999999999999998. The 1e-6 allows for that.
    for (size_t i = 1; i < elapsed.size(); ++i)
        EXPECT_GE(elapsed[i] - elapsed[i - 1], 0.1 - 1e-6) << "events " << i - 1 << " and " << i;
}

TEST_F(EventsEndpoint, ManyClientsSeeTheSameChange)
{
    std::vector<std::unique_ptr<EventStreamClient>> clients;
    for (int i = 0; i < 40; ++i) {
        // Eight streams to an address at most: forty dashboards are on five machines.
        clients.push_back(std::make_unique<EventStreamClient>(
            server.port(), "/events", RawClient::Options{.source = "127.0.0." + std::to_string(50 + i % 5)}));
        ASSERT_TRUE(clients.back()->next().has_value());
        for (int deck = 0; deck < 2; ++deck)
            ASSERT_TRUE(clients.back()->next_deck().has_value());
    }
    // All forty have to be counted before the change is published, or a late one could miss it.
    EXPECT_TRUE(wait_until([&] { return server.feed_clients() == 40; }));
    DeckState changed = deck(1);
    changed.model = "HyperDeck Studio 4K Pro";
    host.board->publish(changed);
    // No deck is playing, so the next message on each stream has to be the change.
    for (auto& client : clients) {
        const auto message = client->next();
        ASSERT_TRUE(message);
        EXPECT_EQ(json::parse(message->data)["model"], "HyperDeck Studio 4K Pro");
    }
}

TEST_F(EventsEndpoint, StreamsAreLimitedPerAddressAndInAllAndActionsStayOpen)
{
    // Holds the clients until the test ends, so that their places stay taken.
    std::vector<std::unique_ptr<EventStreamClient>> clients;
    const auto open_from = [&](const std::string& source) {
        clients.push_back(
            std::make_unique<EventStreamClient>(server.port(), "/events", RawClient::Options{.source = source}));
        // The pointer stays valid as the vector grows: that moves the unique_ptrs, not the clients
        // they own.
        return clients.back().get();
    };
    const auto address = [](size_t i) { return "127.0.1." + std::to_string(i); };
    for (size_t i = 0; i < SpoolwiseAPIServer::MAX_STREAMS; ++i)
        open_from(address(i / SpoolwiseAPIServer::MAX_STREAMS_PER_ADDRESS));
    // No head has been read yet, so the count is what shows that every place is taken before the
    // extra clients try.
    ASSERT_TRUE(wait_until([&] { return server.feed_clients() == SpoolwiseAPIServer::MAX_STREAMS; }, 20s));

    // A ninth from an address with eight, and one more from a new address: both refused.
    for (const std::string& source : {address(0), std::string("127.0.2.1")}) {
        EventStreamClient* over = open_from(source);
        const std::vector<std::string> head = over->head();
        ASSERT_FALSE(head.empty()) << source;
        EXPECT_TRUE(head[0].starts_with("HTTP/1.0 503 ")) << head[0];
    }
    EXPECT_EQ(server.feed_clients(), SpoolwiseAPIServer::MAX_STREAMS);

    // Presses still go through, from anywhere.
    RawClient press(server.port(), RawClient::Options{.source = "127.0.2.2"});
    // The limit holds for event streams alone, so an action is answered while all their places are
    // taken.
    press.send("GET /play?deck=1 HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(press.read_to_end().value_or("").ends_with("Playing deck 1"));
}

TEST_F(EventsEndpoint, StopEndsEveryStream)
{
    auto client = joined();
    server.stop();
    EXPECT_FALSE(client->next());
    // Getting no message does not by itself mean a closed stream, so the end is checked too.
    EXPECT_TRUE(client->ended());
}

// A client that stops reading is dropped once it is max_backlog behind; the others go on
// receiving every change, never held up by it.
TEST_F(EventsEndpoint, ClientThatDoesNotReadIsDropped)
{
    RawClient stuck(server.port(), 4096);
    // The request is sent but its answer is never read, so events for this client pile up.
    stuck.send("GET /events HTTP/1.0\r\n\r\n");
    auto reader = joined();
    ASSERT_TRUE(wait_until([&] { return server.feed_clients() == 2; }));

    const std::string padding(16 * 1024, 'p');
    int round = 0;
    // Ends at the first drop, or after 200 rounds, a little over 3 MiB. The size check after the
    // loop asks for less than 2 MiB, which is 127 rounds of 16 KiB at most.
    for (; round < 200 && server.feed_dropped() == 0; ++round) {
        DeckState changed = deck(1);
        // The round number makes each state differ from the last, since an equal one would send
        // nothing, and as the id it ties each event to its round.
        changed.clip = DeckClip{padding + std::to_string(round), round};
        host.board->publish(changed);
        // Reading every event before the next publish keeps this client from falling behind as
        // well.
        const auto message = reader->next_deck();
        ASSERT_TRUE(message) << "round " << round;
        ASSERT_EQ(json::parse(message->data)["clip"]["id"], round);
    }
    EXPECT_EQ(server.feed_dropped(), 1u);
    // Dropped within the bound and the kernel's buffers, not after everything was sent.
    EXPECT_LT(round * padding.size(), 2u * 1024 * 1024);
    EXPECT_TRUE(wait_until([&] { return server.feed_clients() == 1; }));
    const auto dropped = log_messages(home.log_text(), "HTTP events");
    ASSERT_EQ(dropped.size(), 1u);
    // rfind at position 0 compares only the start of the text, so the reason after the address is
    // left open.
    EXPECT_EQ(dropped[0].rfind("dropped " + stuck.client_text() + ": ", 0), 0u) << dropped[0];
}

class QuietEvents : public EventsEndpoint {
protected:
    // A short interval spares the test a long wait; the other options keep their defaults.
    QuietEvents() : EventsEndpoint(FeedOptions{.keepalive = 50ms}) { }
};

TEST_F(QuietEvents, KeepAliveCommentWhenNothingHappens)
{
    auto client = joined();
    for (int i = 0; i < 2; ++i) {
        const auto message = client->next();
        ASSERT_TRUE(message);
        // A line that starts with a colon is a comment in an event stream, so a browser raises no
        // event for it.
        EXPECT_EQ(message->text, ": keep-alive\n\n");
    }
}

} // namespace
