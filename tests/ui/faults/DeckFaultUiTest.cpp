// What the operator sees when a deck misbehaves: the panel's labels, the error log, a UI
// thread that keeps running, and nothing left running once the deck is gone.
#include "ui/kit/CollapsibleSection.h"
#include "FaultAppFixture.h"
#include "ui/deck/InOutSection.h"

#include <QLineEdit>

#include <functional>
#include <optional>

using namespace std::chrono_literals;

namespace {

DeckSimulator::Clock::time_point received_at(const SimDeck& deck, const std::string& text)
{
    for (const auto& line : deck.sim->received())
        if (line.text == text)
            return line.at;
    return {};
}

// ---------------------------------------------------------------- connecting

struct ConnectFault {
    const char* name;
    // Puts deck 1 into the fault before the application starts; returns what ends it.
    std::function<std::function<void()>(SimDeck&)> begin;
    const char* logged; // in the "connect Deck 1" entry and in the reconnect message
    friend void PrintTo(const ConnectFault& c, std::ostream* os) { *os << c.name; }
};

class ConnectFaultTest : public FaultApp, public ::testing::WithParamInterface<ConnectFault> { };

TEST_P(ConnectFaultTest, DeckIsOfflineTheNextConnectsAndReconnectBringsItBack)
{
    SimDeck faulty(home.path(), "127.0.0.41");
    SimDeck healthy(home.path(), "127.0.0.42", faulty.port());
    auto end_fault = GetParam().begin(faulty);
    start({"127.0.0.41", "127.0.0.42"}, faulty.port());

    ASSERT_TRUE(qt_wait_until([&] { return ready(panel(2)); }, 10s)) << panel(2)->clip_count->text().toStdString();
    ASSERT_TRUE(qt_wait_until([&] { return log_has("connect Deck 1"); }, 5s));
    EXPECT_TRUE(log_has("connect Deck 1", GetParam().logged)) << home.log_text();
    EXPECT_FALSE(log_has("connect Deck 2"));
    EXPECT_EQ(panel(1)->conn_status->text(), "Offline");
    EXPECT_FALSE(client(1)->connected);
    EXPECT_FALSE(client(1)->reader_running());

    // While the fault lasts, the operator's reconnect says why it failed.
    click(panel(1)->reconnect_btn);
    ASSERT_TRUE(qt_wait_until([&] { return panel(1)->reconnect_btn->isEnabled(); }, 5s));
    auto shown = MessageBox::last_shown();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, "Reconnect Failed");
    EXPECT_TRUE(shown->text.startsWith("Could not reconnect to Deck 1\n")) << shown->text.toStdString();
    EXPECT_TRUE(shown->text.contains(QString::fromUtf8(GetParam().logged).section(": ", -1)))
        << shown->text.toStdString();
    EXPECT_EQ(panel(1)->transport_status->text(), "OFFLINE");
    EXPECT_EQ(panel(1)->conn_status->text(), "Offline");
    EXPECT_TRUE(log_has("reconnect"));

    end_fault();
    MessageBox::reset_for_tests();
    click(panel(1)->reconnect_btn);
    EXPECT_TRUE(qt_wait_until([&] { return ready(panel(1)); }, 5s)) << panel(1)->conn_status->text().toStdString();
    EXPECT_TRUE(qt_wait_until([&] { return panel(1)->transport_status->text() == "STOPPED"; }));
    EXPECT_FALSE(MessageBox::last_shown());
    EXPECT_TRUE(ready(panel(2)));

    EXPECT_LE(watchdog.longest(), MAX_UI_STALL);
    EXPECT_LT(idle_cpu_seconds(), MAX_IDLE_CPU);
}

INSTANTIATE_TEST_SUITE_P(
    DeckFaults, ConnectFaultTest,
    ::testing::Values(ConnectFault{"NoGreeting",
                                   [](SimDeck& deck) {
                                       deck.sim->set_no_greeting(true);
                                       return std::function<void()>([&deck] { deck.sim->set_no_greeting(false); });
                                   },
                                   "TimeoutException: Timeout"},
                      // Switched off, or its program restarting.
                      ConnectFault{"NotListening",
                                   [](SimDeck& deck) {
                                       deck.sim->stop();
                                       return std::function<void()>([&deck] { deck.sim->start(); });
                                   },
                                   "ConnectionRefusedException: Connection refused"},
                      // A single-client deck that another controller already holds.
                      ConnectFault{"Rejected",
                                   [](SimDeck& deck) {
                                       deck.sim->set_single_client(true);
                                       auto other = std::make_shared<HyperDeck>("127.0.0.41", deck.port(),
                                                                                FaultApp::short_timeouts());
                                       other->connect();
                                       return std::function<void()>([&deck, other] {
                                           other->disconnect();
                                           EXPECT_TRUE(deck.sim->wait_for_client_count(0, 3s));
                                       });
                                   },
                                   "DeckRejected: 120 connection rejected"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- broken replies

class ReplyFaultTest : public FaultApp {
protected:
    void SetUp() override
    {
        FaultApp::SetUp();
        sim = std::make_unique<SimDeck>(home.path(), "127.0.0.43", 0, SimDeck::default_clips(), 2, options());
        start({"127.0.0.43"}, sim->port());
        ASSERT_TRUE(qt_wait_until([&] { return ready(panel(1)); }, 10s));
        // The panel's own free-space queries of the start must be answered before a fault
        // is armed, or the fault meets one of them instead of the reload's clip list. A
        // ping answered on the same connection comes after every earlier answer.
        ASSERT_TRUE(qt_wait_until([&] { return !panel(1)->space_label->text().isEmpty(); }, 5s));
        ASSERT_TRUE(client(1)->query("ping"));
    }
    virtual DeckSimOptions options() { return {}; }

    // What a slot button leads to, without its half-second wait for the deck's slot change.
    bool reload(std::chrono::milliseconds within = 5s)
    {
        panel(1)->controller().load_clips();
        return qt_wait_until([&] { return panel(1)->clip_count->text() != "Loading…"; }, within);
    }

    std::unique_ptr<SimDeck> sim;
};

TEST_F(ReplyFaultTest, ClipListCutByAHangUpShowsNoClipsAndTheDeckOfflineUntilItIsBack)
{
    sim->sim->set_close_mid_reply(true);
    ASSERT_TRUE(reload());
    // Half a list is not shown as if it were the list, nor as a deck without clips.
    EXPECT_EQ(panel(1)->clip_count->text(), "Clip list not read: the deck did not finish it in 1.5 s");
    EXPECT_TRUE(panel(1)->controller().filtered_clips().empty());
    EXPECT_TRUE(log_has("get_clips", "clip list ended before its blank line")) << home.log_text();
    EXPECT_TRUE(qt_wait_until([&] { return panel(1)->conn_status->text() == "Offline"; }, 3s));
    EXPECT_EQ(panel(1)->transport_status->text(), "OFFLINE");
    EXPECT_TRUE(log_has("connect Deck 1", "link lost (closed): the deck closed the connection")) << home.log_text();

    // It comes back by itself, with its clips listed.
    EXPECT_TRUE(qt_wait_until([&] { return ready(panel(1)); }, 5s)) << panel(1)->clip_count->text().toStdString();
    EXPECT_TRUE(log_has("connect Deck 1", "back online after")) << home.log_text();
    EXPECT_FALSE(MessageBox::last_shown());
    EXPECT_LE(watchdog.longest(), MAX_UI_STALL);
}

TEST_F(ReplyFaultTest, GarbageInsteadOfTheClipListShowsNoClipsAndTheNextLoadWorks)
{
    sim->sim->set_garbage_reply(true);
    ASSERT_TRUE(reload());
    // Not shown as a deck without clips: said, and asked for again by itself.
    EXPECT_EQ(panel(1)->clip_count->text(), "Clip list not read: the deck did not finish it in 1.5 s");
    // The start read the list without an entry: this one is the garbage's.
    EXPECT_TRUE(log_has("get_clips")) << home.log_text();
    EXPECT_TRUE(qt_wait_until([&] { return ready(panel(1)); }));
    EXPECT_EQ(panel(1)->conn_status->text(), "Online");
    EXPECT_TRUE(client(1)->reader_running());
    EXPECT_LE(watchdog.longest(), MAX_UI_STALL);
}

class EndlessReplyTest : public ReplyFaultTest {
protected:
    DeckSimOptions options() override
    {
        DeckSimOptions o;
        o.endless_line_interval_ms = 1;
        return o;
    }
};

TEST_F(EndlessReplyTest, ClipListThatNeverEndsIsCutAndThePanelStaysUsable)
{
    const size_t rss_before = resident_bytes();
    sim->sim->set_endless_reply(true);
    // Cut at the command timeout, not when the deck gives up (it never does).
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(reload(5s));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, short_timeouts().command + 1s);
    EXPECT_EQ(panel(1)->clip_count->text(), "Clip list not read: the deck did not finish it in 1.5 s");
    EXPECT_TRUE(log_has("send(clips get)", "reply did not end within 1500 ms; cut")) << home.log_text();
    EXPECT_TRUE(log_has("get_clips", "clip list ended before its blank line"));

    // The deck keeps sending; the operator keeps working on its panel.
    watchdog.start();
    click(panel(1)->transport->stop_btn);
    click(panel(1)->transport->rew_btn);
    click(panel(1)->transport->stop_btn);
    QTest::qWait(2000);
    EXPECT_LE(watchdog.longest(), MAX_UI_STALL);
    const double grown_mb = (static_cast<double>(resident_bytes()) - static_cast<double>(rss_before)) / (1 << 20);
    std::cout << "[ figures  ] RSS growth while the deck sent without end: " << grown_mb << " MiB; longest UI stall "
              << watchdog.longest().count() << " ms\n";
    if (!SANITIZED_BUILD) {
        EXPECT_LT(grown_mb, 100.0);
    }

    click(panel(1)->reconnect_btn);
    EXPECT_TRUE(qt_wait_until([&] { return ready(panel(1)); }, 5s)) << panel(1)->clip_count->text().toStdString();
}

// ---------------------------------------------------------------- a stalled deck

TEST_F(FaultApp, StalledDeckFreezesNeitherTheWindowNorTheOtherDeck)
{
    SimDeck stalled(home.path(), "127.0.0.44");
    SimDeck other(home.path(), "127.0.0.45", stalled.port());
    start({"127.0.0.44", "127.0.0.45"}, stalled.port());
    ASSERT_TRUE(qt_wait_until([&] { return ready(panel(1)) && ready(panel(2)); }, 10s));
    stalled.sim->clear_received();
    other.sim->clear_received();

    stalled.sim->set_stall_ms(4000);
    watchdog.start();
    // The operator marks an in point on the stalled deck: that asks the deck for its
    // timecode, and the query waits on a deck that says nothing.
    panel(1)->inout_section->toggle();
    click(panel(1)->inout->mark_in_btn);
    ASSERT_TRUE(stalled.wait_received("transport info", 3s));

    // Then picks another clip and plays it on the stalled deck, and right after plays a
    // clip on the other deck. The clicks are queued as input events are: a click on the
    // other deck that has to wait for the UI thread arrives late at its deck.
    // When the stalled deck's panel gives its Play up: its lookup waited the command
    // timeout on the silent deck.
    std::optional<DeckSimulator::Clock::time_point> gave_up;
    QObject gave_up_watch; // ends the connection before gave_up goes
    QObject::connect(&panel(1)->controller(), &DeckController::notice, &gave_up_watch, [&](const QString& text) {
        if (!gave_up && text.startsWith("Deck did not answer"))
            gave_up = DeckSimulator::Clock::now();
    });
    const auto clicked_other = std::chrono::steady_clock::now() + 300ms;
    QTimer::singleShot(0, panel(1), [&] { click_row(panel(1), 2); });
    QTimer::singleShot(50, panel(1), [&] { click(panel(1)->transport->play_btn); });
    QTimer::singleShot(300, panel(2), [&] {
        click_row(panel(2), 1);
        click(panel(2)->transport->play_btn);
    });
    ASSERT_TRUE(other.wait_received("play: single clip: true", 5s));
    const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(
        received_at(other, "play: single clip: true") - clicked_other);
    std::cout << "[ figures  ] other deck's play arrived " << late.count() << " ms after the click; longest UI stall "
              << watchdog.longest().count() << " ms\n";
    // It went while the stalled deck still held its panel's lookups: neither the window nor
    // the other deck's worker waited for them.
    if (gave_up) {
        EXPECT_LT(received_at(other, "play: single clip: true"), *gave_up);
    }
    EXPECT_EQ(panel(2)->transport_status->text(), "▶ PLAYING");

    // The stalled deck cannot confirm which id the clip has now, so nothing is cued or
    // played there, and the panel says so instead of showing a play that is not happening.
    ASSERT_TRUE(qt_wait_until(
        [&] { return panel(1)->notice_label->text() == "Deck did not answer: station ident.mov not cued"; }, 5s));
    EXPECT_NE(panel(1)->transport_status->text(), "▶ PLAYING");
    EXPECT_FALSE(panel(1)->controller().play_pending());
    std::vector<std::string> lines;
    for (const auto& line : stalled.sim->received()) {
        // The link check asks a silent deck whether it is still there, and the panel asks
        // a deck that does not send its time for its transport info; neither changes anything.
        if (line.text != "ping" && line.text != "transport info")
            lines.push_back(line.text);
    }
    // The in point's query, then the row's and Play's lookups.
    EXPECT_TRUE(stalled.sim->received_contains("transport info"));
    EXPECT_EQ(lines, (std::vector<std::string>{"clips get", "clips get"}));
    EXPECT_TRUE(panel(1)->inout->in_entry->text().isEmpty());

    // A reload meanwhile lists nothing and says why; once the deck speaks again it lists
    // its clips.
    panel(1)->controller().load_clips();
    ASSERT_TRUE(qt_wait_until(
        [&] { return panel(1)->clip_count->text() == "Clip list not read: the deck did not finish it in 1.5 s"; }, 5s));
    EXPECT_TRUE(log_has("get_clips", "No reply from HyperDeck"));
    ASSERT_TRUE(qt_wait_until([&] { return !stalled.sim->stalled(); }, 6s));
    panel(1)->controller().load_clips();
    EXPECT_TRUE(qt_wait_until([&] { return ready(panel(1)); }, 5s)) << panel(1)->clip_count->text().toStdString();
    EXPECT_EQ(panel(1)->conn_status->text(), "Online");
    EXPECT_LE(watchdog.longest(), MAX_UI_STALL);
    EXPECT_LT(idle_cpu_seconds(), MAX_IDLE_CPU);
}

// ---------------------------------------------------------------- a deck that goes away

TEST_F(FaultApp, DeckGoneMidPlayIsShownOfflineAndReconnectBringsItBack)
{
    SimDeck sim(home.path(), "127.0.0.46");
    start({"127.0.0.46"}, sim.port());
    ASSERT_TRUE(qt_wait_until([&] { return ready(panel(1)); }, 10s));
    click(panel(1)->transport->play_btn);
    ASSERT_TRUE(qt_wait_until([&] { return sim.sim->transport_state().status == "play"; }));
    EXPECT_EQ(panel(1)->transport_status->text(), "▶ PLAYING");

    // The deck drops off: the panel says so without the operator having to try it.
    sim.sim->stop();
    EXPECT_TRUE(qt_wait_until([&] { return panel(1)->conn_status->text() == "Offline"; }, 2s))
        << panel(1)->conn_status->text().toStdString() << " / " << panel(1)->transport_status->text().toStdString();
    EXPECT_EQ(panel(1)->transport_status->text(), "OFFLINE");
    EXPECT_TRUE(log_has("connect Deck 1", "link lost (closed): the deck closed the connection")) << home.log_text();

    // Reconnecting while it is away says why it failed.
    click(panel(1)->reconnect_btn);
    ASSERT_TRUE(qt_wait_until([&] { return panel(1)->reconnect_btn->isEnabled(); }, 5s));
    ASSERT_TRUE(MessageBox::last_shown());
    EXPECT_EQ(MessageBox::last_shown()->title, "Reconnect Failed");
    EXPECT_TRUE(log_has("reconnect"));

    // Back on the same port: reconnect brings it online with its clips.
    sim.sim->start();
    MessageBox::reset_for_tests();
    click(panel(1)->reconnect_btn);
    EXPECT_TRUE(qt_wait_until([&] { return ready(panel(1)); }, 5s)) << panel(1)->clip_count->text().toStdString();
    EXPECT_TRUE(qt_wait_until([&] { return panel(1)->transport_status->text() == "STOPPED"; }));
    EXPECT_TRUE(qt_wait_until([&] { return client(1)->reader_running(); }));
    EXPECT_FALSE(MessageBox::last_shown());
    EXPECT_LE(watchdog.longest(), MAX_UI_STALL);
    EXPECT_LT(idle_cpu_seconds(), MAX_IDLE_CPU);
}

} // namespace
