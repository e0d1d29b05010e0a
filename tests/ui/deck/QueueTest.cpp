/*
 * Checks that the panel's queue list mirrors the controller's queue, and that playing the queue
 * steps through its entries on a simulated deck. The first fixture changes the queue through the
 * controller or by mouse clicks and reads the result back from the list model's marks and roles.
 * The second plays short clips on the simulator, where ends of clips and answers arrive later, so
 * its tests wait for a state before they read labels or the lines the deck received.
 */
#include "PanelFixture.h"
#include "ui/deck/PanelLooks.h"
#include "ui/deck/QueueListModel.h"
#include "ui/deck/QueueListView.h"
#include "ui/deck/QueueSection.h"
#include "ui/deck/TransportSection.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

using namespace std::chrono_literals;

namespace {

// The name is derived from the id, so two entries made with the same id and duration are equal, as
// the tests on repeated and missing clips need.
ClipEntry entry(int id, const char* duration = "00:00:10:00")
{
    return {id, "clip " + std::to_string(id), duration};
}

// Queue bookkeeping: a panel without a deck connection is enough.
class QueueStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        deck = std::make_shared<HyperDeck>("127.0.0.1", 1);
        panel = std::make_unique<DeckPanel>(nullptr, QStringLiteral("Deck 1"), deck, &host);
        // Comes after the panel is built, since the controller to watch belongs to the panel.
        host.watch(panel->controller());
    }
    // Appends to what is already queued and starts again at id 1, so a second call adds the same
    // clips once more.
    void fill(int n)
    {
        for (int i = 1; i <= n; ++i)
            panel->controller().add_to_queue(entry(i));
    }
    std::vector<int> ids()
    {
        std::vector<int> out;
        for (const auto& e : panel->controller().queue().entries())
            out.push_back(e.id);
        return out;
    }
    std::vector<QString> row_states()
    {
        // Indexed by the value of the model's mark, so the order of these names must match the
        // order of the mark values.
        static const char* names[] = {"plain", "current", "next", "selected"};
        std::vector<QString> out;
        for (int row = 0; row < model()->rowCount(); ++row)
            out.push_back(QString::fromLatin1(names[model()->mark(row)]));
        return out;
    }
    QueueListModel* model() { return panel->queue_ui->queue_model; }
    QString shown(int row, int role) { return model()->index(row).data(role).toString(); }

    TempHome home;
    RecordingHost host;
    std::shared_ptr<HyperDeck> deck;
    // Declared last and so destroyed first: the panel was given a pointer to the host and must not
    // outlive it.
    std::unique_ptr<DeckPanel> panel;
};

// Current and next are shown only while the mode is on, but switching it off keeps the position at
// 0. The selection has its own mark, which stays on row 2 through both states.
TEST_F(QueueStateTest, ModeOnMarksCurrentAndNextWithoutSending)
{
    fill(3);
    panel->controller().toggle_queue_mode();
    EXPECT_EQ(panel->controller().queue().position(), 0);
    EXPECT_EQ(row_states(), (std::vector<QString>{"current", "next", "plain"}));
    EXPECT_EQ(panel->queue_ui->queue_toggle->text(), "Queue ON");
    panel->controller().queue_select(2);
    EXPECT_EQ(row_states(), (std::vector<QString>{"current", "next", "selected"}));
    panel->controller().toggle_queue_mode();
    EXPECT_EQ(panel->controller().queue().position(), 0);
    EXPECT_EQ(row_states(), (std::vector<QString>{"plain", "plain", "selected"}));
    EXPECT_EQ(panel->queue_ui->queue_toggle->text(), "Queue OFF");
}

TEST_F(QueueStateTest, InfoLineSumsFromTheCurrentEntry)
{
    EXPECT_EQ(QueueSection::info_text({}, -1), "Empty — click + to add clips");
    std::vector<ClipEntry> q{entry(1, "00:01:00:12"), entry(2, "00:00:30:13"), entry(3, ""), entry(4, "00:00:00:00")};
    // Frames are added up before the total is cut to whole seconds: 60 s and 12 frames plus 30 s
    // and 13 frames gives 1m 31s, where cutting each entry first would give 1m 30s. Empty and zero
    // durations add nothing. With no current entry the sum covers the whole queue.
    EXPECT_EQ(QueueSection::info_text(q, -1), "0/4  •  1m 31s remaining");
    // Counts from index 1, shown as 2/4. The 13 frames left over are dropped, not rounded up.
    EXPECT_EQ(QueueSection::info_text(q, 1), "2/4  •  0m 30s remaining");
    // Minutes do not roll over into hours: two and a half hours read as 150m.
    EXPECT_EQ(QueueSection::info_text({entry(1, "02:30:00:00")}, 0), "1/1  •  150m 0s remaining");
}

TEST_F(QueueStateTest, RowsCutLongNamesAndHideEmptyDurations)
{
    panel->controller().add_to_queue({1, "  A name that is much longer than thirty characters.mov ", "00:00:00:00"});
    // Outer spaces are trimmed before the cut, so all thirty characters shown come from the name
    // itself.
    EXPECT_EQ(shown(0, QueueListModel::NameRole), "A name that is much longer tha");
    EXPECT_EQ(shown(0, QueueListModel::DurationRole), ""); // the number only
    EXPECT_EQ(model()->mark(0), QueueListModel::Plain);
    panel->controller().clear_queue();
    EXPECT_EQ(panel->queue_ui->queue_info->text(), "Empty — click + to add clips");
    EXPECT_EQ(panel->controller().queue().position(), -1);
}

// Restoring a long queue adds its entries one by one: each add must touch one row, not
// rebuild the list, and no row may be a widget of its own.
TEST_F(QueueStateTest, AddingToALongQueueInsertsOneRowAndNoWidgets)
{
    panel->show();
    fill(1);
    // Counted with a single row in the list. The same count at 302 rows proves that rows bring no
    // widgets with them.
    const auto widgets = panel->queue_ui->findChildren<QWidget*>().size();
    fill(300);
    // The spies start after the filling, so they record the signals of the one add below and
    // nothing earlier.
    QSignalSpy resets(model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(model(), &QAbstractItemModel::dataChanged);
    panel->controller().add_to_queue(entry(999));
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(removed.size(), 0);
    EXPECT_EQ(changed.size(), 0);
    ASSERT_EQ(inserted.size(), 1);
    // Arguments 1 and 2 of rowsInserted are the first and last new row. The queue held 1 + 300
    // entries, so the new one is row 301 alone.
    EXPECT_EQ(inserted[0][1].toInt(), 301);
    EXPECT_EQ(inserted[0][2].toInt(), 301);
    EXPECT_EQ(model()->rowCount(), 302);
    EXPECT_EQ(panel->queue_ui->findChildren<QWidget*>().size(), widgets);
    // 302 entries of 10 s make 3020 s, which is 50 minutes and 20 seconds.
    EXPECT_EQ(panel->queue_ui->queue_info->text(), "0/302  •  50m 20s remaining");
}

// Every change the queue can make, followed row for row: the model ends as the queue is.
TEST_F(QueueStateTest, RowsFollowEveryKindOfChange)
{
    fill(5);
    auto names = [&] {
        std::vector<std::string> out;
        for (int row = 0; row < model()->rowCount(); ++row)
            out.push_back(shown(row, QueueListModel::NameRole).toStdString());
        return out;
    };
    // Passes the queue's names through the same shortening as the rows, so the comparison is about
    // order and content, not about display text.
    auto queued = [&] {
        std::vector<std::string> out;
        for (const auto& e : panel->controller().queue().entries())
            out.push_back(QueueListModel::row_name(e.name).toStdString());
        return out;
    };
    panel->controller().queue_select(1);
    // The order becomes 1, 3, 2, 4, 5 and the selection goes with clip 2 from row 1 to row 2.
    panel->controller().queue_move_down();
    EXPECT_EQ(names(), queued());
    EXPECT_EQ(row_states(), (std::vector<QString>{"plain", "plain", "selected", "plain", "plain"}));
    panel->controller().queue_remove(0);
    EXPECT_EQ(names(), queued());
    panel->controller().add_to_queue(entry(2)); // the same clip twice
    // The queue is 3, 2, 4, 5, 2 at this point, and removing index 2 takes out clip 4. Both rows
    // of clip 2 must survive, so a row cannot be identified by its clip alone.
    panel->controller().queue_remove(2);
    EXPECT_EQ(names(), queued());
    panel->controller().clear_queue();
    EXPECT_EQ(model()->rowCount(), 0);
    fill(2);
    EXPECT_EQ(names(), queued());
}

TEST_F(QueueStateTest, EntriesTheDeckDoesNotListAreStruckThrough)
{
    panel->controller().add_to_queue(entry(1));
    panel->controller().add_to_queue(entry(2));
    // No list read yet: nothing is known to be missing.
    EXPECT_FALSE(model()->missing(0));
    // From here on a list is known, and clip 1 is not in it. Entries added later are held against
    // the same list, which is why clip 3 is missing from the start.
    panel->controller().show_loaded_clips({entry(2)});
    EXPECT_TRUE(model()->missing(0));
    EXPECT_FALSE(model()->missing(1));
    panel->controller().add_to_queue(entry(3));
    EXPECT_TRUE(model()->missing(2));
    EXPECT_TRUE(model()->index(2).data(QueueListModel::MissingRole).toBool());
}

TEST_F(QueueStateTest, ClickingANamePicksItsEntryAndTheCrossRemovesIt)
{
    fill(3);
    panel->show();
    auto* list = panel->queue_ui->queue_list;
    // Mouse events of an item view arrive at its viewport, so the click goes there, to a point
    // taken from the view's own row geometry.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->name_rect(1).center());
    EXPECT_EQ(panel->controller().queue().selected(), 1);
    EXPECT_EQ(row_states(), (std::vector<QString>{"plain", "selected", "plain"}));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->remove_rect(0).center());
    EXPECT_EQ(ids(), (std::vector<int>{2, 3}));
}

// The queue keeps the id, the leading space and the duration just as the clip list has them;
// trimming is for display only. Adding the same row twice gives two entries.
TEST_F(QueueStateTest, PlusOnAClipRowQueuesItAsListed)
{
    panel->controller().render_clips({{7, " spaced name.mov", "00:00:05:00"}});
    panel->show();
    panel->controller().queue_add(0);
    panel->controller().queue_add(0);
    ASSERT_EQ(panel->controller().queue().entries().size(), 2u);
    EXPECT_EQ(panel->controller().queue().entries()[0], (ClipEntry{7, " spaced name.mov", "00:00:05:00"}));
}

// Three short clips that the simulator runs out by itself.
class QueuePlayTest : public PanelFixture {
protected:
    std::vector<DeckSimulator::SampleClip> clips() override
    {
        // The clips last 2, 3 and 1 seconds, 6 in all. At five times the speed the whole queue
        // takes about 1.2 s, well inside the 5 s waits.
        return {{"A.mov", "00:00:02:00"}, {"B.mov", "00:00:03:00"}, {"C.mov", "00:00:01:00"}};
    }
    double time_scale() override { return 5.0; }
    void queue_all()
    {
        // Rows 0 to 2 are the deck's clip ids 1 to 3, which is how the expected goto lines number
        // them.
        for (int row = 0; row < 3; ++row)
            panel->controller().queue_add(row);
    }
};

// The remaining time follows the position: 2 + 3 + 1 = 6 s at the first entry, 3 + 1 = 4 s at the
// second, and the full 6 s again once the end has reset the position to -1. The mode stays on, so
// the next Play starts over from the first entry.
TEST_F(QueuePlayTest, PlaysEveryEntryToTheEndThenStartsAgain)
{
    queue_all();
    panel->controller().toggle_queue_mode();
    panel->controller().do_play();
    EXPECT_EQ(panel->controller().queue().position(), 0);
    EXPECT_EQ(panel->queue_ui->queue_info->text(), "1/3  •  0m 6s remaining");
    ASSERT_TRUE(play_started(panel->controller()));
    EXPECT_EQ(panel->transport_status->text(), "▶ PLAYING");

    ASSERT_TRUE(qt_wait_until([&] { return panel->controller().queue().position() == 1; }, 5s));
    EXPECT_EQ(panel->queue_ui->queue_info->text(), "2/3  •  0m 4s remaining");
    EXPECT_EQ(panel->controller().selected_clip_index(), 1);
    EXPECT_TRUE(qt_wait_until([&] { return panel->controller().current_playing_clip() == 1; }));
    ASSERT_TRUE(qt_wait_until([&] { return panel->controller().queue().position() == 2; }, 5s));
    ASSERT_TRUE(qt_wait_until([&] { return panel->transport_status->text() == "QUEUE DONE"; }, 5s));
    EXPECT_EQ(panel->controller().queue().position(), -1);
    EXPECT_EQ(panel->queue_ui->queue_info->text(), "0/3  •  0m 6s remaining");
    EXPECT_TRUE(panel->controller().queue().mode());
    EXPECT_FALSE(host.playing);

    std::vector<std::string> sent;
    for (const auto& line : received_lines())
        if (line.rfind("goto", 0) == 0 || line.rfind("play", 0) == 0)
            sent.push_back(line);
    // Each entry is cued by its id and then played as a single clip. The deck therefore stops at
    // the end of that clip, and this stop is what brings on the next entry.
    EXPECT_EQ(sent,
              (std::vector<std::string>{"goto: clip id: 1", "play: single clip: true", "goto: clip id: 2",
                                        "play: single clip: true", "goto: clip id: 3", "play: single clip: true"}));

    // Without this the wait below would be satisfied by the goto of the first run.
    sim->sim->clear_received();
    panel->controller().do_play();
    EXPECT_TRUE(sim->wait_received("goto: clip id: 1"));
    EXPECT_EQ(panel->controller().queue().position(), 0);
}

// Starting the queue turns its mode on by itself. Its entries go out as plain single plays
// whatever play mode and speed are set: a looping clip would not come to the end that the queue
// advances on.
TEST_F(QueuePlayTest, QueueIgnoresModeAndSpeed)
{
    queue_all();
    panel->controller().cycle_play_mode();
    panel->controller().set_speed(speed_of_label(QStringLiteral("2×")));
    panel->controller().queue_play_start();
    EXPECT_TRUE(panel->controller().queue().mode());
    EXPECT_TRUE(sim->wait_received("play: single clip: true"));
    EXPECT_FALSE(sim->sim->received_contains("loop"));
    EXPECT_FALSE(sim->sim->received_contains("speed"));
}

TEST_F(QueuePlayTest, PlayWithQueueModeOffPlaysTheSelection)
{
    queue_all();
    panel->controller().select_clip(2);
    // With the mode off, the queued entries have no say: row 2 is cued as clip id 3 and the queue
    // still has no current entry.
    panel->controller().do_play();
    EXPECT_FALSE(panel->controller().queue().mode());
    EXPECT_EQ(panel->controller().queue().position(), -1);
    EXPECT_TRUE(sim->wait_received("goto: clip id: 3"));
}

TEST_F(QueuePlayTest, StopAnswerNeverAdvancesTheQueue)
{
    queue_all();
    panel->controller().queue_play_start();
    ASSERT_TRUE(play_started(panel->controller()));
    panel->controller().stop();
    // user_stopped turns false once the deck's answer has been taken in, so the checks below look
    // at the state after it.
    ASSERT_TRUE(qt_wait_until([&] { return !panel->controller().user_stopped(); }));
    // The pause holds its clip: an answer taken as the clip's end would have let it go.
    EXPECT_TRUE(panel->controller().is_paused());
    EXPECT_TRUE(panel->controller().current_playing_clip());
    sim->sim->clear_received();
    // Lines sent ahead of the sentinel would show up here, so an empty list proves that no next
    // entry was cued.
    EXPECT_EQ(lines_before_sentinel(), std::vector<std::string>{});
    EXPECT_EQ(panel->controller().queue().position(), 0);
    EXPECT_EQ(panel->transport_status->text(), "⏸ PAUSED");
    // Play in queue mode starts the current entry again rather than resuming.
    sim->sim->clear_received();
    panel->controller().do_play();
    EXPECT_TRUE(sim->wait_received("goto: clip id: 1"));
}

TEST_F(QueuePlayTest, ClearWhilePlayingLetsTheClipEndQuietly)
{
    queue_all();
    panel->controller().queue_play_start();
    panel->controller().clear_queue();
    ASSERT_TRUE(qt_wait_until([&] { return !panel->controller().play_start_time(); }, 5s));
    // The way on to a next entry leaves the status as it was; only a quiet end says STOPPED.
    EXPECT_EQ(panel->transport_status->text(), "STOPPED");
    auto lines = lines_before_sentinel();
    // Clip 2 was next in the queue before it was cleared, so its goto would show that a dropped
    // entry was still played.
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "goto: clip id: 2"), lines.end());
}

// Both entries carry the same clip id, so the queue has to advance by position. If it looked for
// the clip instead, the second entry could not be told from the first.
TEST_F(QueuePlayTest, SameClipTwicePlaysTwice)
{
    panel->controller().queue_add(2);
    panel->controller().queue_add(2);
    panel->controller().queue_play_start();
    ASSERT_TRUE(qt_wait_until([&] { return panel->transport_status->text() == "QUEUE DONE"; }, 5s));
    int cues = 0;
    for (const auto& line : received_lines())
        cues += line == "goto: clip id: 3";
    EXPECT_EQ(cues, 2);
}

TEST_F(QueuePlayTest, HiddenClipPlaysByIdWithoutMovingTheSelection)
{
    panel->controller().queue_add(2);
    // Narrows the shown rows to A.mov, so the queued C.mov has no row to select while it plays.
    panel->search_entry->setText("A.mov");
    ASSERT_TRUE(qt_wait_until([&] { return panel->controller().selected_clip_index() == 0; }));
    panel->controller().queue_play_start();
    EXPECT_TRUE(sim->wait_received("goto: clip id: 3"));
    EXPECT_EQ(panel->controller().selected_clip_index(), 0);
    ASSERT_TRUE(play_started(panel->controller()));
    // This is an index into the shown rows, so it stays empty although the deck is playing: the
    // clip on air is filtered out.
    EXPECT_FALSE(panel->controller().current_playing_clip());
}

} // namespace
