#include "core/ErrorLog.h"
#include "core/LogTail.h"
#include "LogEntries.h"
#include "TempHome.h"

#include <Poco/Net/NetException.h>
#include <gtest/gtest.h>

#include <numeric>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

const std::string STAMP = R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] )";

TEST(ErrorLog, DiagnosticRecordTakesThreeLines)
{
    TempHome home;
    log_error("get_clips", "No reply from HyperDeck");
    EXPECT_TRUE(
        std::regex_match(home.log_text(), std::regex("\n" + STAMP + "get_clips\nException: No reply from HyperDeck\n")))
        << home.log_text();
}

TEST(ErrorLog, MessageStartingWithALineBreakKeepsItsLines)
{
    TempHome home;
    log_error("get_clips RAW", "\n205 clips info:\r\nclip count: 0\r\n\r\n");
    EXPECT_TRUE(std::regex_match(
        home.log_text(),
        std::regex("\n" + STAMP + "get_clips RAW\nException: \n205 clips info:\r\nclip count: 0\r\n\r\n\n")))
        << home.log_text();
}

TEST(ErrorLog, CaughtExceptionShowsItsKindAndMessage)
{
    TempHome home;
    try {
        throw std::runtime_error("disk on fire");
    } catch (const std::exception& e) {
        log_error("connect Deck 1", e);
    }
    try {
        throw Poco::Net::ConnectionRefusedException("127.0.0.1:9993");
    } catch (const std::exception& e) {
        log_error("connect Deck 2", e);
    }
    EXPECT_TRUE(std::regex_match(
        home.log_text(),
        std::regex("\n" + STAMP
                   + "connect Deck 1\nruntime_error: disk on fire\n"
                     "\n"
                   + STAMP + "connect Deck 2\nConnectionRefusedException: Connection refused: 127.0.0.1:9993\n")))
        << home.log_text();
}

TEST(ErrorLog, EmptyMessageLeavesTheKindAlone)
{
    TempHome home;
    log_error("ctx", "");
    EXPECT_TRUE(std::regex_match(home.log_text(), std::regex("\n" + STAMP + "ctx\nException\n")));
}

TEST(ErrorLog, BatchWritesItsEntriesTogetherWhenItEnds)
{
    TempHome home;
    {
        LogBatch batch;
        batch.add("HTTP GET", "path=/stop");
        log_error("connect Deck 2", "refused");
        batch.add("HTTP Request", std::runtime_error("GET /stop"));
        // Nothing of the batch is in the file yet; the other entry is.
        EXPECT_EQ(home.log_text().find("HTTP"), std::string::npos);
    }
    EXPECT_TRUE(std::regex_match(home.log_text(),
                                 std::regex("\n" + STAMP
                                            + "connect Deck 2\nException: refused\n"
                                              "\n"
                                            + STAMP
                                            + "HTTP GET\nException: path=/stop\n"
                                              "\n"
                                            + STAMP + "HTTP Request\nruntime_error: GET /stop\n")))
        << home.log_text();
}

TEST(ErrorLog, EntriesFromManyThreadsNeverMix)
{
    TempHome home;
    constexpr int THREADS = 16;
    constexpr int PER_THREAD = 200;
    // Long messages make a torn write likely if an entry were written in pieces.
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t] {
            std::string body(3000, static_cast<char>('a' + t));
            for (int i = 0; i < PER_THREAD; ++i)
                log_error("thread " + std::to_string(t), body);
        });
    }
    for (auto& th : threads)
        th.join();

    // Walk the file entry by entry; any torn or interleaved write breaks the walk.
    std::string text = home.log_text();
    const std::regex header_shape(STAMP + "thread \\d+");
    size_t pos = 0;
    int count = 0;
    while (pos < text.size()) {
        ASSERT_EQ(text.compare(pos, 2, "\n["), 0) << "at byte " << pos;
        size_t line_end = text.find('\n', pos + 1);
        ASSERT_NE(line_end, std::string::npos);
        std::string header = text.substr(pos + 1, line_end - pos - 1);
        ASSERT_TRUE(std::regex_match(header, header_shape)) << header;
        int t = std::stoi(header.substr(header.rfind(' ') + 1));
        std::string expected = "Exception: " + std::string(3000, static_cast<char>('a' + t)) + "\n";
        ASSERT_EQ(text.compare(line_end + 1, expected.size(), expected), 0) << "entry of thread " << t << " is torn";
        pos = line_end + 1 + expected.size();
        ++count;
    }
    EXPECT_EQ(count, THREADS * PER_THREAD);
}

// --- Rotation -------------------------------------------------------------------------

// The numbers that the entries of a log carry as their context, in file order.
std::vector<int> entry_numbers(const std::string& text)
{
    std::vector<int> numbers;
    for (const LogEntry& entry : log_entries(text))
        numbers.push_back(std::stoi(entry.context));
    return numbers;
}

TEST(ErrorLogRotation, AFullLogBecomesThePreviousOneAndNoEntryGoesMissing)
{
    TempHome home;
    constexpr std::uintmax_t LIMIT = 1000;
    set_log_size_limit(LIMIT);
    // About 95 bytes each: the log rotates every eleven entries or so, three times over.
    constexpr int ENTRIES = 40;
    for (int i = 0; i < ENTRIES; ++i)
        log_error(std::to_string(i), std::string(60, 'x'));

    const std::string previous = read_file(home.previous_log_path());
    const std::string current = home.log_text();
    EXPECT_FALSE(std::filesystem::exists(home.path() / ".spoolwise_errors.log.2"));
    EXPECT_GE(previous.size(), LIMIT);
    EXPECT_LT(current.size(), LIMIT);
    // The previous log ends with the entry that crossed the limit and the current one goes
    // on from the next: together they are the newest entries, in order, none left out.
    std::vector<int> numbers = entry_numbers(previous);
    ASSERT_FALSE(numbers.empty());
    EXPECT_GT(numbers.front(), 0) << "the oldest entries went with the older previous log";
    for (int n : entry_numbers(current))
        numbers.push_back(n);
    std::vector<int> newest(numbers.size());
    std::iota(newest.begin(), newest.end(), ENTRIES - static_cast<int>(numbers.size()));
    EXPECT_EQ(numbers, newest);
    for (const LogEntry& entry : log_entries(previous + current))
        EXPECT_EQ(entry.message, std::string(60, 'x'));
}

TEST(ErrorLogRotation, WritersCrossingTheLimitTogetherRotateOnce)
{
    TempHome home;
    constexpr int THREADS = 8;
    constexpr int PER_THREAD = 150;
    // About 360 KB in all: one rotation, after which the rest stays under the limit. A
    // second rotation by a writer that also saw the full file would replace the previous
    // log by the few entries written since, and lose the others.
    set_log_size_limit(250 * 1024);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < PER_THREAD; ++i)
                log_error(std::to_string(t), std::string(260, static_cast<char>('a' + t)));
        });
    for (auto& th : threads)
        th.join();

    const std::vector<LogEntry> entries = log_entries(read_file(home.previous_log_path()) + home.log_text());
    EXPECT_EQ(entries.size(), static_cast<size_t>(THREADS * PER_THREAD));
    std::vector<int> per_thread(THREADS);
    for (const LogEntry& entry : entries) {
        const int t = std::stoi(entry.context);
        ASSERT_EQ(entry.message, std::string(260, static_cast<char>('a' + t))) << "a torn entry";
        ++per_thread[static_cast<size_t>(t)];
    }
    EXPECT_EQ(per_thread, std::vector<int>(THREADS, PER_THREAD));
}

// --- What the log window reads ----------------------------------------------------------

struct CutCase {
    const char* name;
    std::string tail; // its first byte is the one before the text shown
    std::string shown;
};

void PrintTo(const CutCase& c, std::ostream* os)
{
    *os << c.name;
}

class WholeEntryTest : public ::testing::TestWithParam<CutCase> { };

TEST_P(WholeEntryTest, StartsAtTheFirstWholeEntry)
{
    EXPECT_EQ(from_first_whole_entry(GetParam().tail), GetParam().shown);
}

const std::string ENTRY_A = "\n[2026-12-01 10:00:00] connect Deck 1\nException: refused\n";
const std::string ENTRY_B = "\n[2026-12-01 10:00:01] HTTP GET\nException: path=/status\n";

INSTANTIATE_TEST_SUITE_P(Cuts, WholeEntryTest,
                         ::testing::Values(CutCase{"InsideAnEntry", "ception: refused\n" + ENTRY_B, ENTRY_B},
                                           CutCase{"InsideTheStamp", "2026-12-01 10:00:00] x\nException: y\n" + ENTRY_B,
                                                   ENTRY_B},
                                           // The byte before is the last of an entry: the next one is whole.
                                           CutCase{"RightAfterAnEntry", "\n" + ENTRY_A + ENTRY_B, ENTRY_A + ENTRY_B},
                                           // The byte before is the entry's own line break: shown from the next.
                                           CutCase{"AtTheStampLine", ENTRY_A + ENTRY_B, ENTRY_B},
                                           // A deck reply with an empty line and a bracket is not an entry.
                                           CutCase{"BracketInAMessage", "x\n\n[not a stamp]\n" + ENTRY_A, ENTRY_A},
                                           CutCase{"NoEntryStarts", "one long message without an end", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LogTail, ALargeLogIsReadFromItsEndAndASmallOneWhole)
{
    TempHome home;
    for (int i = 0; i < 100; ++i)
        log_error(std::to_string(i), std::string(100, 'y'));
    const std::string whole = home.log_text();

    const LogTail small = read_log_tail(home.log_path(), whole.size());
    EXPECT_EQ(small.text, whole);
    EXPECT_FALSE(small.cut);

    const LogTail tail = read_log_tail(home.log_path(), 1000);
    ASSERT_TRUE(tail.text);
    EXPECT_TRUE(tail.cut);
    EXPECT_LE(tail.text->size(), 1000u);
    EXPECT_TRUE(whole.ends_with(*tail.text));
    // Whole entries only, up to the newest: the first one read is complete.
    const std::vector<int> numbers = entry_numbers(*tail.text);
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.back(), 99);
    EXPECT_TRUE(tail.text->starts_with("\n[")) << *tail.text;
    EXPECT_EQ(log_entries(*tail.text).front().message, std::string(100, 'y'));
    EXPECT_FALSE(tail.previous);
}

TEST(LogTail, TellsOfThePreviousLogAndClearingEmptiesBoth)
{
    TempHome home;
    EXPECT_FALSE(read_log_tail(home.log_path()).text);
    write_file(home.previous_log_path(), ENTRY_A);
    EXPECT_TRUE(read_log_tail(home.log_path()).previous);

    write_file(home.log_path(), ENTRY_B);
    ASSERT_TRUE(clear_log_files(home.log_path()));
    EXPECT_TRUE(std::filesystem::exists(home.log_path()));
    EXPECT_EQ(home.log_text(), "");
    EXPECT_FALSE(std::filesystem::exists(home.previous_log_path()));
    const LogTail after = read_log_tail(home.log_path());
    EXPECT_EQ(after.text, "");
    EXPECT_FALSE(after.previous);
}

} // namespace
