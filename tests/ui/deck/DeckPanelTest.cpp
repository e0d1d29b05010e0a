#include "ui/deck/ClipListModel.h"
#include "ui/deck/ClipListView.h"
#include "ui/deck/DeckPanel.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/MessageBox.h"
#include "ui/deck/PanelHost.h"
#include "ui/deck/PanelLooks.h"
#include "LogEntries.h"
#include "Sentinel.h"
#include "SimDeck.h"
#include "ConnectedPanel.h"
#include "TestTimeouts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using namespace std::chrono_literals;

namespace {

class NoHost : public PanelHost { };

class DeckPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MessageBox::reset_for_tests();
        open_connected_panel(deck, panel, sim.port(), &host, short_deck_timeouts(), 1, 760);
    }

    // Connects the panel as the grid does and waits for the first row to be selected.
    void load()
    {
        go_online(*deck, panel->controller());
        ASSERT_TRUE(list_slot_one(panel->controller(), true));
    }

    std::vector<std::string> shown_names()
    {
        std::vector<std::string> names;
        for (const auto& c : panel->controller().filtered_clips())
            names.push_back(c.name);
        return names;
    }

    void click_row(int row)
    {
        QRect rect = panel->clip_list->visualRect(panel->clip_model->index(row));
        QTest::mouseClick(panel->clip_list->viewport(), Qt::LeftButton, {},
                          rect.center() - QPoint(rect.width() / 4, 0));
    }

    TempHome home;
    SimDeck sim{home.path()};
    NoHost host;
    std::shared_ptr<HyperDeck> deck;
    std::unique_ptr<DeckPanel> panel;
};

TEST_F(DeckPanelTest, StartsOfflineWithIdleDisplay)
{
    EXPECT_EQ(panel->conn_status->text(), "Offline");
    EXPECT_EQ(panel->tc_label->text(), "00:00:00:00");
    EXPECT_EQ(panel->transport_status->text(), "STOPPED");
    EXPECT_EQ(panel->slot_buttons.size(), 2u);
}

TEST_F(DeckPanelTest, LoadsTheSlotAndSelectsTheFirstRowWithoutCueing)
{
    go_online(*deck, panel->controller());
    // The list is read once the deck had its time to mount the slot. Timers fire in the
    // order they fall due, so this one, set first and due a millisecond before the mount
    // wait ends, runs before the list can be asked for, however late the loop runs.
    QSignalSpy loading(&panel->controller(), &DeckController::clips_loading);
    std::optional<bool> asked_before_mounted;
    QTimer::singleShot(short_panel_waits().slot_mount_ms - 1, panel.get(),
                       [&] { asked_before_mounted = !loading.isEmpty(); });
    ASSERT_TRUE(list_slot_one(panel->controller(), true));
    ASSERT_TRUE(asked_before_mounted.has_value());
    EXPECT_FALSE(*asked_before_mounted);

    EXPECT_EQ(panel->conn_status->text(), "Online");
    EXPECT_EQ(shown_names(), (std::vector<std::string>{"Intro Loop.mov", "Promo spot.mp4", "station ident.mov"}));
    EXPECT_EQ(panel->clip_count->text(), "3 clips");
    EXPECT_EQ(panel->controller().selected_clip_index(), 0);
    EXPECT_EQ(panel->clip_model->fill(0), ClipListModel::Selected);
    EXPECT_FALSE(sim.sim->received_contains("goto"));
    std::vector<std::string> slot_and_list;
    for (const auto& line : sim.sim->received())
        if (line.text == "slot select: slot id: 1" || line.text == "clips get")
            slot_and_list.push_back(line.text);
    EXPECT_EQ(slot_and_list, (std::vector<std::string>{"slot select: slot id: 1", "clips get"}));
}

TEST_F(DeckPanelTest, ClickRightAfterArrivalSelectsWithoutCueThenCuesLater)
{
    panel->controller().set_connected(true);
    panel->controller().switch_to_slot(QStringLiteral("1"));
    ASSERT_TRUE(qt_wait_until([&] { return panel->controller().filtered_clips().size() == 3; }));
    click_row(2);
    EXPECT_EQ(panel->controller().selected_clip_index(), 2);
    ASSERT_TRUE(qt_wait_until([&] { return !panel->controller().suppress_select(); }));
    EXPECT_FALSE(sim.sim->received_contains("goto"));

    // Playing row 2, a click on row 1 only chooses it; Prev then skips on air to it. The deck
    // plays on, now that clip: the panel shows it on air, never as idle.
    panel->controller().select_clip(2, false);
    panel->controller().do_play();
    ASSERT_TRUE(play_started(panel->controller()));
    ASSERT_EQ(panel->controller().current_playing_clip(), 2);
    click_row(1);
    EXPECT_EQ(panel->controller().selected_clip_index(), 1);
    EXPECT_EQ(panel->controller().current_playing_clip(), 2);
    panel->controller().do_prev();
    EXPECT_TRUE(sim.wait_received("goto: clip id: 2"));
    EXPECT_EQ(panel->controller().selected_clip_index(), 1);
    ASSERT_TRUE(qt_wait_until([&] { return panel->controller().current_playing_clip() == 1; }));
    EXPECT_TRUE(panel->controller().play_start_time());
    EXPECT_EQ(panel->controller().clip_duration_secs(), 30.0);
    const auto deck_state = sim.sim->transport_state();
    EXPECT_EQ(deck_state.status, "play");
    EXPECT_EQ(deck_state.clip_id, 2);
}

struct FilterCase {
    const char* query;
    std::vector<std::string> names;
};

class DeckPanelFilterTest : public DeckPanelTest, public ::testing::WithParamInterface<FilterCase> { };

TEST_P(DeckPanelFilterTest, Filters)
{
    load();
    panel->search_entry->setText(QString::fromUtf8(GetParam().query));
    EXPECT_EQ(shown_names(), GetParam().names);
}

INSTANTIATE_TEST_SUITE_P(Queries, DeckPanelFilterTest,
                         ::testing::Values(FilterCase{"PROMO", {"Promo spot.mp4"}},
                                           FilterCase{"loop", {"Intro Loop.mov"}},
                                           FilterCase{".mov", {"Intro Loop.mov", "station ident.mov"}},
                                           FilterCase{"   ", {"Intro Loop.mov", "Promo spot.mp4", "station ident.mov"}},
                                           FilterCase{"nothing like it", {}}),
                         [](const auto& info) { return "Query" + std::to_string(info.index); });

TEST_F(DeckPanelTest, FilterWithoutMatchesSaysSo)
{
    load();
    panel->search_entry->setText("zzz");
    EXPECT_EQ(panel->clip_count->text(), "No clips found");
    panel->search_entry->setText("ident");
    EXPECT_EQ(panel->clip_count->text(), "1 clip");
}

// An empty slot answers "107 timeline empty", one line: that ends the answer at once, so
// the panel says so without waiting out the command timeout (a minute here).
TEST_F(DeckPanelTest, EmptySlotSaysSoWithoutWaitingForTheTimeout)
{
    for (const auto& file : std::filesystem::directory_iterator(sim.media / "ssd2"))
        std::filesystem::remove(file.path());
    DeckTimeouts patient = short_deck_timeouts();
    patient.command = 60s;
    auto slow_deck = std::make_shared<HyperDeck>("127.0.0.1", sim.port(), patient);
    slow_deck->connect();
    DeckPanel empty_panel(nullptr, QStringLiteral("Deck 1"), slow_deck, &host);
    empty_panel.controller().set_connected(true);
    empty_panel.controller().switch_to_slot(QStringLiteral("2"));
    EXPECT_TRUE(qt_wait_until([&] { return empty_panel.clip_count->text() == "No clips found"; }, 5s))
        << empty_panel.clip_count->text().toStdString();
    slow_deck->disconnect();
}

TEST_F(DeckPanelTest, NextAndPreviousStopAtTheEnds)
{
    load();
    ASSERT_TRUE(qt_wait_until([&] { return !panel->controller().suppress_select(); }));
    panel->controller().select_prev();
    EXPECT_EQ(panel->controller().selected_clip_index(), 0);
    panel->controller().select_next();
    panel->controller().select_next();
    EXPECT_EQ(panel->controller().selected_clip_index(), 2);
    panel->controller().select_next();
    EXPECT_EQ(panel->controller().selected_clip_index(), 2);
    EXPECT_TRUE(sim.wait_received("goto: clip id: 3"));
}

TEST_F(DeckPanelTest, NextWithNothingSelectedTakesTheSecondRow)
{
    panel->controller().render_clips({{1, "a", ""}, {2, "b", ""}, {3, "c", ""}});
    panel->controller().select_next();
    EXPECT_EQ(panel->controller().selected_clip_index(), 1);
    panel->controller().render_clips({{1, "a", ""}, {2, "b", ""}, {3, "c", ""}}); // no row selected
    panel->controller().select_prev();
    EXPECT_FALSE(panel->controller().selected_clip_index());
}

TEST_F(DeckPanelTest, BlankNamesAreNeitherShownNorCounted)
{
    panel->controller().render_clips({{1, "a", "00:00:01:00"}, {2, "   ", ""}, {3, "c", "00:00:00:00"}});
    EXPECT_EQ(shown_names(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(panel->clip_count->text(), "2 clips");
    EXPECT_EQ(ClipListModel::shown_duration(panel->controller().filtered_clips()[0]), "00:00:01:00");
    EXPECT_EQ(ClipListModel::shown_duration(panel->controller().filtered_clips()[1]), "");
}

TEST_F(DeckPanelTest, SlotButtonsFollowTheSlotCount)
{
    struct Case {
        int count;
        size_t buttons;
        int width;
    };
    for (auto c : {Case{1, 1, 220}, Case{2, 2, 110}, Case{3, 3, 73}, Case{8, 4, 60}}) {
        DeviceInfo info;
        info.slot_count = c.count;
        panel->controller().apply_device_info(info);
        ASSERT_EQ(panel->slot_buttons.size(), c.buttons) << c.count;
        EXPECT_EQ(panel->slot_buttons.back()->width(), c.width) << c.count;
        EXPECT_EQ(panel->slot_buttons.back()->text(), QStringLiteral("Slot %1").arg(c.buttons));
    }
}

// A slot the deck lacks (a leader with more slots, a button panel) would be shown selected
// while the deck stays where it is: it is not sent, and the lit slot stays.
TEST_F(DeckPanelTest, ASlotTheDeckLacksIsNotSent)
{
    load();
    sim.sim->clear_received();
    for (const char* slot : {"3", "0", "x"})
        panel->controller().switch_to_slot(QString::fromLatin1(slot));
    EXPECT_TRUE(panel->slot_buttons[0]->property("current").toBool());
    EXPECT_EQ(panel->controller().current_slot(), "1");
    EXPECT_EQ(lines_before_sentinel(panel->controller(), sim), std::vector<std::string>{});
}

TEST_F(DeckPanelTest, FreeSpaceFromRecordingTimeWhenTheDeckSendsNothingElse)
{
    load();
    EXPECT_TRUE(qt_wait_until([&] { return panel->space_label->text().startsWith("Free: "); }));
    EXPECT_TRUE(panel->space_label->text().contains(QRegularExpression("^Free: \\d+h \\d\\dm$")))
        << panel->space_label->text().toStdString();
}

TEST(DeckPanelFreeSpace, SaysHoursAndMinutesOrTheDecksOwnFigure)
{
    EXPECT_EQ(free_space_text(FreeSpace{10799, {}}), "2h 59m");
    EXPECT_EQ(free_space_text(FreeSpace{432420, {}}), "120h 07m");
    EXPECT_EQ(free_space_text(FreeSpace{std::nullopt, "12 GB"}), "12 GB");
}

TEST_F(DeckPanelTest, ReconnectBringsTheDeckBackAsItWas)
{
    load();
    panel->controller().select_clip(2, false);
    panel->controller().set_play_mode(PlayMode::loop_clip);
    panel->controller().add_to_queue(panel->controller().filtered_clips()[1]);
    sim.sim->clear_received();
    QTest::mouseClick(panel->reconnect_btn, Qt::LeftButton);
    EXPECT_EQ(panel->conn_status->text(), "Offline");
    EXPECT_EQ(panel->transport_status->text(), "RECONNECTING…");
    ASSERT_TRUE(qt_wait_until([&] { return panel->reconnect_btn->isEnabled(); }));
    EXPECT_EQ(panel->conn_status->text(), "Online");
    EXPECT_EQ(panel->reconnect_btn->text(), "↺ Reconnect");
    EXPECT_TRUE(sim.wait_received("notify: transport: true"));
    // It asks the deck what it does, and changes nothing there.
    ASSERT_TRUE(sim.wait_received("transport info"));
    ASSERT_TRUE(qt_wait_until([&] { return panel->transport_status->text() == "STOPPED"; }));
    for (const auto& line : sim.sim->received()) {
        for (const std::string changing : {"slot select", "goto", "play", "stop"})
            EXPECT_NE(line.text.rfind(changing, 0), 0u) << line.text;
    }
    EXPECT_EQ(panel->controller().selected_clip_index(), 2);
    EXPECT_EQ(panel->controller().play_mode(), PlayMode::loop_clip);
    EXPECT_EQ(panel->controller().queue().size(), 1);
    EXPECT_FALSE(MessageBox::last_shown());
}

// Where each shown button of the panel is, by name, in the panel's own coordinates.
std::map<std::string, QRect> button_places(const DeckPanel& panel)
{
    std::map<std::string, QRect> places;
    for (const QAbstractButton* button : panel.findChildren<QAbstractButton*>())
        if (button->isVisibleTo(&panel))
            places[(button->objectName() + '/' + button->toolTip() + '/' + button->text()).toStdString()]
                = QRect(button->mapTo(&panel, QPoint(0, 0)), button->size());
    return places;
}

TEST_F(DeckPanelTest, NoticesComeAndGoWithoutMovingAButton)
{
    load();
    // The notice line speaks to the operator while a hand is on the buttons below it.
    const auto before = button_places(*panel);
    ASSERT_FALSE(before.empty());
    const QString long_notice = QStringLiteral("Clip no longer on the deck: ")
        + QString(QStringLiteral("A very long clip name from the evening news ")).repeated(4);
    panel->controller().notify(long_notice);
    QApplication::processEvents();
    ASSERT_TRUE(panel->notice_label->isVisible());
    EXPECT_EQ(button_places(*panel), before);
    // Too long for its two lines: cut, and whole in its tooltip.
    auto* notice = qobject_cast<ElidedLabel*>(panel->notice_label);
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->elided());
    EXPECT_EQ(panel->notice_label->text(), long_notice);

    // The deck goes away: the retry line stays up, and goes once the deck is back.
    sim.sim->set_hung(true);
    ASSERT_TRUE(qt_wait_until([&] { return panel->notice_label->text().startsWith("Reconnecting… (attempt "); }, 10s));
    QApplication::processEvents();
    EXPECT_TRUE(panel->notice_label->isVisible());
    const auto offline = button_places(*panel);
    sim.sim->set_hung(false);
    ASSERT_TRUE(qt_wait_until([&] { return panel->controller().online(); }, 10s));
    QApplication::processEvents();
    EXPECT_TRUE(panel->notice_label->isHidden());
    EXPECT_EQ(button_places(*panel), before);
    // Offline, the Reconnect button may say less; nothing moved for the notice all the same.
    EXPECT_EQ(offline.size(), before.size());
    for (const auto& [name, place] : before) {
        if (name.rfind("reconnect_btn", 0) != 0 && offline.count(name)) {
            EXPECT_EQ(offline.at(name), place) << name;
        }
    }
}

TEST_F(DeckPanelTest, RunningTimeFollowsThePlayState)
{
    load();
    auto& c = panel->controller();
    c.select_clip(1, false); // "Promo spot.mp4", 30 s
    c.do_play();
    EXPECT_TRUE(qt_wait_until([&] { return panel->tc_label->text().startsWith("-00:00:"); }));
    c.stop();
    EXPECT_TRUE(qt_wait_until([&] { return panel->tc_label->text() == "00:00:00:00"; }));
}

TEST_F(DeckPanelTest, ResultsOfAGonePanelAreDropped)
{
    // The controller waits this long after a slot switch before it reloads the list.
    constexpr int SLOT_RELOAD_MS = 500;
    panel->controller().switch_to_slot(QStringLiteral("1"));
    // Started after the reload's timer with the same delay, so it comes due after it.
    bool reload_due = false;
    QTimer::singleShot(SLOT_RELOAD_MS, [&] { reload_due = true; });
    ASSERT_TRUE(sim.wait_received("slot select: slot id: 1"));
    panel.reset();
    // A reload that reached the dead panel would show up here as a crash or a sanitizer
    // report, or as its list query at the deck.
    ASSERT_TRUE(qt_wait_until([&] { return reload_due; }));
    EXPECT_TRUE(deck->query("ping"));
    EXPECT_FALSE(sim.sim->received_contains("clips get"));
}

} // namespace
