// Deleting a clip: the simulated deck lists the clips and a real FTP server (pyftpdlib)
// serves the same media folder, as a deck's own FTP server does.
#include "DeckSimulator.h"
#include "FtpServer.h"
#include "LogEntries.h"
#include "device/HyperDeck.h"
#include "TempHome.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using Commands = std::vector<std::string>;
using Outcome = HyperDeck::DeleteOutcome;

namespace {

class DeleteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeckSimulator::make_sample_media(media, 1, {{"a.mov"}, {"b.mov"}, {"c.mov"}, {"d.mov"}});
        DeckSimOptions options;
        options.address = "127.0.0.1";
        options.port = 0;
        options.media_root = media;
        sim = std::make_unique<DeckSimulator>(options);
        sim->start();
        ftp = std::make_unique<FtpServer>(media);
        deck = connect_deck(ftp->port());
    }

    void TearDown() override
    {
        for (auto& client : clients)
            client->disconnect();
    }

    std::shared_ptr<HyperDeck> connect_deck(std::uint16_t ftp_port)
    {
        auto client = std::make_shared<HyperDeck>("127.0.0.1", sim->port(), DeckTimeouts{}, ftp_port);
        client->connect();
        clients.push_back(client);
        return client;
    }

    bool listed(const std::string& name)
    {
        for (const auto& clip : deck->read_clips().value_or(std::vector<ClipEntry>{}))
            if (clip.name == name)
                return true;
        return false;
    }

    // A connection made by an earlier step would be counted before this delete's own.
    void expect_only_session_is_the_next_delete()
    {
        ASSERT_EQ(deck->delete_clip("d.mov", "1"), Outcome::deleted);
        EXPECT_EQ(ftp->sessions(), 1);
    }

    fs::path slot1() const { return media / "ssd1"; }

    TempHome home;
    fs::path media = home.path() / "media";
    std::unique_ptr<DeckSimulator> sim;
    std::unique_ptr<FtpServer> ftp;
    std::vector<std::shared_ptr<HyperDeck>> clients;
    std::shared_ptr<HyperDeck> deck;
};

TEST_F(DeleteTest, DeletesTheListedClipsFile)
{
    EXPECT_EQ(deck->delete_clip("b.mov", "1"), Outcome::deleted);

    EXPECT_FALSE(fs::exists(slot1() / "b.mov"));
    EXPECT_TRUE(fs::exists(slot1() / "a.mov"));
    EXPECT_TRUE(fs::exists(slot1() / "c.mov"));
    EXPECT_EQ(ftp->commands(), (Commands{"USER anonymous", "PASS ******", "CWD ssd1", "DELE b.mov", "QUIT"}));
    EXPECT_FALSE(listed("b.mov"));
    const std::string log = home.log_text();
    EXPECT_FALSE(has_log_context(log, "FTP delete")) << log;
    EXPECT_FALSE(has_log_context(log, "FTP")) << log;
}

TEST_F(DeleteTest, NameTheDeckNoLongerListsDeletesNothing)
{
    // The file is on the FTP server's disk, but the deck does not list it.
    fs::create_directories(home.path() / "other" / "ssd1");
    write_file(home.path() / "other" / "ssd1" / "gone.mov", "clip");
    FtpServer other(home.path() / "other");
    auto client = connect_deck(other.port());

    EXPECT_EQ(client->delete_clip("gone.mov", "1"), Outcome::not_listed);

    EXPECT_TRUE(fs::exists(home.path() / "other" / "ssd1" / "gone.mov"));
    EXPECT_EQ(other.sessions(), 0);

    EXPECT_FALSE(has_log_context(home.log_text(), "FTP delete")) << home.log_text();
    expect_only_session_is_the_next_delete();
}

// Ids are positions on the timeline: a file added in front moves every id behind it. The
// delete names the file, so the one confirmed goes and its new neighbour stays.
TEST_F(DeleteTest, AFileAddedInFrontDoesNotChangeWhatIsDeleted)
{
    ASSERT_TRUE(listed("c.mov"));
    write_file(slot1() / "0 early.mov", "clip");

    EXPECT_EQ(deck->delete_clip("c.mov", "1"), Outcome::deleted);

    EXPECT_FALSE(fs::exists(slot1() / "c.mov"));
    for (const char* kept : {"0 early.mov", "a.mov", "b.mov", "d.mov"})
        EXPECT_TRUE(fs::exists(slot1() / kept)) << kept;
}

TEST_F(DeleteTest, NameMissingOnTheServerFailsAndLogs)
{
    // The FTP server serves another disk, where the listed file is not.
    fs::create_directories(home.path() / "other" / "ssd1");
    FtpServer other(home.path() / "other");
    auto client = connect_deck(other.port());

    EXPECT_EQ(client->delete_clip("b.mov", "1"), Outcome::failed);

    EXPECT_TRUE(has_log_entry(home.log_text(), "FTP delete", "550 No such file or directory.")) << home.log_text();
    EXPECT_TRUE(fs::exists(slot1() / "b.mov"));
}

TEST_F(DeleteTest, UnreachableServerFailsAndLogs)
{
    auto client = connect_deck(unused_port());

    EXPECT_EQ(client->delete_clip("b.mov", "1"), Outcome::failed);

    const std::string log = home.log_text();
    EXPECT_TRUE(has_log_context(log, "FTP delete")) << log;
    EXPECT_NE(log.find("Connection refused"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(slot1() / "b.mov"));
}

struct ControlNameCase {
    std::string name;
    std::string file_name;
    friend void PrintTo(const ControlNameCase& c, std::ostream* os) { *os << c.name; }
};

class DeleteControlNameTest : public DeleteTest, public ::testing::WithParamInterface<ControlNameCase> { };

TEST_P(DeleteControlNameTest, RefusedBeforeAnyConnection)
{
    write_file(slot1() / GetParam().file_name, "clip");
    ASSERT_TRUE(listed(GetParam().file_name)) << "the deck does not list the name unchanged";

    EXPECT_EQ(deck->delete_clip(GetParam().file_name, "1"), Outcome::failed);

    EXPECT_TRUE(
        has_log_entry(home.log_text(), "FTP delete", "Clip name contains control characters: refusing to delete"))
        << home.log_text();
    EXPECT_TRUE(fs::exists(slot1() / GetParam().file_name));
    expect_only_session_is_the_next_delete();
}

// CR and LF cannot reach here: the deck's clip list is line based, so they split the name.
INSTANTIATE_TEST_SUITE_P(Names, DeleteControlNameTest,
                         ::testing::Values(ControlNameCase{"Tab", "tab\tin.mov"},
                                           ControlNameCase{"Bell", "bell\x07.mov"},
                                           ControlNameCase{"Escape", "esc\x1b.mov"},
                                           ControlNameCase{"Delete", "del\x7f.mov"}),
                         [](const auto& info) { return info.param.name; });

} // namespace
