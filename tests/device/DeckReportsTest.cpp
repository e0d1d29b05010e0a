// A deck's reports merged on their way to the window.
#include "device/DeckReports.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

using Clock = DeckReports::Clock;

// The bool from an add says whether the window needs telling: true for the first report of a
// batch, false until take() empties it, whatever the kind of report. The count covers every add,
// so one transport, one timecode and one slot make 3.
TEST(DeckReportsTest, TheWindowIsToldOnceUntilItTakes)
{
    DeckReports reports;
    const auto at = Clock::now();
    EXPECT_TRUE(reports.add_transport(transport_info_of({{"status", "play"}}), at));
    EXPECT_FALSE(reports.add_timecode("00:00:01:00", at));
    EXPECT_FALSE(reports.add_slot(slot_info_of({{"slot id", "1"}})));
    EXPECT_EQ(reports.take().reports, 3u);
    EXPECT_TRUE(reports.add_timecode("00:00:02:00", at));
}

// The newest value of each field wins; fields a later report leaves out keep theirs.
TEST(DeckReportsTest, TransportReportsMergeFieldByField)
{
    DeckReports reports;
    const auto first = Clock::now();
    const auto last = first + std::chrono::milliseconds(5);
    // The loop ends on i = 999, which is odd, so "stopped" stands until the last report puts
    // "play" over it.
    for (int i = 0; i < 1000; ++i)
        reports.add_transport(transport_info_of({{"status", i % 2 ? "stopped" : "play"}}), first);
    reports.add_transport(transport_info_of({{"clip id", "3"}}), first);
    reports.add_transport(transport_info_of({{"status", "play"}, {"speed", "200"}}), last);
    const auto batch = reports.take();
    ASSERT_TRUE(batch.transport);
    // Clip id 3 comes from the report before the last, which the last one does not name; status
    // and speed are the last one's. 1000 + 1 + 1 adds give the 1002.
    EXPECT_EQ(*batch.transport, (TransportInfo{.status = TransportStatus::play, .speed = 200, .clip_id = TransportInfo::ClipId{3}}));
    EXPECT_EQ(batch.transport_at, last);
    EXPECT_EQ(batch.reports, 1002u);
    EXPECT_FALSE(reports.take().transport);
}

// timecode_last picks the order of the two adds, and timecode_first is what the batch must then
// say of it.
struct OrderCase {
    const char* name;
    bool timecode_last;
    bool timecode_first;
};

class ReportOrderTest : public ::testing::TestWithParam<OrderCase> { };

// A clip change reported after the newest timecode makes that timecode old news: the window
// applies it first, then the change.
TEST_P(ReportOrderTest, TheTimecodeKeepsItsPlaceBesideTheTransport)
{
    DeckReports reports;
    const auto at = Clock::now();
    if (GetParam().timecode_last) {
        reports.add_transport(transport_info_of({{"clip id", "2"}}), at);
        reports.add_timecode("00:00:05:00", at);
    } else {
        reports.add_timecode("00:00:05:00", at);
        reports.add_transport(transport_info_of({{"clip id", "2"}}), at);
    }
    const auto batch = reports.take();
    EXPECT_EQ(batch.timecode, std::optional<std::string>("00:00:05:00"));
    EXPECT_EQ(batch.timecode_first, GetParam().timecode_first);
}

INSTANTIATE_TEST_SUITE_P(Orders, ReportOrderTest,
                         ::testing::Values(OrderCase{"TimecodeAfter", true, false},
                                           OrderCase{"TimecodeBefore", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeckReportsTest, SlotReportsGatherTheSlotsNamed)
{
    DeckReports reports;
    for (int i = 0; i < 500; ++i)
        reports.add_slot(slot_info_of({{"slot id", i % 2 ? "1" : "2"}}));
    // A report without a slot id is not dropped: it is gathered under the empty string, beside "1"
    // and "2".
    reports.add_slot(slot_info_of({{"status", "mounted"}}));
    EXPECT_EQ(reports.take().slot_ids, (std::set<std::string>{"", "1", "2"}));
}

// The reader adds while the window takes: every report lands in exactly one batch.
TEST(DeckReportsTest, NothingIsLostBetweenTheReaderAndTheWindow)
{
    DeckReports reports;
    constexpr int N = 20000;
    std::thread reader([&] {
        for (int i = 0; i < N; ++i)
            reports.add_timecode(std::to_string(i), Clock::now());
    });
    std::size_t taken = 0;
    std::string newest;
    // This polls without waiting, and an empty take adds 0. A lost report would keep the loop from
    // ending, and one handed out twice would push the count past N.
    while (taken < N) {
        const auto batch = reports.take();
        taken += batch.reports;
        // A take that finds nothing has no timecode, so the newest one seen is kept; at the end it
        // must be "19999".
        if (batch.timecode)
            newest = *batch.timecode;
    }
    reader.join();
    EXPECT_EQ(taken, static_cast<std::size_t>(N));
    EXPECT_EQ(newest, std::to_string(N - 1));
}

} // namespace
