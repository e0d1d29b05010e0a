/*
 * Exercises the HyperDeck client over a real local socket against ScriptedDeck, which records what
 * it receives and sends the chunks a test hands it. The fixture connects a client before each test
 * and afterwards disconnects it and waits for its listener to end. Queries block, so they run on a
 * worker while the test thread plays the deck, and notifications arrive through a callback that
 * fills a list guarded by a mutex. Tests that need a refused, failed or absent connection build
 * their own client outside the fixture.
 */
#include "HyperDeck.h"
#include "ScriptedDeck.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// The command time has to outlast a scripted answer: four chunks with 20 ms after each take about
// 80 ms, well inside 400 ms. Shortening it can cut a split reply off before its last chunk.
DeckTimeouts short_timeouts()
{
    DeckTimeouts t;
    t.command = 400ms;
    t.listen = 100ms;
    t.lock_attempt = 50ms;
    return t;
}

class HyperDeckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The deck member already exists when SetUp runs, so its port is known. Calling timeouts()
        // here and not in a constructor lets a derived fixture's override take effect.
        client = std::make_shared<HyperDeck>("127.0.0.1", deck.port(), timeouts());
        client->connect();
        ASSERT_TRUE(deck.wait_connected());
    }
    void TearDown() override
    {
        // The callback points into this fixture: the listener must be gone before it is.
        client->disconnect();
        // Polled because the listener runs on its own thread and may still be finishing when
        // disconnect returns.
        EXPECT_TRUE(wait_until([&] { return !client->listener_running(); }));
    }
    virtual DeckTimeouts timeouts() { return short_timeouts(); }

    // Runs a query on a worker and answers it with the given chunks once the deck has it.
    std::optional<std::string> query_answered_with(const std::string& cmd, std::vector<std::string> chunks)
    {
        // send blocks until it has its reply, so the answering has to happen on another thread.
        // The lambda refers to cmd by reference, which holds because reply.get() waits for the
        // worker before this function returns.
        auto reply = std::async(std::launch::async, [&] { return client->send(cmd, true); });
        // The chunks must not go out before the command has arrived, or they would count as unread
        // data from earlier instead of the answer.
        EXPECT_TRUE(deck.wait_received(cmd + "\n"));
        for (const auto& chunk : chunks) {
            deck.send_chunk(chunk);
            std::this_thread::sleep_for(20ms); // separate receives, not a synchronisation
        }
        return reply.get();
    }

    // Collects delivered notifications.
    void listen()
    {
        // The callback runs while the test thread polls the same list, so both sides take the
        // mutex.
        client->enable_notify([this](const ReplyFields& fields) {
            std::lock_guard lock(mutex);
            delivered.push_back(fields);
        });
        // Waits until the deck has the request, so notifications scripted after listen() follow
        // the subscription. A failed ASSERT leaves only this helper, and the test body goes on.
        ASSERT_TRUE(deck.wait_received("notify: transport: true\n"));
    }
    size_t delivered_count()
    {
        std::lock_guard lock(mutex);
        return delivered.size();
    }

    // Members are destroyed in reverse order, so the fixture gives up its client before the deck
    // it talks to, and the temporary home goes last.
    TempHome home;
    ScriptedDeck deck;
    std::shared_ptr<HyperDeck> client;
    std::mutex mutex;
    std::vector<ReplyFields> delivered;
};

TEST_F(HyperDeckTest, CommandLineEndsInOneLineFeed)
{
    client->goto_clip(12);
    client->select_slot("2");
    client->shuttle(-200);
    client->goto_forward();
    client->goto_backward();
    client->stop();
    client->record();
    // The commands go out in order on one connection, so once the last has arrived the earlier
    // ones have too, and the whole text can be compared.
    ASSERT_TRUE(deck.wait_received("record\n"));
    EXPECT_EQ(deck.received(), "goto: clip id: 12\nslot select: slot id: 2\nshuttle: speed: -200\n"
                               "goto: clip id: +1\ngoto: clip id: -1\nstop\nrecord\n");
}

TEST_F(HyperDeckTest, SingleLineAnswerComesBackAfterTheTimeout)
{
    // A one-line answer has no blank line to mark its end, so the reply is complete only when the
    // command time runs out.
    EXPECT_EQ(query_answered_with("stop", {"200 ok\r\n"}), "200 ok\r\n");
}

TEST_F(HyperDeckTest, UnreadAnswersComeFirstInTheNextReply)
{
    // stop() does not read its answer. The two "200 ok" lines stay unread and end up in front of
    // whatever the next query reads.
    client->stop();
    client->stop();
    ASSERT_TRUE(deck.wait_received("stop\nstop\n"));
    deck.send_chunk("200 ok\r\n200 ok\r\n");
    auto reply = query_answered_with("clips get", {"205 clips info:\r\nclip count: 1\r\n1: A.mov 00:00:00:00 00:00:01:00\r\n\r\n"});
    EXPECT_EQ(reply, "200 ok\r\n200 ok\r\n205 clips info:\r\nclip count: 1\r\n1: A.mov 00:00:00:00 00:00:01:00\r\n\r\n");
}

TEST_F(HyperDeckTest, ReplySplitMidLineIsGatheredWhole)
{
    // The cuts fall inside a field name, inside a second name and between the CR and LF that close
    // the last field, so the end is only recognisable once the chunks are joined.
    auto reply = query_answered_with("device info", {"204 device info:\r\nmod", "el: Studio\r\nslot co", "unt: 4\r", "\n\r\n"});
    EXPECT_EQ(reply, "204 device info:\r\nmodel: Studio\r\nslot count: 4\r\n\r\n");
}

TEST_F(HyperDeckTest, NotificationChunkAloneWaitsInTheBuffer)
{
    // No listener is running here, so the notification has nobody to go to and can be inspected in
    // the buffer after the query.
    auto reply = query_answered_with("slot info", {"508 transport info:\r\nstatus: play\r\n\r\n",
                                                   "202 slot info:\r\nslot id: 1\r\n\r\n"});
    EXPECT_EQ(reply, "202 slot info:\r\nslot id: 1\r\n\r\n");
    EXPECT_EQ(client->buffered_text(), "508 transport info:\r\nstatus: play\r\n\r\n");
}

TEST_F(HyperDeckTest, ReplyBehindANotificationInOneChunkIsNotLost)
{
    auto reply = query_answered_with("clips get", {"508 transport info:\r\nstatus: stopped\r\n\r\n"
                                                   "205 clips info:\r\nclip count: 0\r\n\r\n"});
    EXPECT_EQ(reply, "205 clips info:\r\nclip count: 0\r\n\r\n");
    EXPECT_EQ(client->buffered_text(), "508 transport info:\r\nstatus: stopped\r\n\r\n");
}

TEST_F(HyperDeckTest, NotificationCutAcrossReadsBeforeTheReplyStaysWhole)
{
    // The first chunk ends inside "play". The query has to hold that piece back and join it to the
    // next read, or the rest, "ay", would pass for the start of the reply.
    auto reply = query_answered_with("slot info", {"508 transport info:\r\nstatus: pl",
                                                   "ay\r\n\r\n202 slot info:\r\nslot id: 1\r\n\r\n"});
    EXPECT_EQ(reply, "202 slot info:\r\nslot id: 1\r\n\r\n");
    EXPECT_EQ(client->buffered_text(), "508 transport info:\r\nstatus: play\r\n\r\n");
}

TEST_F(HyperDeckTest, NotificationAfterPartOfAReplyBelongsToTheReply)
{
    // The first chunk has no closing blank line, so the reply is still open when the notification
    // comes. Its text is then kept as part of the reply, and its blank line is what ends it.
    auto reply = query_answered_with("slot info", {"202 slot info:\r\nslot id: 1\r\n", "508 transport info:\r\nstatus: play\r\n\r\n"});
    EXPECT_EQ(reply, "202 slot info:\r\nslot id: 1\r\n508 transport info:\r\nstatus: play\r\n\r\n");
}

TEST_F(HyperDeckTest, NotificationIsDeliveredWithLowerCaseNames)
{
    listen();
    deck.send_chunk("508 transport info:\r\nStatus: Stopped\r\nClip ID: 4\r\n\r\n");
    ASSERT_TRUE(wait_until([&] { return delivered_count() == 1; }));
    // Only the field names change case. The value "Stopped" stays as sent.
    EXPECT_EQ(delivered[0], (ReplyFields{{"status", "Stopped"}, {"clip id", "4"}}));
}

TEST_F(HyperDeckTest, NotificationBehindAnUnreadAnswerIsDelivered)
{
    listen();
    client->stop();
    ASSERT_TRUE(deck.wait_received("stop\n"));
    deck.send_chunk("200 ok\r\n");
    std::this_thread::sleep_for(50ms); // let the listener read the answer on its own
    deck.send_chunk("508 transport info:\r\nstatus: stopped\r\n\r\n");
    ASSERT_TRUE(wait_until([&] { return delivered_count() == 1; }));
    EXPECT_EQ(delivered[0], (ReplyFields{{"status", "stopped"}}));
}

TEST_F(HyperDeckTest, NonNotificationBlockIsDropped)
{
    listen();
    // Both blocks come in one chunk, so dropping the first must not take the second with it. The
    // single delivery is the 508 block.
    deck.send_chunk("202 slot info:\r\nslot id: 1\r\n\r\n508 transport info:\r\nstatus: play\r\n\r\n");
    ASSERT_TRUE(wait_until([&] { return delivered_count() == 1; }));
    EXPECT_EQ(delivered[0], (ReplyFields{{"status", "play"}}));
}

TEST_F(HyperDeckTest, NotificationMetByAQueryIsDeliveredWithoutFurtherData)
{
    // Here the query, not the listener, reads the notification. The deck sends nothing afterwards,
    // so delivery cannot depend on another receive bringing data.
    listen();
    auto reply = query_answered_with("clips get", {"508 transport info:\r\nstatus: stopped\r\n\r\n"
                                                   "205 clips info:\r\nclip count: 0\r\n\r\n"});
    EXPECT_EQ(reply, "205 clips info:\r\nclip count: 0\r\n\r\n");
    ASSERT_TRUE(wait_until([&] { return delivered_count() == 1; }));
    EXPECT_EQ(delivered[0], (ReplyFields{{"status", "stopped"}}));
}

TEST_F(HyperDeckTest, FailingCallbackIsLoggedAndTheListenerGoesOn)
{
    // Atomic because the callback counts on the listener's side while the test thread polls.
    std::atomic<int> calls{0};
    client->enable_notify([&](const ReplyFields&) {
        if (++calls == 1)
            throw std::runtime_error("panel gone");
    });
    deck.send_chunk("508 transport info:\r\nstatus: play\r\n\r\n");
    ASSERT_TRUE(wait_until([&] { return calls == 1; }));
    deck.send_chunk("508 transport info:\r\nstatus: stopped\r\n\r\n");
    // A second call shows that the exception from the first did not end the listener, and by then
    // the first failure has been dealt with, so the log can be read.
    ASSERT_TRUE(wait_until([&] { return calls == 2; }));
    EXPECT_NE(home.log_text().find("] transport callback\nruntime_error: panel gone\n"), std::string::npos);
}

TEST_F(HyperDeckTest, SendOnADownChannelDoesNothing)
{
    client->disconnect();
    EXPECT_FALSE(client->connected);
    EXPECT_EQ(client->send("clips get", true), std::nullopt);
    client->stop();
    // A missing log file shows that neither the query nor the plain command reported an error.
    EXPECT_FALSE(std::filesystem::exists(home.log_path()));
}

TEST_F(HyperDeckTest, DeckClosingEndsTheListenerButNotTheChannel)
{
    listen();
    ASSERT_TRUE(client->listener_running());
    deck.close_client();
    ASSERT_TRUE(wait_until([&] { return !client->listener_running(); }));
    EXPECT_TRUE(client->connected);
    // The first failing send marks the channel down and says why.
    ASSERT_TRUE(wait_until([&] {
        // Sent repeatedly because TCP can accept a write after the peer has closed. The failure
        // may only show on a later one.
        client->send("ping");
        return !client->connected;
    }));
    EXPECT_NE(home.log_text().find("] send(ping)\n"), std::string::npos);
}

TEST_F(HyperDeckTest, QueryMeetingTheEndOfStreamReturnsNothingQuietly)
{
    // Written out instead of using query_answered_with, because the deck closes the connection
    // here rather than answering.
    auto reply = std::async(std::launch::async, [&] { return client->send("clips get", true); });
    ASSERT_TRUE(deck.wait_received("clips get\n"));
    deck.close_client();
    EXPECT_EQ(reply.get(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(home.log_path()));
}

TEST_F(HyperDeckTest, ListenerOfAnOldConnectionEndsAfterReconnect)
{
    listen();
    client->reconnect();
    ASSERT_TRUE(wait_until([&] { return deck.connections() == 2; }));
    EXPECT_TRUE(client->connected);
    EXPECT_TRUE(wait_until([&] { return !client->listener_running(); }));
    // The old listener ended with its connection, so notifications have to be asked for again
    // after a reconnect.
    listen();
    deck.send_chunk("508 transport info:\r\nstatus: play\r\n\r\n");
    ASSERT_TRUE(wait_until([&] { return delivered_count() == 1; }));
    // Twice the 100 ms listen time, so a leftover listener would have had a chance to wake and
    // read.
    std::this_thread::sleep_for(200ms); // a second reader would deliver it twice
    EXPECT_EQ(delivered_count(), 1u);
}

TEST_F(HyperDeckTest, GetClipsWritesRawAndParsedRecords)
{
    auto reply = std::async(std::launch::async, [&] { return client->get_clips(); });
    ASSERT_TRUE(deck.wait_received("clips get\n"));
    // The second clip is numbered 200 though there are only two, so the id must come from the line
    // and not from its position. "A b.mov" has a space in its name, and of the two timecodes the
    // entry keeps the last.
    deck.send_chunk("205 clips info:\r\nclip count: 2\r\n1: A b.mov 00:00:00:00 00:00:01:00\r\n200: C.mov 00:00:01:00 00:00:02:00\r\n\r\n");
    EXPECT_EQ(reply.get(), (std::vector<ClipEntry>{{1, "A b.mov", "00:00:01:00"}, {200, "C.mov", "00:00:02:00"}}));
    std::string log = home.log_text();
    EXPECT_NE(log.find("] get_clips RAW\nException: \n205 clips info:\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] get_clips PARSED\nException: found 2 clips: [(1, 'A b.mov', '00:00:01:00'), (200, 'C.mov', '00:00:02:00')]\n"),
              std::string::npos) << log;
}

TEST(HyperDeck, GetClipsOnADownChannelLogsNoReply)
{
    TempHome home;
    // connect() is never called, so the port number plays no part.
    auto client = std::make_shared<HyperDeck>("127.0.0.1", 1, short_timeouts());
    EXPECT_TRUE(client->get_clips().empty());
    EXPECT_TRUE(client->get_device_info().empty());
    std::string log = home.log_text();
    EXPECT_NE(log.find("] get_clips\nException: No reply from HyperDeck\n"), std::string::npos);
    EXPECT_EQ(log.find("get_clips RAW"), std::string::npos);
}

TEST(HyperDeck, RejectingGreetingFailsTheConnect)
{
    TempHome home;
    ScriptedDeck deck("120 connection rejected\r\n");
    auto client = std::make_shared<HyperDeck>("127.0.0.1", deck.port(), short_timeouts());
    try {
        client->connect();
        FAIL() << "connect succeeded";
    } catch (const DeckRejected& e) {
        // The exception carries the greeting line without its CR LF.
        EXPECT_STREQ(e.what(), "120 connection rejected");
    }
    EXPECT_FALSE(client->connected);
}

TEST(HyperDeck, SilentDeckFailsTheConnect)
{
    ScriptedDeck deck("");
    auto client = std::make_shared<HyperDeck>("127.0.0.1", deck.port(), short_timeouts());
    EXPECT_ANY_THROW(client->connect());
    EXPECT_FALSE(client->connected);
}

TEST(HyperDeck, FailedReconnectLeavesTheChannelDown)
{
    TempHome home;
    // Declared outside the inner block so that the client outlives the deck. When the block ends
    // the deck is gone, and reconnect() has nothing to reach.
    std::shared_ptr<HyperDeck> client;
    {
        ScriptedDeck deck;
        client = std::make_shared<HyperDeck>("127.0.0.1", deck.port(), short_timeouts());
        client->connect();
        EXPECT_TRUE(client->connected);
    }
    EXPECT_ANY_THROW(client->reconnect());
    EXPECT_FALSE(client->connected);
}

// A listener idling in its receive must not hold up a command: with a listener wait far
// longer than the check below, a command still goes out at once.
class IdleListenerTest : public HyperDeckTest {
    DeckTimeouts timeouts() override
    {
        DeckTimeouts t;
        // Only the listen time is set. The other times keep the defaults of DeckTimeouts.
        t.listen = 3s;
        return t;
    }
};

TEST_F(IdleListenerTest, CommandDoesNotWaitForTheListener)
{
    listen();
    // Gives the listener time to settle into its receive, which is the state the test is about.
    std::this_thread::sleep_for(100ms);
    client->stop();
    // The limit of 1 s lies well below the 3 s listen time, so a command held back until the
    // receive ran out would miss it.
    EXPECT_TRUE(deck.wait_received("stop\n", 1s));
}

} // namespace
