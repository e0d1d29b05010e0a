/*
 * Checks a deck panel's clip queue in two settings. The state tests build a panel on a deck object
 * that is not connected, call the queue methods directly and read back entries, position,
 * selection and row marks. The play tests run on a simulated deck, where the end of a clip moves
 * the queue on, so they wait on the event loop before they look. Positions count from 0 with -1
 * for no current entry, while clip ids count from 1: row 2 is cued as id 3.
 */
#include "PanelFixture.h"
#include "QueueSection.h"
#include "TransportSection.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace std::chrono_literals;

namespace {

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
    }
    void fill(int n)
    {
        // Ids start at 1, so index i holds id i + 1 and the ids read later show how the order
        // changed.
        for (int i = 1; i <= n; ++i)
            panel->_add_to_queue(i, "clip " + std::to_string(i), "00:00:10:00");
    }
    std::vector<int> ids()
    {
        std::vector<int> out;
        for (const auto& e : panel->queue)
            out.push_back(e.id);
        return out;
    }
    std::vector<QString> row_states()
    {
        std::vector<QString> out;
        for (auto* row : panel->queue_ui->queue_rows)
            out.push_back(row->property("state").toString());
        return out;
    }

    // Members are destroyed in reverse order: the panel goes first, while the deck and the host it
    // was given by address still exist.
    TempHome home;
    RecordingHost host;
    std::shared_ptr<HyperDeck> deck;
    std::unique_ptr<DeckPanel> panel;
};

struct RemoveCase {
    const char* label;
    int count;
    int position;
    int remove;
    int position_after;
};

class QueueRemoveTest : public QueueStateTest, public ::testing::WithParamInterface<RemoveCase> { };

TEST_P(QueueRemoveTest, FixesThePosition)
{
    fill(GetParam().count);
    panel->queue_position = GetParam().position;
    // Something has to be selected first, or the check that a removal clears the selection would
    // pass with nothing done.
    panel->_queue_select(0);
    panel->_queue_remove(GetParam().remove);
    EXPECT_EQ(panel->queue_position, GetParam().position_after);
    // A removal clears the selection; an index outside the queue changes nothing.
    EXPECT_EQ(panel->queue_selected.has_value(), GetParam().remove >= GetParam().count);
}

// Removing index 0 in front of current 2 gives position 1, still the same entry. Removing the
// current entry keeps the number, which now means the entry that followed; if it was the last,
// index 3 of four, the position falls back to 2.
INSTANTIATE_TEST_SUITE_P(Positions, QueueRemoveTest,
                         ::testing::Values(RemoveCase{"BeforeCurrent", 4, 2, 0, 1},
                                           RemoveCase{"CurrentMiddle", 4, 2, 2, 2},
                                           RemoveCase{"CurrentLast", 4, 3, 3, 2},
                                           RemoveCase{"AfterCurrent", 4, 1, 3, 1}, RemoveCase{"OnlyEntry", 1, 0, 0, -1},
                                           RemoveCase{"NoCurrent", 3, -1, 1, -1}, RemoveCase{"OutOfRange", 3, 1, 5, 1}),
                         [](const auto& info) { return std::string(info.param.label); });

struct MoveCase {
    const char* label;
    bool up;
    int selected;
    int position;
    std::vector<int> ids_after;
    int position_after;
    int selected_after;
};

class QueueMoveTest : public QueueStateTest, public ::testing::WithParamInterface<MoveCase> { };

TEST_P(QueueMoveTest, CarriesMarkAndSelection)
{
    fill(3);
    panel->queue_position = GetParam().position;
    panel->_queue_select(GetParam().selected);
    GetParam().up ? panel->_queue_move_up() : panel->_queue_move_down();
    EXPECT_EQ(ids(), GetParam().ids_after);
    EXPECT_EQ(panel->queue_position, GetParam().position_after);
    EXPECT_EQ(panel->queue_selected, GetParam().selected_after);
}

// The position belongs to an entry, not to an index. In UpAboveCurrent the entry at 2 trades
// places with the current one at 1: the order becomes 1, 3, 2, the position goes to 2 and the
// selection follows the moved entry to 1.
INSTANTIATE_TEST_SUITE_P(Moves, QueueMoveTest,
                         ::testing::Values(MoveCase{"UpCurrent", true, 1, 1, {2, 1, 3}, 0, 0},
                                           MoveCase{"UpAboveCurrent", true, 2, 1, {1, 3, 2}, 2, 1},
                                           MoveCase{"UpFirstDoesNothing", true, 0, 0, {1, 2, 3}, 0, 0},
                                           MoveCase{"DownCurrent", false, 0, 0, {2, 1, 3}, 1, 1},
                                           MoveCase{"DownBelowCurrent", false, 0, 1, {2, 1, 3}, 0, 1},
                                           MoveCase{"DownLastDoesNothing", false, 2, 0, {1, 2, 3}, 0, 2}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(QueueStateTest, MoveWithoutSelectionDoesNothing)
{
    fill(3);
    panel->_queue_move_up();
    panel->_queue_move_down();
    EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3}));
}

TEST_F(QueueStateTest, ModeOnMarksCurrentAndNextWithoutSending)
{
    fill(3);
    panel->_toggle_queue_mode();
    EXPECT_EQ(panel->queue_position, 0);
    EXPECT_EQ(row_states(), (std::vector<QString>{"current", "next", "plain"}));
    EXPECT_EQ(panel->queue_ui->queue_toggle->text(), "Queue ON");
    panel->_queue_select(2);
    EXPECT_EQ(row_states(), (std::vector<QString>{"current", "next", "selected"}));
    panel->_toggle_queue_mode();
    // Turning the mode off takes the current and next marks off the rows but keeps the position.
    EXPECT_EQ(panel->queue_position, 0);
    EXPECT_EQ(row_states(), (std::vector<QString>{"plain", "plain", "selected"}));
    EXPECT_EQ(panel->queue_ui->queue_toggle->text(), "Queue OFF");
}

TEST_F(QueueStateTest, InfoLineSumsFromTheCurrentEntry)
{
    EXPECT_EQ(QueueSection::info_text({}, -1), "Empty — click + to add clips");
    std::vector<ClipEntry> q{entry(1, "00:01:00:12"), entry(2, "00:00:30:13"), entry(3, ""), entry(4, "00:00:00:00")};
    // From -1 the whole queue is summed, frames included: 60 s 12 frames and 30 s 13 frames make
    // 90 s and 25 frames, a full second more at 25 frames a second, hence 1m 31s. The empty and
    // the zero length add nothing.
    EXPECT_EQ(QueueSection::info_text(q, -1), "0/4  •  1m 31s remaining");
    // From the second entry on 30 s 13 frames are left, and the odd frames are cut off, not
    // rounded up.
    EXPECT_EQ(QueueSection::info_text(q, 1), "2/4  •  0m 30s remaining");
    // Minutes are not folded into hours: two and a half hours read as 150m.
    EXPECT_EQ(QueueSection::info_text({entry(1, "02:30:00:00")}, 0), "1/1  •  150m 0s remaining");
}

TEST_F(QueueStateTest, RowsCutLongNamesAndHideEmptyDurations)
{
    panel->_add_to_queue(1, "  A name that is much longer than thirty characters.mov ", "00:00:00:00");
    // The outer blanks go before the cut to 30 characters; cut first, the two leading blanks would
    // have cost two letters.
    EXPECT_EQ(panel->queue_ui->queue_buttons[0]->text(), "A name that is much longer tha");
    EXPECT_TRUE(panel->queue_ui->queue_rows[0]->findChildren<QLabel*>().size() == 1); // the number only
    panel->_clear_queue();
    EXPECT_EQ(panel->queue_ui->queue_info->text(), "Empty — click + to add clips");
    EXPECT_EQ(panel->queue_position, -1);
}

TEST_F(QueueStateTest, PlusOnAClipRowQueuesItAsListed)
{
    panel->_render_clips({{7, " spaced name.mov", "00:00:05:00"}});
    panel->show();
    panel->queue_add(0);
    panel->queue_add(0);
    ASSERT_EQ(panel->queue.size(), 2u);
    EXPECT_EQ(panel->queue[0], (ClipEntry{7, " spaced name.mov", "00:00:05:00"}));
}

// Three short clips that the simulator runs out by itself.
class QueuePlayTest : public PanelFixture {
protected:
    std::vector<DeckSimulator::SampleClip> clips() override
    {
        return {{"A.mov", "00:00:02:00"}, {"B.mov", "00:00:03:00"}, {"C.mov", "00:00:01:00"}};
    }
    double time_scale() override { return 5.0; }
    void queue_all()
    {
        for (int row = 0; row < 3; ++row)
            panel->queue_add(row);
    }
};

TEST_F(QueuePlayTest, PlaysEveryEntryToTheEndThenStartsAgain)
{
    queue_all();
    panel->_toggle_queue_mode();
    panel->do_play();
    EXPECT_EQ(panel->queue_position, 0);
    // 2 + 3 + 1 seconds from the first entry on; at the second entry, below, 3 + 1 are left.
    EXPECT_EQ(panel->queue_ui->queue_info->text(), "1/3  •  0m 6s remaining");
    EXPECT_EQ(panel->transport_status->text(), "▶ PLAYING");

    ASSERT_TRUE(qt_wait_until([&] { return panel->queue_position == 1; }, 5s));
    EXPECT_EQ(panel->queue_ui->queue_info->text(), "2/3  •  0m 4s remaining");
    EXPECT_EQ(panel->selected_clip_index, 1);
    EXPECT_EQ(panel->current_playing_clip, 1);
    ASSERT_TRUE(qt_wait_until([&] { return panel->queue_position == 2; }, 5s));
    ASSERT_TRUE(qt_wait_until([&] { return panel->transport_status->text() == "QUEUE DONE"; }, 5s));
    // A finished queue has no current entry, so the info line sums all three again. Queue mode
    // stays on, and the next play begins at the first entry.
    EXPECT_EQ(panel->queue_position, -1);
    EXPECT_EQ(panel->queue_ui->queue_info->text(), "0/3  •  0m 6s remaining");
    EXPECT_TRUE(panel->queue_mode);
    EXPECT_FALSE(host.playing);

    std::vector<std::string> sent;
    for (const auto& line : received_lines())
        if (line.rfind("goto", 0) == 0 || line.rfind("play", 0) == 0)
            sent.push_back(line);
    EXPECT_EQ(sent,
              (std::vector<std::string>{"goto: clip id: 1", "play: single clip: true", "goto: clip id: 2",
                                        "play: single clip: true", "goto: clip id: 3", "play: single clip: true"}));

    // Without this the wait below would be met by the cue of the first run.
    sim->sim->clear_received();
    panel->do_play();
    EXPECT_TRUE(sim->wait_received("goto: clip id: 1"));
    EXPECT_EQ(panel->queue_position, 0);
}

TEST_F(QueuePlayTest, QueueIgnoresModeAndSpeed)
{
    queue_all();
    panel->_cycle_play_mode();
    panel->_change_speed(QStringLiteral("2×"));
    panel->queue_play_start();
    EXPECT_TRUE(panel->queue_mode);
    EXPECT_TRUE(sim->wait_received("play: single clip: true"));
    // Checked after the play line has arrived, since an absence proves nothing before that.
    EXPECT_FALSE(sim->sim->received_contains("loop"));
    EXPECT_FALSE(sim->sim->received_contains("speed"));
}

TEST_F(QueuePlayTest, PlayWithQueueModeOffPlaysTheSelection)
{
    queue_all();
    panel->select_clip(2);
    panel->do_play();
    EXPECT_FALSE(panel->queue_mode);
    EXPECT_EQ(panel->queue_position, -1);
    EXPECT_TRUE(sim->wait_received("goto: clip id: 3"));
}

TEST_F(QueuePlayTest, StopAnswerNeverAdvancesTheQueue)
{
    queue_all();
    panel->queue_play_start();
    panel->stop();
    // Once the flag has fallen, another 300 ms let late reports run through the event loop, so a
    // wrong advance would show.
    ASSERT_TRUE(qt_wait_until([&] { return !panel->_user_stopped; }));
    QTest::qWait(300);
    EXPECT_EQ(panel->queue_position, 0);
    EXPECT_EQ(panel->transport_status->text(), "⏸ PAUSED");
    // Play in queue mode starts the current entry again rather than resuming.
    sim->sim->clear_received();
    panel->do_play();
    EXPECT_TRUE(sim->wait_received("goto: clip id: 1"));
}

TEST_F(QueuePlayTest, ClearWhilePlayingLetsTheClipEndQuietly)
{
    queue_all();
    panel->queue_play_start();
    panel->_clear_queue();
    // The start time is emptied when the clip has ended. The status is then STOPPED and not QUEUE
    // DONE, as no queue is left to finish.
    ASSERT_TRUE(qt_wait_until([&] { return !panel->play_start_time; }, 5s));
    EXPECT_EQ(panel->transport_status->text(), "STOPPED");
    QTest::qWait(300);
    auto lines = received_lines();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "goto: clip id: 2"), lines.end());
}

TEST_F(QueuePlayTest, SameClipTwicePlaysTwice)
{
    panel->queue_add(2);
    panel->queue_add(2);
    panel->queue_play_start();
    ASSERT_TRUE(qt_wait_until([&] { return panel->transport_status->text() == "QUEUE DONE"; }, 5s));
    int cues = 0;
    // Each matching line adds 1. Two cues show that a repeated clip id does not merge or skip
    // entries.
    for (const auto& line : received_lines())
        cues += line == "goto: clip id: 3";
    EXPECT_EQ(cues, 2);
}

TEST_F(QueuePlayTest, HiddenClipPlaysByIdWithoutMovingTheSelection)
{
    // Queued before the search, since row 2 is no longer listed once only A.mov matches.
    panel->queue_add(2);
    panel->search_entry->setText("A.mov");
    ASSERT_TRUE(qt_wait_until([&] { return panel->selected_clip_index == 0; }));
    panel->queue_play_start();
    EXPECT_TRUE(sim->wait_received("goto: clip id: 3"));
    EXPECT_EQ(panel->selected_clip_index, 0);
    // Clip 3 has no row under the search, so there is no playing row to mark, yet the start time
    // shows that the play is running.
    EXPECT_FALSE(panel->current_playing_clip);
    EXPECT_TRUE(panel->play_start_time);
}

} // namespace
