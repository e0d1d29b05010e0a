/*
 * Checks how one connection to a deck that accepts a single client serves several controllers at
 * once, and how far each of them is kept from the others and from that connection. The fixture
 * starts a simulated deck, opens our link to it and then the share, in that order because
 * controllers are turned away while the link is down. Controllers talk to the share over real
 * sockets, and the tests compare three views: the replies a controller reads, the lines and state
 * the simulator records, and the status our own link was notified of. That status is written by
 * the notify callback and read by the test, so a mutex guards it.
 */
#include "device/DeckShare.h"

#include "DeckFixture.h"
#include "LogEntries.h"
#include "RawClient.h"
#include "TestTimeouts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A single-client simulated deck held by our own connection, shared on a free loopback port.
class DeckShareTest : public DeckFixture {
protected:
    void SetUp() override
    {
        auto opts = options();
        opts.single_client = true;
        start_deck(opts);
        DeckTimeouts timeouts = short_deck_timeouts(2s);
        // A silent deck is given up after about 300 + 400 = 700 ms, well within the 3 s the
        // hung-deck test waits for its controller to be closed.
        timeouts.silence = 300ms;
        timeouts.ping_answer = 400ms;
        deck = std::make_shared<HyperDeck>("127.0.0.1", deck_->port(), timeouts);
        open_link();
        // Port 0 lets the system choose, and share->port() tells the controllers which it was. The
        // empty address list admits any of them.
        start_share({"127.0.0.1", 0, {}, false});
    }
    // The share goes before the link it uses, and the link before the simulator. The share may
    // already be null, as the last test destroys it.
    void TearDown() override
    {
        if (share)
            share->stop();
        deck->disconnect();
        DeckFixture::TearDown();
    }

    // Called again to bring the link back after the deck was lost, so it sets up the notifications
    // anew each time. It throws when the deck does not take the connection.
    void open_link()
    {
        deck->connect();
        deck->enable_notify([this](const TransportInfo& info) {
            // A report without a status leaves the last known one in place.
            std::lock_guard lock(seen_lock);
            if (info.status)
                our_status = status_name(*info.status);
        });
        deck->notify_display_timecode([](const std::string&, std::chrono::steady_clock::time_point) {});
    }
    // Replaces a running share, if there is one: the old one is stopped first, and controllers
    // need the new port afterwards.
    void start_share(ShareSettings settings)
    {
        if (share)
            share->stop();
        share = std::make_unique<DeckShare>(deck, "Deck 1", std::move(settings));
        share->start();
    }
    std::string status_we_follow()
    {
        std::lock_guard lock(seen_lock);
        return our_status;
    }
    std::unique_ptr<DeckClient> controller()
    {
        // Reading the greeting here means the next read_reply() gets the answer to the
        // controller's first command. A refused controller fails here too.
        auto client = std::make_unique<DeckClient>(share->port());
        EXPECT_EQ(client->read_reply(), kGreeting) << "a controller is greeted as the deck greets";
        return client;
    }
    // The lines the deck received from anyone, in order.
    std::vector<std::string> deck_lines() const
    {
        std::vector<std::string> lines;
        for (const auto& line : deck_->received())
            lines.push_back(line.text);
        return lines;
    }
    bool deck_received(const std::string& text) const { return deck_->received_contains(text); }

    std::shared_ptr<HyperDeck> deck;
    std::unique_ptr<DeckShare> share;
    std::mutex seen_lock;
    std::string our_status;
};

TEST_F(DeckShareTest, AControllerDrivesTheDeckThroughOurConnectionAndWeFollow)
{
    auto client = controller();
    EXPECT_TRUE(ask(*client, "transport info").starts_with("208 transport info:\r\nstatus: stopped\r\n"));
    EXPECT_TRUE(ask(*client, "slot info").starts_with("202 slot info:\r\n"));
    // The same query goes once through the share and once over our link, and the texts must match
    // to the byte; "none" keeps a missing answer of ours from passing as an empty one.
    EXPECT_EQ(ask(*client, "clips get"), deck->query(ClipsQuery{}).value_or("none")) << "the deck's answer, unchanged";

    EXPECT_EQ(ask(*client, "play"), "200 ok\r\n");
    EXPECT_EQ(deck_->transport_state().status, "play");
    // The notification travels apart from the "200 ok", so it may come a little later and is
    // waited for.
    EXPECT_TRUE(wait_until([&] { return status_we_follow() == "play"; })) << "our own link follows it";
    EXPECT_EQ(ask(*client, "stop"), "200 ok\r\n");
    EXPECT_EQ(deck_->transport_state().status, "stopped");
    EXPECT_TRUE(wait_until([&] { return status_we_follow() == "stopped"; }));

    // A multi-line command reaches the deck whole and in one piece.
    client->send("slot select:\r\nslot id: 2\r\n\r\n", "");
    EXPECT_EQ(client->read_reply(), "200 ok\r\n");
    EXPECT_EQ(deck_->transport_state().slot_id, 2);
    EXPECT_EQ(deck_->client_count(), 1) << "the deck still has one controller: us";
}

// Each side asks a question with its own reply code, 208 or 205, so an answer handed to the wrong
// controller shows in its first characters.
TEST_F(DeckShareTest, AnswersNeverCrossBetweenControllersOrUs)
{
    constexpr int N = 60;
    auto a = controller();
    auto b = controller();
    auto pump = [](DeckClient& client, const char* command) {
        std::string all;
        for (int i = 0; i < N; ++i)
            all += std::string(command) + "\r\n";
        // All 60 commands are sent before the first answer is read, so many are outstanding
        // together while our own queries go in between.
        client.send(all, "");
        std::vector<std::string> replies;
        for (int i = 0; i < N; ++i)
            replies.push_back(client.read_reply());
        return replies;
    };
    auto from_a = std::async(std::launch::async, [&] { return pump(*a, "transport info"); });
    auto from_b = std::async(std::launch::async, [&] { return pump(*b, "clips get"); });
    for (int i = 0; i < 20; ++i) {
        const auto ours = deck->query(TransportInfoQuery{});
        ASSERT_TRUE(ours);
        EXPECT_TRUE(ours->starts_with("208 transport info:")) << *ours;
    }
    for (const auto& reply : from_a.get())
        EXPECT_TRUE(reply.starts_with("208 transport info:")) << reply;
    for (const auto& reply : from_b.get())
        EXPECT_TRUE(reply.starts_with("205 clips info:")) << reply;
}

TEST_F(DeckShareTest, OurStopGoesThroughWhileControllersKeepTheDeckBusy)
{
    // The deck must be playing first, or the wait for "stopped" below would be met before the stop
    // was sent.
    ASSERT_FALSE(deck_->panel_play());
    std::atomic<bool> pumping{true};
    std::atomic<int> answered{0};
    std::vector<std::thread> pumps;
    for (int i = 0; i < 2; ++i) {
        pumps.emplace_back([&, i] {
            auto client = std::make_unique<DeckClient>(share->port());
            client->read_reply();
            while (pumping) {
                // An empty reply ends the thread, so that a closed connection does not leave it
                // asking forever.
                if (ask(*client, i ? "clips get" : "transport info").empty())
                    return;
                ++answered;
            }
        });
    }
    // The stop is sent only after more than 50 answers show that the pumps are running.
    ASSERT_TRUE(wait_until([&] { return answered > 50; }));
    deck_->clear_received();
    ASSERT_TRUE(deck->send(StopCommand{}));
    EXPECT_TRUE(wait_until([&] { return deck_->transport_state().status == "stopped"; }));
    const int before = answered;
    EXPECT_TRUE(wait_until([&] { return answered > before + 50; })) << "the controllers go on after it";
    pumping = false;
    for (auto& pump : pumps)
        pump.join();
    int stops = 0;
    for (const auto& line : deck_lines())
        stops += line == "stop";
    // Exactly one: the stop got through and was not sent twice.
    EXPECT_EQ(stops, 1);
}

TEST_F(DeckShareTest, EachControllerHasItsOwnNotifySettingsAndOursStay)
{
    auto a = controller();
    auto b = controller();
    EXPECT_EQ(ask(*a, "notify: transport: true"), "200 ok\r\n");
    EXPECT_EQ(ask(*a, "notify"),
              "209 notify:\r\ntransport: true\r\nslot: false\r\nremote: false\r\nconfiguration: false\r\n"
              "display timecode: false\r\n\r\n");
    // Our link has transport notifications on at the deck, yet b reads false: the answer comes
    // from b's own settings, not the deck's.
    EXPECT_TRUE(ask(*b, "notify").starts_with("209 notify:\r\ntransport: false\r\n"));

    ASSERT_FALSE(deck_->panel_play());
    EXPECT_TRUE(a->read_reply().starts_with("508 transport info:\r\nstatus: play\r\n"));
    // A quiet 300 ms is what counts as nothing sent.
    EXPECT_EQ(b->read_reply(300ms), "") << "b asked for nothing";
    EXPECT_TRUE(wait_until([&] { return status_we_follow() == "play"; }));

    // Turning a controller's notifications off never reaches the deck, where ours live.
    EXPECT_EQ(ask(*a, "notify: transport: false"), "200 ok\r\n");
    ASSERT_FALSE(deck_->panel_stop());
    EXPECT_TRUE(wait_until([&] { return status_we_follow() == "stopped"; }));
    EXPECT_EQ(a->read_reply(300ms), "");
    for (const auto& line : deck_lines())
        EXPECT_NE(line, "notify: transport: false");
}

// ping, watchdog and quit are answered by the share itself, and commands that could alter the deck
// for everyone get 103. Ping is not looked for among the deck's lines, since our own link sends
// pings when the deck is quiet.
TEST_F(DeckShareTest, WhatWouldChangeOurLinkIsAnsweredHereOrRefused)
{
    auto a = controller();
    auto b = controller();
    EXPECT_EQ(ask(*a, "ping"), "200 ok\r\n");
    EXPECT_EQ(ask(*a, "watchdog: period: 30"), "200 ok\r\n");
    struct Refused {
        const char* sent;
        // A fragment to search for in the deck's lines. The multi-line remote command is looked
        // for by its second line, "enable".
        const char* line_at_deck;
    };
    for (const Refused& c : {Refused{"remote: enable: false", "remote"}, Refused{"remote:\r\nenable: false\r\n", "enable"},
                             Refused{"format: prepare: exFAT", "format"}}) {
        EXPECT_EQ(ask(*a, c.sent), "103 unsupported\r\n") << c.sent;
        for (const auto& line : deck_lines())
            EXPECT_EQ(line.find(c.line_at_deck), std::string::npos) << c.sent << " reached the deck";
    }
    const auto refusals = log_messages(media_.log_text(), "share Deck 1");
    // Three commands were refused, all from the same controller, and they leave a single entry.
    EXPECT_EQ(std::count_if(refusals.begin(), refusals.end(), [](const auto& m) { return m.starts_with("refused '"); }),
              1)
        << "one entry per controller, not per command";

    a->send("quit");
    EXPECT_EQ(a->read_until_closed(), "200 ok\r\n");
    EXPECT_TRUE(a->peer_closed());
    EXPECT_EQ(ask(*b, "ping"), "200 ok\r\n");
    EXPECT_TRUE(ask(*b, "transport info").starts_with("208 "));
    EXPECT_TRUE(deck->connected) << "quit closed the controller, not our link";
    for (const auto& line : deck_lines()) {
        EXPECT_NE(line, "quit");
        EXPECT_EQ(line.find("watchdog"), std::string::npos);
    }
}

TEST_F(DeckShareTest, TheNinthControllerIsRefusedAndALeavingOneMakesRoom)
{
    std::vector<std::unique_ptr<DeckClient>> clients;
    for (size_t i = 0; i < DeckShare::MAX_CONTROLLERS; ++i)
        clients.push_back(controller());
    // The share must be full before the ninth tries, or it could be let in.
    EXPECT_TRUE(wait_until([&] { return share->controller_addresses().size() == DeckShare::MAX_CONTROLLERS; }));
    DeckClient ninth(share->port());
    EXPECT_EQ(ninth.read_until_closed(), "120 connection rejected\r\n");
    clients.back()->close();
    // The share notices a departure in its own time; connecting sooner could still meet a full
    // house.
    EXPECT_TRUE(wait_until([&] { return share->controller_addresses().size() == DeckShare::MAX_CONTROLLERS - 1; }));
    auto again = controller();
    EXPECT_EQ(ask(*again, "ping"), "200 ok\r\n");
    const auto log = media_.log_text();
    EXPECT_TRUE(has_log_entry_containing(log, "share Deck 1", "connected (8 of 8)"));
    EXPECT_TRUE(has_log_entry_containing(log, "share Deck 1", "8 controllers already share the deck"));
    EXPECT_TRUE(has_log_entry_containing(log, "share Deck 1", "left: it closed the connection"));
}

TEST_F(DeckShareTest, AControllerThatDoesNotReadIsDroppedAndHoldsNobodyUp)
{
    auto quick = controller();
    RawClient::Options small;
    // A small receive buffer fills soon, so the unread answers pile up in the share instead of in
    // the socket.
    small.receive_buffer = 4096;
    RawClient stuck(share->port(), small);
    // Counts quick and stuck. Without this wait the loop below could see one controller and end at
    // once.
    ASSERT_TRUE(wait_until([&] { return share->controller_addresses().size() == 2; }));
    std::string flood;
    // At 11 bytes each the requests come to 66,000 bytes, while answers averaging 44 bytes are
    // enough to pass 256 KiB.
    for (int i = 0; i < 6000; ++i)
        flood += "clips get\r\n";
    stuck.send(flood);
    // Meanwhile the others go on as if it were not there.
    while (share->controller_addresses().size() == 2) {
        ASSERT_EQ(ask(*quick, "ping"), "200 ok\r\n");
        ASSERT_TRUE(deck->query(TransportInfoQuery{}));
    }
    EXPECT_TRUE(has_log_entry_containing(media_.log_text(), "share Deck 1", "it does not read (more than 256 KiB"));
    EXPECT_TRUE(ask(*quick, "transport info").starts_with("208 "));
}

TEST_F(DeckShareTest, ControllersAreClosedWhileTheDeckIsOffAndWelcomeWhenItIsBack)
{
    auto client = controller();
    deck_->set_hung(true);
    EXPECT_EQ(client->read_until_closed(3s), "") << "closed when our link gave the deck up";
    EXPECT_TRUE(client->peer_closed());
    // The share goes on listening while the deck is away, but turns newcomers down at once.
    DeckClient meanwhile(share->port());
    EXPECT_EQ(meanwhile.read_until_closed(), "120 connection rejected\r\n");

    deck_->set_hung(false);
    ASSERT_TRUE(wait_until(
        [&] {
            // The deck takes one client only, so connecting can throw until it has let the old
            // connection go; each failure is simply tried again.
            try {
                open_link();
                return true;
            } catch (const std::exception&) {
                return false; // the deck may still hold the old connection for a moment
            }
        },
        5s));
    auto back = controller();
    EXPECT_TRUE(ask(*back, "transport info").starts_with("208 "));
}

TEST_F(DeckShareTest, OnlyAllowedAddressesMayConnect)
{
    start_share({"127.0.0.1", 0, {"127.0.0.9"}, false});
    DeckClient stranger(share->port());
    EXPECT_EQ(stranger.read_until_closed(), "120 connection rejected\r\n");
    EXPECT_TRUE(has_log_entry(media_.log_text(), "share Deck 1",
                              "refused a controller from 127.0.0.1: not in share_allowed_clients"));
}

TEST_F(DeckShareTest, ASilentControllerPastItsWatchdogOrAnEndlessLineIsClosed)
{
    auto silent = controller();
    // The period is in seconds and belongs to this controller alone. Nothing is sent after it, so
    // the share closes the connection, well within the 4 s allowed.
    EXPECT_EQ(ask(*silent, "watchdog: period: 1"), "200 ok\r\n");
    EXPECT_EQ(silent->read_until_closed(4s), "");
    EXPECT_TRUE(silent->peer_closed());

    auto endless = controller();
    // 70 × 1024 = 71,680 bytes without a line end, past the limit of 65,536.
    endless->send(std::string(70 * 1024, 'x'), "");
    EXPECT_EQ(endless->read_until_closed(), "");
    EXPECT_TRUE(endless->peer_closed());
    EXPECT_TRUE(deck->connected);
    const auto log = media_.log_text();
    EXPECT_TRUE(has_log_entry_containing(log, "share Deck 1", "left: nothing came within its watchdog period of 1 s"));
    EXPECT_TRUE(has_log_entry_containing(log, "share Deck 1", "left: it sent a line longer than 64 KiB"));
}

} // namespace

namespace {

// The deck may answer a controller after its share is gone (unshared in the settings): the
// answer must find nothing of the share, which the sanitizer run would catch.
TEST_F(DeckShareTest, AnAnswerOwedToAControllerOfAShareGoneFindsNothing)
{
    auto client = controller();
    deck_->set_slow_reply_ms(200);
    client->send("transport info");
    // The share may go only once the deck has the command; before that no answer would be owed.
    ASSERT_TRUE(wait_until([&] { return deck_received("transport info"); }));
    // Destroyed outright, without stop(), while the deck still holds its answer back for 200 ms.
    // The controller sees its connection close with nothing sent.
    share.reset();
    EXPECT_EQ(client->read_until_closed(), "");
    // The late answer comes; our own link takes its answers in order after it.
    const auto ours = deck->query(TransportInfoQuery{});
    ASSERT_TRUE(ours);
    EXPECT_TRUE(ours->starts_with("208 transport info:"));
    deck_->set_slow_reply_ms(0);
}

} // namespace
