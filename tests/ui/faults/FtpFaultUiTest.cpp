// Uploads from the drop zone when the FTP server fails under them: what the zone says,
// the error log, and a UI thread that keeps running.
#include "ui/kit/CollapsibleSection.h"
#include "ui/deck/DeckPanel.h"
#include "ui/deck/DropZone.h"
#include "FaultAppFixture.h"
#include "LogEntries.h"
#include "ConnectedPanel.h"
#include "FtpServer.h"
#include "ui/deck/PanelHost.h"

#include <QProgressBar>

#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

class NoHost : public PanelHost { };

// A panel on a simulated deck whose FTP server is a separate process the test controls.
class UploadFaultTest : public ::testing::Test {
protected:
    void open_panel(std::uint16_t ftp_port)
    {
        MessageBox::reset_for_tests();
        open_connected_panel(deck, panel, sim.port(), &host, FaultApp::short_timeouts(), ftp_port);
        go_online(*deck, panel->controller());
        ASSERT_TRUE(list_slot_one(panel->controller(), true));
        ASSERT_EQ(panel->controller().filtered_clips().size(), 3u);
        panel->upload_section->toggle();
        // Long enough to be read before the zone resets, far shorter than the product's.
        panel->drop_zone->message_times = {500, 500, 500};
        watchdog.start();
    }

    void TearDown() override
    {
        if (deck)
            deck->disconnect();
        panel.reset();
    }

    // A file of this size that takes no disk space: reading it gives zeros.
    std::filesystem::path sparse_file(const std::string& name, off_t size)
    {
        auto path = home.path() / name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        return path;
    }

    void drop(const std::filesystem::path& path) { zone()->on_drop({QString::fromStdString(path.string())}); }
    DropZone* zone() { return panel->drop_zone; }

    TempHome home;
    SimDeck sim{home.path()};
    NoHost host;
    std::shared_ptr<HyperDeck> deck;
    std::unique_ptr<DeckPanel> panel;
    UiWatchdog watchdog;
};

TEST_F(UploadFaultTest, ServerKilledMidTransferFailsTheUploadAndNothingHangs)
{
    FtpServer server(sim.media, {.trace = false});
    open_panel(server.port());
    drop(sparse_file("long clip.mov", off_t{1} << 30));
    ASSERT_TRUE(qt_wait_until([&] { return zone()->pb->value() >= 10; }, 10s)) << zone()->label->text().toStdString();
    server.kill();

    ASSERT_TRUE(qt_wait_until([&] { return !zone()->uploading(); }, 15s));
    const QString shown = zone()->label->text();
    EXPECT_TRUE(shown.startsWith("✗  FTP Error\n")) << shown.toStdString();
    const std::string reason = shown.section('\n', 1).toStdString();
    EXPECT_FALSE(reason.empty());
    EXPECT_TRUE(has_log_entry(home.log_text(), "FTP upload", reason)) << home.log_text();
    std::cout << "[ figures  ] shown: " << QString(shown).replace('\n', " | ").toStdString() << "; longest UI stall "
              << watchdog.longest().count() << " ms\n";
    EXPECT_LE(watchdog.longest(), MAX_UI_STALL);
    // The zone takes the next file again.
    EXPECT_TRUE(qt_wait_until([&] { return zone()->label->text().startsWith("⬇  Drop video file here"); }, 6s));
}

TEST_F(UploadFaultTest, FullDiskOnTheServerFailsTheUploadAndTheZoneRecovers)
{
    std::unique_ptr<FtpServer> server;
    auto disk = home.path() / "small-disk";
    std::filesystem::create_directories(disk);
    try {
        server = std::make_unique<FtpServer>(disk, FtpServerOptions{.trace = false, .disk_bytes = 1 << 20});
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no small disk for the FTP server here (mounting needs privileges): " << e.what();
    }
    open_panel(server->port());
    drop(sparse_file("too big.mov", off_t{64} << 20));

    ASSERT_TRUE(qt_wait_until([&] { return !zone()->uploading(); }, 20s));
    const QString shown = zone()->label->text();
    std::cout << "[ figures  ] shown: " << QString(shown).replace('\n', " | ").toStdString() << "\n";
    // pyftpdlib resets the data connection and answers 426 "... transfer aborted." when
    // it can; often its own failure to close the file takes that answer with it, and the
    // broken connection is all there is to report (FullDiskFtpPeer pins the answer down).
    EXPECT_TRUE(shown.startsWith("✗  FTP Error\n")) << shown.toStdString();
    const QString reason = shown.section('\n', 1);
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_TRUE(has_log_entry(home.log_text(), "FTP upload", reason.toStdString())) << home.log_text();
    EXPECT_LE(watchdog.longest(), MAX_UI_STALL);
}

} // namespace
