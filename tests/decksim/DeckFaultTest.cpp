// Misbehaviour switches, received-line recording and the deck's lifecycle.

#include "DeckFixture.h"
#include "core/Utf8Text.h"

#include <Poco/Exception.h>

using namespace std::chrono_literals;

namespace {

// Valid UTF-8 is what the product's cleaner leaves unchanged.
bool valid_utf8(const std::string& s)
{
    return to_valid_utf8(s, InvalidUtf8::drop) == s;
}

} // namespace

class DeckFaults : public DeckFixture { };

TEST_F(DeckFaults, NoGreetingUntilSwitchedBack)
{
    auto opts = options();
    opts.no_greeting = true;
    start_deck(opts);
    // Plain connect() is used because no greeting will come. Since ask() gets the ping's answer as
    // the first reply, nothing was sent before it.
    auto client = connect();
    EXPECT_EQ(ask(*client, "ping"), "200 ok\r\n");
    deck_->set_no_greeting(false);
    connect_greeted();
}

TEST_F(DeckFaults, SingleClientRejectsSecondUntilFirstLeaves)
{
    auto opts = options();
    opts.single_client = true;
    start_deck(opts);
    auto first = connect_greeted();
    auto second = connect();
    // The second client is told that it is rejected before it is closed, and it is not counted:
    // client_count() stays at 1.
    EXPECT_EQ(second->read_until_closed(), "120 connection rejected\r\n");
    EXPECT_TRUE(second->peer_closed());
    EXPECT_EQ(ask(*first, "ping"), "200 ok\r\n");
    EXPECT_EQ(deck_->client_count(), 1);

    first->close();
    // The deck may notice a closed client with a delay; connecting a third before the count falls
    // to 0 could get it rejected too.
    ASSERT_TRUE(deck_->wait_for_client_count(0, 5s));
    auto third = connect_greeted();
    deck_->set_single_client(false);
    auto fourth = connect_greeted();
    EXPECT_EQ(deck_->client_count(), 2);
}

TEST_F(DeckFaults, CloseMidReplyCutsNextQueryReplyOnce)
{
    start_deck();
    auto client = connect_greeted();
    // Taken before the fault is switched on, as the reference that the cut reply must be a shorter
    // prefix of.
    const std::string full = ask(*client, "device info");
    deck_->set_close_mid_reply(true);
    // One-line answers are not what the fault aims at.
    EXPECT_EQ(ask(*client, "ping"), "200 ok\r\n");
    client->send("device info");
    const std::string cut = client->read_until_closed();
    EXPECT_TRUE(client->peer_closed());
    EXPECT_FALSE(cut.empty());
    EXPECT_LT(cut.size(), full.size());
    EXPECT_EQ(full.compare(0, cut.size(), cut), 0) << cut;

    auto again = connect_greeted();
    // The fault cleared itself after one cut, with no call to switch it off.
    EXPECT_EQ(ask(*again, "device info"), full);
}

TEST_F(DeckFaults, GarbageReplacesNextReplyOnce)
{
    start_deck();
    auto client = connect_greeted();
    deck_->set_garbage_reply(true);
    client->send("ping");
    const std::string line = client->read_line();
    // More than the CR LF must be there, or the substr() calls below would look at nothing or wrap
    // around below zero.
    ASSERT_GT(line.size(), 2u);
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    EXPECT_FALSE(valid_utf8(line.substr(0, line.size() - 2)));
    EXPECT_EQ(ask(*client, "ping"), "200 ok\r\n");
}

TEST_F(DeckFaults, EndlessReplyKeepsSendingFieldsUntilClientLeaves)
{
    auto opts = options();
    opts.endless_reply = true;
    opts.endless_line_interval_ms = 2;
    start_deck(opts);
    auto client = connect_greeted();
    client->send("transport info");
    EXPECT_EQ(client->read_line(), "208 transport info:\r\n");
    for (int i = 0; i < 30; ++i) {
        const std::string line = client->read_line();
        // An empty string means that no line came, and a bare CR LF would be the normal end of a
        // reply; either one shows that the reply was not endless. Stopping here also keeps size()
        // - 2 below from wrapping.
        ASSERT_FALSE(line.empty()) << "reply stopped after " << i << " lines";
        ASSERT_NE(line, "\r\n") << "reply ended after " << i << " lines";
        EXPECT_NE(line.find(": "), std::string::npos) << line;
        EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    }
    client->close();
    EXPECT_TRUE(deck_->wait_for_client_count(0, 5s));

    auto next = connect_greeted();
    // The option is not switched off, yet this reply ends with the usual blank line: the fault is
    // used up by one reply.
    const std::string reply = ask(*next, "transport info");
    EXPECT_EQ(reply.substr(reply.size() - 4), "\r\n\r\n");
}

TEST_F(DeckFaults, SlowRepliesWaitBeforeEachReply)
{
    start_deck();
    auto client = connect_greeted();
    deck_->set_slow_reply_ms(100);
    // Taken before the first send, so both delays fall inside the measured span: two replies at
    // 100 ms each put the second at 200 ms or later.
    const auto sent = std::chrono::steady_clock::now();
    client->send("ping");
    client->send("ping");
    EXPECT_EQ(client->read_reply(), "200 ok\r\n");
    EXPECT_EQ(client->read_reply(), "200 ok\r\n");
    EXPECT_GE(client->last_read_at() - sent, 200ms);
    deck_->set_slow_reply_ms(0);
    EXPECT_EQ(ask(*client, "ping"), "200 ok\r\n");
}

TEST_F(DeckFaults, StallReadsButAnswersNothing)
{
    auto opts = options();
    // Ten minutes, far longer than the test should run, so the stall ends through the reset below
    // and not by itself.
    opts.stall_ms = 600000;
    start_deck(opts);
    auto client = connect();
    client->send("ping");
    // The ping must have been read while the deck is stalled; if the stall were lifted first, it
    // could be answered and its reply would come ahead of the notify one.
    ASSERT_TRUE(deck_->wait_for_received("ping", 5s));
    EXPECT_TRUE(deck_->stalled());
    deck_->set_stall_ms(0);
    // Neither the greeting nor the stalled ping's answer was kept for later.
    EXPECT_EQ(ask(*client, "notify"),
              "209 notify:\r\ntransport: false\r\nslot: false\r\nremote: false\r\n"
              "configuration: false\r\ndisplay timecode: false\r\n\r\n");
}

TEST_F(DeckFaults, StallEndsByItself)
{
    start_deck();
    auto client = connect_greeted();
    deck_->set_stall_ms(500);
    client->send("ping");
    ASSERT_TRUE(deck_->wait_for_received("ping", 5s));
    // The ping was taken in during the stall, so its answer is lost for good and the configuration
    // reply is the next thing read.
    ASSERT_TRUE(wait_until([&] { return !deck_->stalled(); }));
    EXPECT_EQ(ask(*client, "configuration"), "211 configuration:\r\nvideo input: SDI\r\naudio input: embedded\r\n\r\n");
}

TEST_F(DeckFaults, DropAllConnectionsKeepsListening)
{
    start_deck();
    auto a = connect_greeted();
    auto b = connect_greeted();
    ASSERT_TRUE(deck_->wait_for_client_count(2, 5s));
    deck_->drop_all_connections();
    // Checked without waiting: the clients must already be gone from the count when
    // drop_all_connections() returns.
    EXPECT_EQ(deck_->client_count(), 0);
    EXPECT_EQ(a->read_until_closed(), "");
    EXPECT_TRUE(a->peer_closed());
    EXPECT_EQ(b->read_until_closed(), "");
    EXPECT_TRUE(b->peer_closed());
    auto c = connect_greeted();
    EXPECT_EQ(ask(*c, "ping"), "200 ok\r\n");
}

TEST_F(DeckFaults, RefusedConnectionsCloseUngreetedWhileOpenOnesCarryOn)
{
    start_deck();
    auto open = connect_greeted();
    deck_->refuse_connections_for(10min);
    EXPECT_TRUE(deck_->refusing_connections());
    // A refused connection still opens at the TCP level and is then closed without a byte, unlike
    // the 120 line a single-client deck sends.
    auto refused = connect();
    EXPECT_EQ(refused->read_until_closed(), "");
    EXPECT_TRUE(refused->peer_closed());
    EXPECT_EQ(ask(*open, "ping"), "200 ok\r\n");
    EXPECT_EQ(deck_->client_count(), 1);

    // A length of zero lifts the refusal at once instead of waiting out the ten minutes.
    deck_->refuse_connections_for(0ms);
    EXPECT_FALSE(deck_->refusing_connections());
    auto after = connect_greeted();
    EXPECT_EQ(ask(*after, "ping"), "200 ok\r\n");
}

TEST_F(DeckFaults, RefusalEndsByItself)
{
    start_deck();
    deck_->refuse_connections_for(300ms);
    ASSERT_TRUE(wait_until([&] { return !deck_->refusing_connections(); }));
    auto client = connect_greeted();
    EXPECT_EQ(ask(*client, "ping"), "200 ok\r\n");
}

TEST_F(DeckFaults, RecordsEveryReceivedLine)
{
    start_deck();
    auto a = connect_greeted();
    auto b = connect_greeted();
    ask(*a, "ping");
    a->send("slot select:");
    a->send("slot id: 2");
    a->send("");
    // Reading this answer before b sends fixes the order of lines across the two connections.
    EXPECT_EQ(a->read_reply(), "200 ok\r\n");
    // Ends in a bare LF; the recorded text must come without it, just as the other lines come
    // without their own ending.
    b->send("device info", "\n");
    b->read_reply();

    const auto lines = deck_->received();
    ASSERT_EQ(lines.size(), 5u);
    const std::vector<std::string> texts{"ping", "slot select:", "slot id: 2", "", "device info"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].text, texts[i]);
        if (i > 0) {
            EXPECT_LE(lines[i - 1].at, lines[i].at);
        }
    }
    EXPECT_EQ(lines[1].connection, lines[0].connection);
    EXPECT_EQ(lines[3].connection, lines[0].connection);
    // Connection numbers grow in the order of connecting, and a connected before b.
    EXPECT_LT(lines[0].connection, lines[4].connection);

    EXPECT_TRUE(deck_->received_contains("slot id: 2"));
    EXPECT_FALSE(deck_->received_contains("never sent"));
    EXPECT_FALSE(deck_->wait_for_received("never sent", 20ms));
    deck_->clear_received();
    EXPECT_TRUE(deck_->received().empty());
    a->send("watchdog: period: 5");
    // Matches part of a line: the whole line sent was "watchdog: period: 5".
    EXPECT_TRUE(deck_->wait_for_received("period: 5", 5s));
}

TEST_F(DeckFaults, StopClosesIdleAndBusyConnections)
{
    auto opts = options();
    opts.endless_line_interval_ms = 1;
    start_deck(opts);
    std::vector<std::unique_ptr<DeckClient>> idle;
    for (int i = 0; i < 3; ++i)
        idle.push_back(connect_greeted());

    // The idle clients are already connected. Next come one client in the middle of an endless
    // reply and one whose answer is held for ten minutes, so stop() has to break off waiting for
    // input, sending and delaying alike.
    deck_->set_endless_reply(true);
    auto endless = connect_greeted();
    endless->send("transport info");
    ASSERT_EQ(endless->read_line(), "208 transport info:\r\n");

    deck_->set_slow_reply_ms(600000);
    auto slow = connect_greeted();
    slow->send("ping");
    ASSERT_TRUE(deck_->wait_for_received("ping", 5s));

    deck_->stop(); // would hang here if any of them kept a thread busy
    EXPECT_FALSE(deck_->running());
    EXPECT_EQ(deck_->client_count(), 0);
    for (auto& c : idle) {
        c->read_until_closed();
        EXPECT_TRUE(c->peer_closed());
    }
    endless->read_until_closed();
    EXPECT_TRUE(endless->peer_closed());
    // The delayed answer is thrown away, not sent early on shutdown.
    EXPECT_EQ(slow->read_until_closed(), "");
    EXPECT_TRUE(slow->peer_closed());
}

TEST_F(DeckFaults, RestartsOnTheSamePort)
{
    start_deck();
    const auto port = deck_->port();
    auto before = connect_greeted();
    deck_->stop();
    before->read_until_closed();
    EXPECT_TRUE(before->peer_closed());
    // Nothing listens on the port now, so connecting fails with an exception.
    EXPECT_THROW(DeckClient{port}, Poco::Exception);

    deck_->start();
    // The port found at the first start is kept, so clients can reconnect to the number they know.
    EXPECT_EQ(deck_->port(), port);
    auto after = connect_greeted();
    EXPECT_EQ(ask(*after, "ping"), "200 ok\r\n");
}

TEST_F(DeckFaults, DecksShareAPortOnDifferentLoopbackAddresses)
{
    auto opts = options();
    opts.address = "127.0.0.3";
    start_deck(opts);

    auto other_opts = options();
    other_opts.address = "127.0.0.4";
    // A listening socket is bound to address and port together, so the port the first deck got can
    // be used again on 127.0.0.4.
    other_opts.port = deck_->port();
    other_opts.model = "HyperDeck Studio Mini";
    DeckSimulator other(other_opts);
    other.start();

    DeckClient first(deck_->port(), "127.0.0.3");
    EXPECT_EQ(first.read_reply(), kGreeting);
    DeckClient second(other.port(), "127.0.0.4");
    EXPECT_EQ(second.read_reply(),
              "500 connection info:\r\nprotocol version: 1.11\r\nmodel: HyperDeck Studio Mini\r\n\r\n");

    // The same address and port cannot be had twice.
    DeckSimulator clash(other_opts);
    EXPECT_THROW(clash.start(), std::runtime_error);
}

TEST(DeckOptions, UnusableOptionsAreRefused)
{
    DeckSimOptions bad_duration;
    bad_duration.default_clip_duration = "ten seconds";
    EXPECT_THROW(DeckSimulator{bad_duration}, std::invalid_argument);
    DeckSimOptions no_slots;
    no_slots.slot_count = 0;
    EXPECT_THROW(DeckSimulator{no_slots}, std::invalid_argument);
    TempHome root;
    EXPECT_THROW(DeckSimulator::make_sample_media(root.path(), 1, {{"clip.mov", "2 seconds"}}), std::invalid_argument);
    // The bad length is found before the slot folder is created, so a refused call leaves no such
    // folder behind.
    EXPECT_FALSE(std::filesystem::exists(root.path() / "ssd1"));
}

// A deck that takes each read for one command refuses a read holding more, before acting on
// any of it, and closes; one command per read, a block command's lines included, is served.
struct PacketCase {
    const char* label;
    bool strict;
    const char* packet;
    std::vector<std::string> replies;
    bool closed;
    int slot; // the slot selected afterwards
};

class StrictPackets : public DeckFixture, public ::testing::WithParamInterface<PacketCase> { };

TEST_P(StrictPackets, OneCommandARead)
{
    const PacketCase& c = GetParam();
    auto opts = options();
    opts.one_command_per_packet = c.strict;
    start_deck(opts);
    auto client = connect_greeted();
    // The empty ending sends the bytes just as written, in one go, so that the deck can get them
    // in a single read.
    client->send(c.packet, "");
    for (const auto& reply : c.replies)
        EXPECT_EQ(client->read_reply(), reply);
    if (c.closed) {
        EXPECT_EQ(client->read_until_closed(), "");
        EXPECT_TRUE(client->peer_closed());
    } else {
        // The next command, in a read of its own, is answered too.
        EXPECT_EQ(ask(*client, "ping"), "200 ok\r\n");
    }
    // Slot 1 is the one selected at the start. A refused packet must leave it there even though
    // its first command was valid, while 2 shows that the command took effect.
    EXPECT_EQ(deck_->transport_state().slot_id, c.slot);
}

// "pi" is not a complete line, yet it counts as a second command begun. A block's three lines
// count as one command, and the lax deck answers both commands from the same packet.
INSTANTIATE_TEST_SUITE_P(
    Reads, StrictPackets,
    ::testing::Values(
        PacketCase{"TwoCommands", true, "slot select: slot id: 2\r\nping\r\n", {"100 syntax error\r\n"}, true, 1},
        PacketCase{"Notifications", true, "notify: transport: true\nnotify: slot: true\nnotify: display timecode: true\n",
                   {"100 syntax error\r\n"}, true, 1},
        PacketCase{"ASecondOneBegun", true, "slot select: slot id: 2\r\npi", {"100 syntax error\r\n"}, true, 1},
        PacketCase{"OneCommand", true, "slot select: slot id: 2\r\n", {"200 ok\r\n"}, false, 2},
        PacketCase{"ABlockCommand", true, "slot select:\r\nslot id: 2\r\n\r\n", {"200 ok\r\n"}, false, 2},
        PacketCase{"LaxDeck", false, "slot select: slot id: 2\r\nping\r\n", {"200 ok\r\n", "200 ok\r\n"}, false, 2}),
    [](const auto& info) { return std::string(info.param.label); });
