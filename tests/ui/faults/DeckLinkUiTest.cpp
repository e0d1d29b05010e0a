#include "DeckLinkFixture.h"

#include "api/DeckRoster.h"
#include "ui/deck/PanelLooks.h"
#include "ui/deck/InOutSection.h"
#include "ui/deck/QueueSection.h"

using namespace std::chrono_literals;

namespace {

TEST_F(DeckLinkTest, AHungDeckIsOfflineAndBackAsItWasFollowingWhatItPlayed)
{
    DeckController& c = panel(1)->controller();
    click_row(panel(1), 1);
    ASSERT_TRUE(qt_wait_until([&] { return sim->sim->received_contains("goto: clip id: 2"); }));
    click(panel(1)->transport->play_btn);
    ASSERT_TRUE(qt_wait_until([&] { return sim->sim->transport_state().status == "play"; }));
    c.set_play_mode(PlayMode::loop_all);
    c.set_speed(speed_of_label(QStringLiteral("½×")));
    c.add_to_queue(c.filtered_clips()[2]);
    panel(1)->inout->in_entry->setText(QStringLiteral("00:00:01:00"));

    sim->sim->set_hung(true);
    ASSERT_TRUE(qt_wait_until([&] { return offline(); }, 10s))
        << panel(1)->conn_status->text().toStdString() << " / " << panel(1)->transport_status->text().toStdString();
    EXPECT_EQ(presence(), DeckPresence::offline);
    EXPECT_FALSE(c.play_start_time()) << "no running time for a deck that does not answer";
    EXPECT_FALSE(panel(1)->transport->isEnabled());
    EXPECT_FALSE(panel(1)->queue_ui->isEnabled());
    EXPECT_FALSE(panel(1)->inout->isEnabled());
    EXPECT_TRUE(qt_wait_until([&] { return panel(1)->notice_label->text().startsWith("Reconnecting… (attempt "); }));
    ASSERT_EQ(link_entries().size(), 1u);
    EXPECT_EQ(link_entries()[0].rfind("Exception: link lost (timeout)", 0), 0u) << link_entries()[0];

    sim->sim->clear_received();
    sim->sim->set_hung(false);
    ASSERT_TRUE(qt_wait_until([&] { return c.online() && c.play_start_time().has_value(); }, 10s));
    // It played on through the outage: the panel shows that clip playing, timed from where
    // the deck is, and sent the deck nothing that changes what it does.
    EXPECT_EQ(panel(1)->transport_status->text(), "▶ PLAYING");
    EXPECT_EQ(c.current_playing_clip(), 1);
    EXPECT_GT(c.clip_elapsed(std::chrono::steady_clock::now()).value_or(0), 0.5);
    EXPECT_EQ(commands_received(), std::vector<std::string>{});
    EXPECT_EQ(presence(), DeckPresence::online);
    EXPECT_TRUE(panel(1)->transport->isEnabled());
    EXPECT_TRUE(panel(1)->notice_label->isHidden());
    // What the operator had set up is still there.
    EXPECT_EQ(c.selected_clip()->name, "Promo spot.mp4");
    EXPECT_EQ(c.play_mode(), PlayMode::loop_all);
    EXPECT_EQ(c.play_speed(), 50);
    EXPECT_EQ(c.queue().size(), 1);
    EXPECT_EQ(panel(1)->inout->in_entry->text(), "00:00:01:00");
    const auto entries = link_entries();
    ASSERT_EQ(entries.size(), 2u) << home.log_text();
    EXPECT_EQ(entries[1].rfind("Exception: back online after ", 0), 0u) << entries[1];
}

TEST_F(DeckLinkTest, ADeckRefusingConnectionsIsTriedAgainEachTimeLaterAndOneEntryTellsEachChange)
{
    sim->sim->refuse_connections_for(2500ms);
    sim->sim->drop_all_connections();
    ASSERT_TRUE(qt_wait_until([&] { return offline(); }, 3s));
    // Several attempts fail while it refuses; the log is not told of each.
    ASSERT_TRUE(qt_wait_until([&] { return panel(1)->notice_label->text() == "Reconnecting… (attempt 3)"; }, 5s))
        << panel(1)->notice_label->text().toStdString();
    // The waits grow: the third comes 2 s after the second failed, so a second on, no
    // further attempt has been made (every 0.5 s would have made two).
    QTest::qWait(1000);
    EXPECT_EQ(panel(1)->notice_label->text().toStdString(), "Reconnecting… (attempt 3)");
    EXPECT_EQ(presence(), DeckPresence::offline);
    ASSERT_TRUE(qt_wait_until([&] { return ready(panel(1)); }, 10s));
    const auto entries = link_entries();
    ASSERT_EQ(entries.size(), 2u) << home.log_text();
    EXPECT_EQ(entries[0], "Exception: link lost (closed): the deck closed the connection");
    EXPECT_EQ(entries[1].rfind("Exception: back online after ", 0), 0u) << entries[1];
}

TEST_F(DeckLinkTest, ADeckHeldByAnotherControllerSaysWhyIsNotAskedSoonerAndReconnectTriesAtOnce)
{
    sim->sim->set_single_client(true);
    sim->sim->drop_all_connections();
    auto other = std::make_shared<HyperDeck>("127.0.0.47", sim->port(), short_timeouts());
    ASSERT_NO_THROW(other->connect());
    ASSERT_TRUE(qt_wait_until([&] { return panel(1)->notice_label->text().contains("120 connection rejected"); }, 5s));
    const std::string notice = panel(1)->notice_label->text().toStdString();
    EXPECT_NE(notice.find("every 10 s"), std::string::npos) << notice;
    EXPECT_TRUE(offline());
    // Asking sooner would not free it: for the next 3 s no attempt is made (each would be
    // refused in turn and counted in the notice).
    QTest::qWait(3000);
    EXPECT_EQ(panel(1)->notice_label->text().toStdString(), notice);

    // The other controller lets go; the operator need not wait for the next try. (Once the
    // deck has seen it go: until then it would refuse the panel too.)
    other->disconnect();
    ASSERT_TRUE(qt_wait_until([&] { return sim->sim->client_count() == 0; }));
    click(panel(1)->reconnect_btn);
    EXPECT_TRUE(qt_wait_until([&] { return ready(panel(1)); }, 5s));
    EXPECT_FALSE(MessageBox::last_shown());
}

TEST_F(DeckLinkTest, AnOfflineDeckPlaysNothingAndTheQueueIsNotShownPlaying)
{
    DeckController& c = panel(1)->controller();
    c.add_to_queue(c.filtered_clips()[0]);
    c.add_to_queue(c.filtered_clips()[1]);
    sim->sim->stop();
    ASSERT_TRUE(qt_wait_until([&] { return offline(); }, 3s));

    // As a key or a button panel would press them.
    c.queue_play_start();
    c.do_play();
    EXPECT_FALSE(c.play_pending());
    EXPECT_FALSE(c.play_start_time());
    EXPECT_EQ(panel(1)->transport_status->text(), "OFFLINE");
    EXPECT_EQ(c.queue().size(), 2) << "what is queued stays queued";
    EXPECT_FALSE(panel(1)->queue_ui->queue_info->text().contains("PLAYING"))
        << panel(1)->queue_ui->queue_info->text().toStdString();
}

} // namespace
