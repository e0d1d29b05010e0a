/*
 * Calls look by hand between folder changes to show that a difference is reported once, by the
 * first look that finds the folder the same as the look before.
 */
#include "SlotWatcher.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <fstream>

using decksim::SlotWatcher;

namespace fs = std::filesystem;

TEST(SlotWatcher, ReportsAChangeOnceItHoldsStill)
{
    TempHome root;
    fs::create_directories(root.path() / "ssd2");
    SlotWatcher watcher(root.path());
    EXPECT_EQ(watcher.look(2), std::vector<int>{}); // first look: nothing to compare with

    const fs::path upload = root.path() / "ssd2" / "upload.mov";
    std::ofstream out(upload, std::ios::binary);
    // Without the flush the bytes could stay in the stream's buffer and the look would see no
    // growth.
    out << "part 1" << std::flush;
    EXPECT_EQ(watcher.look(2), std::vector<int>{});
    out << "part 2" << std::flush;
    EXPECT_EQ(watcher.look(2), std::vector<int>{}); // still growing
    EXPECT_EQ(watcher.look(2), std::vector<int>{2});
    EXPECT_EQ(watcher.look(2), std::vector<int>{});

    // A change that comes back to what was last reported before it settles is no change.
    fs::rename(upload, root.path() / "ssd2" / "renamed.mov");
    EXPECT_EQ(watcher.look(2), std::vector<int>{});
    fs::rename(root.path() / "ssd2" / "renamed.mov", upload);
    EXPECT_EQ(watcher.look(2), std::vector<int>{});
    EXPECT_EQ(watcher.look(2), std::vector<int>{});

    fs::create_directories(root.path() / "ssd1");
    fs::remove_all(root.path() / "ssd2");
    EXPECT_EQ(watcher.look(2), std::vector<int>{});
    // Two slots that settle together come out of one look, in ascending order.
    EXPECT_EQ(watcher.look(2), (std::vector<int>{1, 2}));
}
