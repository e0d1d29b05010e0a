// Slot notifications: a slot folder changed behind the deck's back, as an FTP upload or
// delete does, is told to the clients that asked, with no command to prompt it.

#include "DeckFixture.h"
#include "protocol/ReplyFramer.h"
#include "protocol/ReplyParsing.h"

#include <functional>

namespace fs = std::filesystem;

namespace {

// Slot 1 starts with 6 s 15 f of clips on a 36000 s disk; a file without a manifest entry
// counts as 10 s.
struct FolderChange {
    const char* name;
    std::function<void(const fs::path& root)> change;
    int slot;
    const char* block;
};

std::ostream& operator<<(std::ostream& os, const FolderChange& c)
{
    return os << c.name;
}

class SlotNotifications : public DeckFixture, public ::testing::WithParamInterface<FolderChange> { };
class SlotNotificationCount : public DeckFixture { };

} // namespace

TEST_P(SlotNotifications, ReachOnlyTheClientsThatAsked)
{
    const auto& c = GetParam();
    start_deck();
    // Connected first, so anything for them is queued before the subscriber's block.
    auto bystander = connect_greeted();
    auto lapsed = connect_greeted();
    auto subscriber = connect_greeted();
    ASSERT_EQ(ask(*lapsed, "notify: slot: true"), "200 ok\r\n");
    ASSERT_EQ(ask(*lapsed, "notify: slot: false"), "200 ok\r\n");
    ASSERT_EQ(ask(*subscriber, "notify: slot: true"), "200 ok\r\n");

    c.change(media_.path());
    const std::string block = subscriber->read_reply();
    EXPECT_EQ(block, c.block);
    ReplyFramer framer;
    const auto messages = framer.feed(block);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].code, 502);
    EXPECT_TRUE(messages[0].is_async());
    EXPECT_EQ(parse_reply_fields(messages[0].text)["slot id"], std::to_string(c.slot));

    EXPECT_EQ(ask(*bystander, "ping"), "200 ok\r\n");
    EXPECT_EQ(ask(*lapsed, "ping"), "200 ok\r\n");
    EXPECT_EQ(ask(*subscriber, "ping"), "200 ok\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SlotNotifications,
    ::testing::Values(FolderChange{"FileAdded",
                                   [](const fs::path& root) { write_file(root / "ssd1" / "D upload.mov", "new"); }, 1,
                                   "502 slot info:\r\nslot id: 1\r\nstatus: mounted\r\nvolume name: SSD1\r\n"
                                   "recording time: 35984\r\nvideo format: 1080p25\r\n\r\n"},
                      FolderChange{"FileRemoved", [](const fs::path& root) { fs::remove(root / "ssd1" / "C.mov"); }, 1,
                                   "502 slot info:\r\nslot id: 1\r\nstatus: mounted\r\nvolume name: SSD1\r\n"
                                   "recording time: 35995\r\nvideo format: 1080p25\r\n\r\n"},
                      FolderChange{"FolderAppeared", [](const fs::path& root) { fs::create_directory(root / "ssd3"); },
                                   3,
                                   "502 slot info:\r\nslot id: 3\r\nstatus: mounted\r\nvolume name: SSD3\r\n"
                                   "recording time: 36000\r\nvideo format: 1080p25\r\n\r\n"},
                      FolderChange{"FolderRemoved", [](const fs::path& root) { fs::remove_all(root / "ssd2"); }, 2,
                                   "502 slot info:\r\nslot id: 2\r\nstatus: empty\r\nrecording time: 0\r\n"
                                   "video format: 1080p25\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SlotNotificationCount, EachFolderChangeIsToldOnce)
{
    start_deck();
    auto subscriber = connect_greeted();
    ASSERT_EQ(ask(*subscriber, "notify: slot: true"), "200 ok\r\n");
    const fs::path upload = media_.path() / "ssd1" / "D upload.mov";

    write_file(upload, "new");
    EXPECT_EQ(subscriber->read_reply(),
              "502 slot info:\r\nslot id: 1\r\nstatus: mounted\r\nvolume name: SSD1\r\n"
              "recording time: 35984\r\nvideo format: 1080p25\r\n\r\n");
    // A second block for the same upload would arrive ahead of the one for its removal.
    fs::remove(upload);
    EXPECT_EQ(subscriber->read_reply(),
              "502 slot info:\r\nslot id: 1\r\nstatus: mounted\r\nvolume name: SSD1\r\n"
              "recording time: 35994\r\nvideo format: 1080p25\r\n\r\n");
}
