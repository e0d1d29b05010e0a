#include "core/ErrorLog.h"
#include "TempHome.h"

#include <Poco/Net/NetException.h>
#include <gtest/gtest.h>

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

TEST(ErrorLog, UnwritableLocationIsSilent)
{
    TempHome home;
    set_log_file_path(home.path() / "no" / "such" / "dir" / "log");
    EXPECT_NO_THROW(log_error("ctx", "lost"));
    EXPECT_FALSE(std::filesystem::exists(home.path() / "no"));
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

} // namespace
