/*
 * Drives a deck panel's upload zone and its delete action with synthetic Qt events, then checks
 * both ends: label text, colours and clip list in the panel, files and FTP sessions at the
 * simulated deck. Uploads and deletes finish in the background, so the tests poll with
 * qt_wait_until before they look at the outcome. The answer to the confirmation box is queued
 * before the delete that asks for it. The last two tests run without the fixture: one checks the
 * extension rule, the other builds a panel by hand with drag and drop switched off.
 */
#include "ui/kit/Capabilities.h"
#include "ui/deck/DropZone.h"
#include "ui/kit/CollapsibleSection.h"
#include "LogEntries.h"
#include "PanelFixture.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

#include <fstream>

using namespace std::chrono_literals;

namespace {

// Upload sources are written under home, while slot 1 of the simulated deck is the directory
// media/ssd1, so a file that turns up there has really gone through the transfer.
class DropZoneTest : public PanelFixture {
protected:
    // The uploads and the ftp->sessions() counts need an FTP server beside the simulated deck.
    bool with_ftp() override { return true; }
    void SetUp() override
    {
        // Must come first: the lines below already use the panel that the base sets up.
        PanelFixture::SetUp();
        // The section starts folded; an operator opens it to see the zone and drop on it.
        panel->upload_section->toggle();
        // Long enough to be read before the zone resets, far shorter than the product's.
        zone()->message_times = {500, 500, 500};
    }

    // Writes size bytes of 'x' and returns the path. A name used twice is truncated and rewritten,
    // so a test may ask for the same file again.
    std::filesystem::path make_file(const std::string& name, size_t size)
    {
        auto dir = home.path() / "outbox";
        std::filesystem::create_directories(dir);
        auto path = dir / name;
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        return path;
    }
    DropZone* zone() { return panel->drop_zone; }

    // A drag and a drop delivered as the window system would.
    void drag_enter(const QList<QUrl>& urls)
    {
        auto* mime = new QMimeData;
        mime->setUrls(urls);
        QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(zone()->label, &event);
        // The event only borrows the mime data, and sendEvent returns after delivery, so the data
        // can go now and not before.
        delete mime;
    }
    // A drop always follows the drag's entry; Qt delivers it only then.
    void drop(const QList<QUrl>& urls)
    {
        drag_enter(urls);
        QMimeData mime;
        mime.setUrls(urls);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(zone()->label, &event);
    }
    static QUrl url(const std::filesystem::path& p) { return QUrl::fromLocalFile(QString::fromStdString(p.string())); }

    // At rest means the resting text and the grey border together; a drag or an upload changes
    // both.
    bool idle()
    {
        return zone()->label->text() == "⬇  Drop video file here\nto upload via FTP"
            && zone()->border_colour() == "#2a2a2a";
    }
};

TEST_F(DropZoneTest, DragOverAndLeave)
{
    EXPECT_TRUE(idle());
    EXPECT_EQ(zone()->label_colour(), "#444444");
    drag_enter({url(make_file("a.mov", 10))});
    EXPECT_EQ(zone()->label->text(), "⬇  Release to upload");
    EXPECT_EQ(zone()->border_colour(), "#0078d7");
    QDragLeaveEvent leave;
    QApplication::sendEvent(zone()->label, &leave);
    EXPECT_TRUE(idle());
}

TEST_F(DropZoneTest, DroppedMovUploadsShowsProgressAndListsTheClip)
{
    // The upper-case extension is deliberate: it has to be accepted just like ".mov", and the name
    // has to reach the deck with its case and space intact.
    auto path = make_file("New Spot.MOV", 20480);
    drop({url(path)});
    EXPECT_TRUE(zone()->uploading());
    EXPECT_EQ(zone()->label->text(), "⬆  Uploading to Slot 1\nNew Spot.MOV");
    EXPECT_EQ(zone()->border_colour(), "#00aa44");
    EXPECT_TRUE(zone()->pb->isVisible());
    ASSERT_TRUE(qt_wait_until([&] { return !zone()->uploading(); }));
    EXPECT_EQ(zone()->label->text(), "✓  Upload complete!\nRefreshing clips…");
    EXPECT_EQ(zone()->label_colour(), "#00ff88");
    EXPECT_FALSE(zone()->pb->isVisible());
    // The bar is hidden at the end, but the percentage label keeps its last value.
    EXPECT_EQ(zone()->pct_label->text(), "100%");
    EXPECT_TRUE(std::filesystem::exists(sim->media / "ssd1" / "New Spot.MOV"));
    // Slot 1 starts with three clips, so a fourth shows that the reload after the upload has come
    // back.
    ASSERT_TRUE(qt_wait_until([&] { return panel->controller().filtered_clips().size() == 4; }, 4s));
    EXPECT_TRUE(qt_wait_until([&] { return idle(); }, 3s));
    EXPECT_TRUE(has_log_entry(home.log_text(), "FTP", "navigated to: ssd1")) << home.log_text();
}

TEST_F(DropZoneTest, ReloadTakesTheSlotCurrentAtTheEnd)
{
    drop({url(make_file("late.mp4", 100))});
    ASSERT_TRUE(qt_wait_until([&] { return !zone()->uploading(); }));
    // Switches in the gap between the end of the upload and the list reload, which must then
    // follow the new slot and not the one uploaded to.
    panel->controller().switch_to_slot(QStringLiteral("2"));
    sim->sim->clear_received();
    ASSERT_TRUE(sim->wait_received("clips get", 4s));
    // Slot 1 would list four clips by now, the uploaded one included.
    ASSERT_TRUE(qt_wait_until([&] { return panel->controller().filtered_clips().size() == 3; }, 4s));
    EXPECT_EQ(panel->controller().current_slot(), "2");
}

TEST_F(DropZoneTest, UnsupportedFilesSayWhichExtension)
{
    struct Case {
        const char* name;
        const char* text;
    };
    // A name without a dot, or with its only dot in front, has no extension, so nothing follows
    // the colon in the message.
    for (auto c : {Case{"notes.txt", "✗  Unsupported: .txt\nUse MOV MP4 MXF…"},
                   Case{"README", "✗  Unsupported: \nUse MOV MP4 MXF…"},
                   Case{".hidden", "✗  Unsupported: \nUse MOV MP4 MXF…"}}) {
        // Each drop lands while the previous refusal may still be showing, and its own message has
        // to replace that one.
        drop({url(make_file(c.name, 10))});
        EXPECT_EQ(zone()->label->text(), QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(zone()->label_colour(), "#ff4444");
        EXPECT_FALSE(zone()->uploading());
    }
    EXPECT_TRUE(qt_wait_until([&] { return idle(); }, 4s));
}

TEST_F(DropZoneTest, TwoFilesOrAFolderAreIgnored)
{
    // Lights the zone first, so that idle() below proves the two-file drag and drop put it back to
    // rest.
    drag_enter({url(make_file("a.mov", 10))});
    drop({url(make_file("a.mov", 10)), url(make_file("b.mov", 10))});
    EXPECT_TRUE(idle());
    drop({url(home.path())});
    EXPECT_TRUE(idle());
    EXPECT_FALSE(zone()->uploading());
    EXPECT_EQ(ftp->sessions(), 0);
}

TEST_F(DropZoneTest, EventsDuringAnUploadChangeNothing)
{
    // 8 MiB keeps the transfer running while the events below are delivered; a tiny file could
    // finish before them.
    drop({url(make_file("big.mov", 8 * 1024 * 1024))});
    ASSERT_TRUE(zone()->uploading());
    QString shown = zone()->label->text();
    drag_enter({url(make_file("other.mov", 10))});
    QDragLeaveEvent leave;
    QApplication::sendEvent(zone()->label, &leave);
    drop({url(make_file("other.mov", 10))});
    EXPECT_EQ(zone()->label->text(), shown);
    ASSERT_TRUE(qt_wait_until([&] { return !zone()->uploading(); }, 10s));
    EXPECT_FALSE(std::filesystem::exists(sim->media / "ssd1" / "other.mov"));
    // One session is the first upload's; a second would mean the later drop had been queued or
    // started.
    EXPECT_EQ(ftp->sessions(), 1);
}

TEST_F(DropZoneTest, FailedUploadShowsTheServersText)
{
    ftp.reset(); // nothing listens on the FTP port now
    drop({url(make_file("a.mov", 100))});
    ASSERT_TRUE(qt_wait_until([&] { return !zone()->uploading(); }, 12s));
    EXPECT_TRUE(zone()->label->text().startsWith("✗  FTP Error\n")) << zone()->label->text().toStdString();
    EXPECT_EQ(zone()->label_colour(), "#ff4444");
    // Only the label turns red. The border keeps the green it got when the upload began, until the
    // zone resets.
    EXPECT_EQ(zone()->border_colour(), "#00aa44");
    EXPECT_TRUE(has_log_context(home.log_text(), "FTP upload"));
    EXPECT_TRUE(qt_wait_until([&] { return idle(); }, 5s));
}

TEST_F(DropZoneTest, DeleteAsksThenRemovesTheFileAndReloads)
{
    // select_clip takes a row counted from zero, so 1 is the second clip, "Promo spot.mp4".
    panel->controller().select_clip(1, false);
    // Has to be set before the click, because the box takes its answer as soon as it is shown.
    MessageBox::set_next_answer(MessageBox::Yes);
    QTest::mouseClick(panel->delete_btn, Qt::LeftButton);
    ASSERT_TRUE(MessageBox::last_shown());
    EXPECT_EQ(MessageBox::last_shown()->title, "Delete Clip");
    EXPECT_EQ(MessageBox::last_shown()->text,
              "Are you sure you want to delete:\n\n\"Promo spot.mp4\"\n\nThis will permanently remove the file from "
              "the SSD.");
    ASSERT_TRUE(qt_wait_until([&] { return panel->controller().filtered_clips().size() == 2; }, 5s));
    EXPECT_FALSE(std::filesystem::exists(sim->media / "ssd1" / "Promo spot.mp4"));
}

TEST_F(DropZoneTest, DeleteAnsweredNoOrWithoutSelectionSendsNothing)
{
    // An empty list leaves nothing selected, so the delete must return before it asks anything.
    panel->controller().render_clips({});
    // Forgets boxes shown by earlier tests; otherwise last_shown() could still report one of them.
    MessageBox::reset_for_tests();
    panel->delete_selected_clip();
    EXPECT_FALSE(MessageBox::last_shown());
    panel->controller().render_clips(panel->controller().clips());
    panel->controller().select_clip(0, false);
    MessageBox::set_next_answer(MessageBox::No);
    panel->delete_selected_clip();
    // A delete runs on the deck-job strand, FTP session and list reload included.
    EXPECT_EQ(lines_before_sentinel(), std::vector<std::string>{});
    EXPECT_EQ(ftp->sessions(), 0);
}

TEST_F(DropZoneTest, DeletingAClipTheDeckNoLongerListsDeletesNothingAndSaysSo)
{
    // Takes the file away behind the panel's back: the list on screen still shows it in row 2, but
    // the deck no longer has it.
    std::filesystem::remove(sim->media / "ssd1" / "station ident.mov");
    panel->controller().select_clip(2, false);
    MessageBox::set_next_answer(MessageBox::Yes);
    panel->delete_selected_clip();
    ASSERT_TRUE(qt_wait_until([&] { return panel->controller().filtered_clips().size() == 2; }, 5s));
    EXPECT_EQ(panel->notice_label->text(), "Clip no longer on the deck: station ident.mov");
    EXPECT_TRUE(panel->notice_label->isVisibleTo(panel.get()));
    // The last box is still the confirmation, so the outcome was told in the notice label and not
    // in a second box.
    EXPECT_EQ(MessageBox::last_shown()->title, "Delete Clip");
    EXPECT_EQ(ftp->sessions(), 0);
}

// A file added in front since the list was shown moves every id behind it: the delete still
// removes exactly the file the operator confirmed.
TEST_F(DropZoneTest, DeleteAfterAFileWasAddedInFrontRemovesTheConfirmedFile)
{
    panel->controller().select_clip(1, false); // "Promo spot.mp4", id 2 when shown
    // The new name sorts to the front: "Intro Loop.mov" moves from id 1 to 2 and "Promo spot.mp4"
    // from 2 to 3. A delete that trusted the remembered id 2 would remove "Intro Loop.mov".
    write_file(sim->media / "ssd1" / "0 added.mov", "clip");
    MessageBox::set_next_answer(MessageBox::Yes);
    panel->delete_selected_clip();
    ASSERT_TRUE(qt_wait_until([&] { return !std::filesystem::exists(sim->media / "ssd1" / "Promo spot.mp4"); }, 5s));
    for (const char* kept : {"0 added.mov", "Intro Loop.mov", "station ident.mov"})
        EXPECT_TRUE(std::filesystem::exists(sim->media / "ssd1" / kept)) << kept;
    EXPECT_TRUE(qt_wait_until([&] { return panel->controller().filtered_clips().size() == 3; }, 5s));
}

// The extension runs from the last dot, lower-cased and with the dot kept. A dot in first place
// does not start one, and a trailing dot gives just ".".
TEST(DropZoneExtension, Table)
{
    EXPECT_EQ(DropZone::extension_of("Clip.MOV"), ".mov");
    EXPECT_EQ(DropZone::extension_of("a.b.mxf"), ".mxf");
    EXPECT_EQ(DropZone::extension_of("README"), "");
    EXPECT_EQ(DropZone::extension_of(".mov"), "");
    EXPECT_EQ(DropZone::extension_of("trailing."), ".");
}

TEST(DropZoneWithoutDragAndDrop, ShowsTheNoticeAndDeleteStillWorks)
{
    TempHome home;
    RecordingHost host;
    // The flag is global and matters while the panel is being built, so it is off only around the
    // constructor and back on before other tests can see it.
    DND_AVAILABLE = false;
    auto deck = std::make_shared<HyperDeck>("127.0.0.1", 1);
    DeckPanel panel(nullptr, QStringLiteral("Deck 1"), deck, &host);
    DND_AVAILABLE = true;
    EXPECT_EQ(panel.drop_zone->label_colour(), "#cc6600");
    EXPECT_EQ(panel.drop_zone->label->text().count('\n'), 1);
    EXPECT_FALSE(panel.drop_zone->label->acceptDrops());
    panel.controller().render_clips({{1, "a.mov", ""}});
    panel.controller().select_clip(0, false);
    MessageBox::set_next_answer(MessageBox::No);
    panel.delete_selected_clip();
    ASSERT_TRUE(MessageBox::last_shown());
    EXPECT_EQ(MessageBox::last_shown()->title, "Delete Clip");
}

} // namespace
