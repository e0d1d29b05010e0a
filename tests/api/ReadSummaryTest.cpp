/*
 * Checks how API reads are summed into one log line a minute instead of being logged one by one.
 * The wording and the ReadTally timing are tested first on their own, with time points passed in
 * by hand, so no real clock is needed there. The ServerReads fixture then runs a real server on
 * loopback, sends requests through exchange() and reads the result back from the log in the
 * temporary home. Those tests stop the server before their final look at the log, because stopping
 * writes out what is still pending.
 */
#include "FakeHost.h"
#include "LogEntries.h"
#include "RawClient.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "api/ReadTally.h"
#include "api/SpoolwiseAPIServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// ---- The summary line ----

struct SummaryCase {
    // Both counts choose singular or plural on their own: 2 reads from 1 client mixes the two
    // forms. Thousands get a comma in either count, so 999 stays bare and 1000 becomes 1,000.
    std::uint64_t reads;
    std::size_t clients;
    const char* text;
};

class ReadSummaryText : public testing::TestWithParam<SummaryCase> { };

TEST_P(ReadSummaryText, IsWrittenInFull)
{
    EXPECT_EQ(read_summary_text(GetParam().reads, GetParam().clients), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, ReadSummaryText,
    testing::Values(SummaryCase{1, 1, "HTTP: 1 read from 1 client in the last minute"},
                    SummaryCase{2, 1, "HTTP: 2 reads from 1 client in the last minute"},
                    SummaryCase{999, 12, "HTTP: 999 reads from 12 clients in the last minute"},
                    SummaryCase{1000, 2, "HTTP: 1,000 reads from 2 clients in the last minute"},
                    SummaryCase{3000, 2, "HTTP: 3,000 reads from 2 clients in the last minute"},
                    SummaryCase{1234567, 1001, "HTTP: 1,234,567 reads from 1,001 clients in the last minute"}));

// ---- When it is due ----

TEST(ReadTally, SumsAnIntervalOfReadsOnceItHasPassed)
{
    // A fixed instant, one hour after the clock's epoch. The tally sees only the times it is
    // handed, so the test can move through two hours without waiting.
    const ReadTally::Clock::time_point t0{1h};
    ReadTally tally(60s);
    // With nothing counted there is no deadline. The largest time point says so, and a take_due()
    // at any later time gives nothing rather than a line about zero reads.
    EXPECT_EQ(tally.due(), ReadTally::Clock::time_point::max());
    EXPECT_EQ(tally.take_due(t0 + 1h), std::nullopt);

    tally.count("127.0.0.1", t0);
    tally.count("127.0.0.1", t0 + 10s);
    tally.count("192.168.1.7", t0 + 59s);
    // The interval runs from the first read, not the latest: reads at 0, 10 and 59 seconds are due
    // at 60, not at 119.
    EXPECT_EQ(tally.due(), t0 + 60s);
    // One millisecond early gives nothing and must leave the count untouched, since the next call
    // still finds 3 reads. The deadline itself counts as due.
    EXPECT_EQ(tally.take_due(t0 + 59999ms), std::nullopt);
    EXPECT_EQ(tally.take_due(t0 + 60s), "HTTP: 3 reads from 2 clients in the last minute");
    EXPECT_EQ(tally.take_due(t0 + 2h), std::nullopt) << "counted twice";
    EXPECT_EQ(tally.due(), ReadTally::Clock::time_point::max());

    // The next read starts the next interval: summaries stay an interval apart.
    tally.count("127.0.0.1", t0 + 90s);
    // The read at 90 seconds opened a new interval, so its summary is due at 90 + 60 = 150
    // seconds. At 120, a minute after the last summary, it is still too early.
    EXPECT_EQ(tally.take_due(t0 + 120s), std::nullopt);
    EXPECT_EQ(tally.take_due(t0 + 150s), "HTTP: 1 read from 1 client in the last minute");
}

TEST(ReadTally, TakeAllWritesWhatIsPendingAndNothingWhenNone)
{
    // take_all() ignores the deadline, and takes no time at all: it serves the moment when waiting
    // for the interval is no longer possible. It empties the tally, so a second call gives
    // nothing.
    const ReadTally::Clock::time_point t0{1h};
    ReadTally tally(60s);
    EXPECT_EQ(tally.take_all(), std::nullopt);
    tally.count("127.0.0.1", t0);
    EXPECT_EQ(tally.take_all(), "HTTP: 1 read from 1 client in the last minute");
    EXPECT_EQ(tally.take_all(), std::nullopt);
}

// ---- Through the server ----

std::string exchange(std::uint16_t port, const std::string& request, const std::string& source = {})
{
    RawClient client(port, RawClient::Options{.source = source});
    client.send(request);
    // If no complete answer comes back, the placeholder text takes its place, so the callers'
    // prefix and suffix checks fail with a readable message.
    return client.read_to_end().value_or("(left open)");
}

std::vector<LogEntry> entries_under(const std::string& log, const std::string& context)
{
    std::vector<LogEntry> out;
    for (LogEntry& entry : log_entries(log))
        if (entry.context == context)
            out.push_back(std::move(entry));
    return out;
}

class ServerReads : public testing::Test {
protected:
    // What the server prints while starting is captured and dropped to keep it out of the test
    // output. The function returns void because ASSERT_TRUE requires that.
    void start()
    {
        testing::internal::CaptureStdout();
        server.start();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(server.bound());
    }

    // The order matters: members are destroyed in reverse, so the server goes first, while the
    // host it was given and the temporary home still exist. Port 0 lets the system choose a free
    // port, which the tests read back with server.port().
    TempHome home;
    FakeHost host;
    SpoolwiseAPIServer server{host, 0, "127.0.0.1"};
};

TEST_F(ServerReads, AreSummedOnceWhileActionsAndRefusalsAreLoggedEach)
{
    start();
    const std::vector<std::string> reads{"GET /status HTTP/1.0\r\n\r\n", "GET /decks HTTP/1.0\r\n\r\n",
                                         "GET /api?Function=Status HTTP/1.0\r\n\r\n",
                                         "GET /decks?deck=9 HTTP/1.0\r\n\r\n"};
    // 60 rounds of 4 requests make 240 reads. The expected line is built with std::to_string,
    // which adds no comma, so the total has to stay below 1,000.
    constexpr int ROUNDS = 60;
    for (int round = 0; round < ROUNDS; ++round) {
        for (const std::string& request : reads) {
            // Odd rounds come from a second loopback address, which gives the summary its 2
            // clients.
            const std::string answer = exchange(server.port(), request, round % 2 ? "127.0.0.2" : "");
            ASSERT_TRUE(answer.starts_with("HTTP/1.0 ")) << answer;
        }
        // One action and one refused request are mixed in halfway, at round 30, to show that
        // neither is added to the 240 and that both still get their own log entry.
        if (round == ROUNDS / 2) {
            EXPECT_TRUE(exchange(server.port(), "GET /play?deck=2 HTTP/1.0\r\n\r\n").ends_with("Playing deck 2"));
            EXPECT_TRUE(
                exchange(server.port(), "GET /status HTTP/1.0\r\nHost: evil.example\r\n\r\n").starts_with("HTTP/1.0 403"));
        }
    }
    // Taken before stop(), so that the test can tell a summary written early from the one written
    // on stopping.
    const std::string before_stop = home.log_text();
    server.stop();
    const std::string log = home.log_text();

    for (const std::string context : {"HTTP GET", "HTTP parsed", "HTTP Request"})
        for (const LogEntry& entry : entries_under(log, context))
            EXPECT_NE(entry.message.find("/play"), std::string::npos) << "a read was logged: " << entry.message;
    // Exactly one entry, the action's. Without this check the loop above would also pass on a log
    // that holds nothing.
    EXPECT_EQ(log_messages(log, "HTTP Request").size(), 1u) << log;
    const std::vector<std::string> refused = log_messages(log, "HTTP refused");
    ASSERT_EQ(refused.size(), 1u) << log;
    EXPECT_TRUE(refused[0].starts_with("GET /status from ")) << refused[0];

    // Nothing summed until the minute is up or the server stops; then the whole count, once.
    EXPECT_TRUE(log_messages(before_stop, "HTTP reads").empty()) << before_stop;
    EXPECT_EQ(log_messages(log, "HTTP reads"),
              (std::vector<std::string>{"HTTP: " + std::to_string(ROUNDS * reads.size())
                                        + " reads from 2 clients in the last minute"}));
}

TEST_F(ServerReads, TheSummaryIsWrittenWhenDueWithoutAnotherRequest)
{
    // Set before the server starts. The wording does not follow the interval: the line still says
    // "in the last minute" at 50 ms.
    server.set_read_summary_interval(50ms);
    start();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(exchange(server.port(), "GET /status HTTP/1.0\r\n\r\n").starts_with("HTTP/1.0 200"));
    ASSERT_TRUE(wait_until([&] { return has_log_context(home.log_text(), "HTTP reads"); }))
        << "no summary while the server idles";
    server.stop();
    // Taken when written: stopping has nothing left to add, and no line for no reads.
    EXPECT_EQ(log_messages(home.log_text(), "HTTP reads"),
              (std::vector<std::string>{"HTTP: 3 reads from 1 client in the last minute"}));
}

TEST_F(ServerReads, AReadThatFailsIsLoggedNotCounted)
{
    start();
    // Makes the host fail, so the read is answered with a 500. It then gets a log entry of its own
    // and is left out of the sum.
    host.fail_with("window closing");
    // Built by hand rather than through exchange(), because the expected log line needs this
    // connection's client_text().
    RawClient client(server.port());
    client.send("GET /status HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(client.read_to_end().value_or("").starts_with("HTTP/1.0 500 "));
    server.stop();
    EXPECT_EQ(log_messages(home.log_text(), "HTTP Request"),
              (std::vector<std::string>{"GET /status from " + client.client_text()}));
    EXPECT_FALSE(has_log_context(home.log_text(), "HTTP reads")) << home.log_text();
}

TEST_F(ServerReads, StoppingWithoutReadsWritesNoSummary)
{
    start();
    // A successful action is no read, so the tally is still empty when the server stops.
    EXPECT_TRUE(exchange(server.port(), "GET /stop?deck=1 HTTP/1.0\r\n\r\n").ends_with("Stopped deck 1"));
    server.stop();
    EXPECT_FALSE(has_log_context(home.log_text(), "HTTP reads")) << home.log_text();
}

} // namespace
