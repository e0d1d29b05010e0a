#include "device/ReconnectSchedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using std::chrono::milliseconds;

TEST(ReconnectSchedule, BacksOffToFiveSecondsAndStaysThere)
{
    std::vector<long long> waits;
    for (int attempt = 1; attempt <= 8; ++attempt)
        waits.push_back(ReconnectSchedule::delay(attempt, false).count());
    EXPECT_EQ(waits, (std::vector<long long>{500, 1000, 2000, 4000, 5000, 5000, 5000, 5000}));
    // However long a deck stays away: no overflow into a short or negative wait.
    EXPECT_EQ(ReconnectSchedule::delay(1'000'000, false), milliseconds(5000));
}

TEST(ReconnectSchedule, ADeckHeldByAnotherControllerIsAskedEveryTenSeconds)
{
    EXPECT_EQ(ReconnectSchedule::delay(1, true), milliseconds(10000));
    EXPECT_EQ(ReconnectSchedule::delay(50, true), milliseconds(10000));
}

} // namespace
