/*
 * Works the panel's in and out points, input switch and speed choice, and checks them by the
 * command lines the simulated deck receives and the order they arrive in. Marks travel the other
 * way, from the deck's timecode into the entry fields. To show that nothing was sent, a test makes
 * a later command or sentinel arrive and looks at what came before it.
 */
#include "ui/deck/PanelLooks.h"
#include "ui/deck/InOutSection.h"
#include "PanelFixture.h"
#include "ui/kit/SegmentedButton.h"

#include <QLineEdit>
#include <QPushButton>

using namespace std::chrono_literals;

namespace {

class InOutTest : public PanelFixture { };

TEST_F(InOutTest, MarkTakesTheDecksDisplayTimecode)
{
    panel->controller().do_play();
    // The deck's own position, not a wait: the mark must find it past the start.
    ASSERT_TRUE(qt_wait_until([&] { return sim->sim->transport_state().timecode > "00:00:00:00"; }));
    panel->controller().mark_point(true);
    ASSERT_TRUE(qt_wait_until([&] { return !panel->inout->in_entry->text().isEmpty(); }));
    QString in = panel->inout->in_entry->text();
    EXPECT_TRUE(in.contains(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d:\\d\\d$"))) << in.toStdString();
    // Timecodes have a fixed width with leading zeros, so comparing them as text also compares
    // them as times.
    EXPECT_GT(in, QStringLiteral("00:00:00:00"));
    // Lets the deck move past the first mark, so a second mark must give a different value and can
    // be told from the old one.
    ASSERT_TRUE(qt_wait_until([&] { return sim->sim->transport_state().timecode > in.toStdString(); }));
    panel->controller().mark_point(true);
    ASSERT_TRUE(qt_wait_until([&] { return panel->inout->in_entry->text() != in; }));
    EXPECT_TRUE(panel->inout->out_entry->text().isEmpty());
}

TEST_F(InOutTest, CueSendsTheRangeThenTheJump)
{
    // The spaces around the timecode must not reach the deck: both lines expected below carry it
    // trimmed.
    panel->inout->in_entry->setText("  00:00:01:00 ");
    panel->inout->out_entry->setText("00:00:04:00");
    QTest::mouseClick(panel->inout->cue_btn, Qt::LeftButton);
    // The jump is the last line of a cue, so once it is in, the range can be looked up too.
    ASSERT_TRUE(sim->wait_received("goto: timecode: 00:00:01:00"));
    auto set = received_at("playrange set: in: 00:00:01:00 out: 00:00:04:00");
    auto jump = received_at("goto: timecode: 00:00:01:00");
    ASSERT_TRUE(set && jump);
    // The jump waits 200 ms behind the range. Measured where the deck receives the lines,
    // so a range delayed on its way may arrive closer to it, never after it.
    EXPECT_LT(*set, *jump);
    // Half of the 200 ms, which leaves room for a range that arrives up to 100 ms late.
    EXPECT_GE(*jump - *set, 100ms);
}

TEST_F(InOutTest, CueWithOnePointSendsNothing)
{
    panel->inout->in_entry->setText("00:00:01:00");
    QTest::mouseClick(panel->inout->cue_btn, Qt::LeftButton);
    // A cue with both points after it: what the first sent, at once or on its timer,
    // arrives ahead of the second's lines.
    panel->inout->out_entry->setText("00:00:04:00");
    QTest::mouseClick(panel->inout->cue_btn, Qt::LeftButton);
    ASSERT_TRUE(sim->wait_received("goto: timecode: 00:00:01:00"));
    // The whole list is compared, so even one extra line from the first click would fail the test.
    EXPECT_EQ(
        received_lines(),
        (std::vector<std::string>{"playrange set: in: 00:00:01:00 out: 00:00:04:00", "goto: timecode: 00:00:01:00"}));
}

TEST_F(InOutTest, ClearEmptiesBothAndAlwaysSends)
{
    panel->inout->in_entry->setText("00:00:01:00");
    QTest::mouseClick(panel->inout->clear_btn, Qt::LeftButton);
    EXPECT_TRUE(panel->inout->in_entry->text().isEmpty());
    EXPECT_TRUE(sim->wait_received("playrange clear"));
    // Drops the first clear from the record; otherwise the wait below would be met by that old
    // line.
    sim->sim->clear_received();
    panel->controller().clear_in_out();
    EXPECT_TRUE(sim->wait_received("playrange clear"));
}

TEST_F(InOutTest, InputSwitchGoesToTheDeck)
{
    QTest::mouseClick(panel->inout->input_menu->segment("HDMI"), Qt::LeftButton);
    EXPECT_TRUE(sim->wait_received("configuration: video input: HDMI"));
    // An input name the panel does not know falls back to SDI and is still sent.
    panel->controller().change_input("bogus");
    EXPECT_TRUE(sim->wait_received("configuration: video input: SDI"));
}

TEST_F(InOutTest, SpeedSendsNothingAndRidesOnTheNextPlay)
{
    struct Case {
        const char* segment;
        int speed;
    };
    for (auto c : {Case{"¼×", 25}, Case{"½×", 50}, Case{"1×", 100}, Case{"2×", 200}, Case{"4×", 400}}) {
        QTest::mouseClick(panel->inout->speed_menu->segment(QString::fromUtf8(c.segment)), Qt::LeftButton);
        EXPECT_EQ(panel->controller().play_speed(), c.speed) << c.segment;
    }
    // A label that is not among the choices counts as normal speed.
    EXPECT_EQ(speed_of_label("3×"), 100);
    EXPECT_TRUE(lines_before_sentinel().empty());
    panel->controller().do_play();
    // 4× was the last segment clicked, so its 400 goes out as a parameter of the play command.
    EXPECT_TRUE(sim->wait_received("play: single clip: true speed: 400"));
}

} // namespace
