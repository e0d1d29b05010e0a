#include "ui/shell/ApiBridge.h"
#include "ui/shell/DeckGrid.h"
#include "ui/shell/DeckStatePublisher.h"
#include "ui/deck/PanelLooks.h"
#include "ui/deck/DeckController.h"
#include "ui/deck/DeckPanel.h"
#include "ui/kit/Mailbox.h"
#include "ConnectedPanel.h"
#include "SimDeck.h"
#include "TempHome.h"
#include "TestTimeouts.h"
#include "WaitUntil.h"
#include "FtpServer.h"
#include "core/GroupDrift.h"
#include "core/GroupRelease.h"
#include "core/Timecode.h"
#include "ui/deck/DropZone.h"
#include "ui/kit/MessageBox.h"
#include "ui/kit/Palette.h"
#include "ui/shell/GroupConductor.h"

#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

using namespace std::chrono_literals;

namespace {

// The decks list the same clips among others, so each numbers them differently (a deck
// numbers its clips in name order); the third lacks the station ident.
const std::array<std::vector<DeckSimulator::SampleClip>, 3> DECK_CLIPS{{
    {{"Intro Loop.mov", "00:01:03:17"}, {"Promo spot.mp4", "00:00:30:00"}, {"station ident.mov", "00:00:05:00"}},
    {{"Bumper.mov"},
     {"Countdown.mov"},
     {"Intro Loop.mov", "00:01:03:17"},
     {"Promo spot.mp4", "00:00:30:00"},
     {"station ident.mov", "00:00:05:00"}},
    {{"Aardvark.mov"}, {"Intro Loop.mov", "00:01:03:17"}, {"Promo spot.mp4", "00:00:30:00"}},
}};

// Each clip's id on decks 1, 2 and 3; 0 where the deck lacks it.
struct ClipIds {
    const char* name;
    std::array<int, 3> id;
};
const ClipIds INTRO{"Intro Loop.mov", {1, 3, 2}};
const ClipIds PROMO{"Promo spot.mp4", {2, 4, 3}};
const ClipIds IDENT{"station ident.mov", {3, 5, 0}};

std::string goto_line(int id)
{
    return "goto: clip id: " + std::to_string(id);
}

// Three simulated decks on a real grid: Deck 1 leads, Decks 2 and 3 follow it.
class GroupConductorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (size_t i = 0; i < 3; ++i) {
            const std::string address = "127.0.0.7" + std::to_string(i + 1);
            DeckSimOptions deck_options = options;
            deck_options.time_scale = options.time_scale * time_scales[i];
            sims[i] = std::make_unique<SimDeck>(home.path(), address, i == 0 ? 0 : sims[0]->port(), DECK_CLIPS[i], 2,
                                                deck_options);
        }
        before_grid();
        DeckLink link;
        link.port = sims[0]->port();
        link.timeouts = short_deck_timeouts();
        link.ftp_port = ftp_port;
        container = new QFrame(&window);
        window.setCentralWidget(container);
        grid = new DeckGrid(&window, container, link);
        Config cfg;
        cfg.num_decks = 3;
        cfg.deck_ips = {"127.0.0.71", "127.0.0.72", "127.0.0.73"};
        cfg.follows = {{2, 1}, {3, 1}};
        grid->_init_decks(cfg);
        for (int deck = 1; deck <= 3; ++deck)
            controller(deck).set_waits(short_panel_waits());
        window.show();
        for (int deck = 1; deck <= 3; ++deck)
            ASSERT_TRUE(qt_wait_until([&] {
                auto& c = controller(deck);
                return c.online() && c.selected_clip_index() && !c.suppress_select();
            })) << deck;
        clear_received();
    }

    // After the decks are up, before the program's grid connects to them.
    virtual void before_grid() { }

    DeckController& controller(int deck) { return panel(deck).controller(); }
    DeckPanel& panel(int deck) { return *grid->deck_panels.at(QStringLiteral("Deck %1").arg(deck)); }
    DeckSimulator& sim(int deck) { return *sims[static_cast<size_t>(deck - 1)]->sim; }
    void clear_received()
    {
        for (auto& s : sims)
            s->sim->clear_received();
    }
    // Selects the leader's row of the clip, without a cue.
    void select_on_leader(const ClipIds& clip)
    {
        for (int i = 0; i < static_cast<int>(controller(1).filtered_clips().size()); ++i)
            if (controller(1).filtered_clips()[static_cast<size_t>(i)].name == clip.name)
                controller(1).select_clip(i, false);
        ASSERT_EQ(controller(1).selected_clip()->name, clip.name);
    }
    // Plays clip on the leader and waits until the given decks play it; by default, each
    // deck that has it.
    void play_group(const ClipIds& clip, std::vector<int> playing = {})
    {
        if (playing.empty()) {
            for (int deck = 1; deck <= 3; ++deck)
                if (clip.id[static_cast<size_t>(deck - 1)])
                    playing.push_back(deck);
        }
        select_on_leader(clip);
        controller(1).do_play();
        for (int deck : playing)
            ASSERT_TRUE(qt_wait_until([&] { return sim(deck).transport_state().status == "play"; })) << deck;
    }
    // Lines the deck received that contain text.
    int count_received(int deck, const std::string& text)
    {
        int n = 0;
        for (const auto& line : sim(deck).received())
            if (line.text.find(text) != std::string::npos)
                ++n;
        return n;
    }

    // Frames the deck's play head is into the clip it plays, by the deck's own timeline.
    double frames_into_clip(int deck)
    {
        const auto state = sim(deck).transport_state();
        for (const auto& clip : controller(deck).clips())
            if (clip.id == state.clip_id)
                return state.position_frames - static_cast<double>(Timecode::parse(clip.start, state.fps)->frames());
        ADD_FAILURE() << deck << " plays clip " << state.clip_id << ", which it does not list";
        return 0;
    }

    DeckSimOptions options;
    std::array<double, 3> time_scales{1, 1, 1};
    std::uint16_t ftp_port = 1;
    TempHome home;
    std::array<std::unique_ptr<SimDeck>, 3> sims;
    QMainWindow window;
    QFrame* container = nullptr;
    DeckGrid* grid = nullptr;
};

struct PlayCase {
    const char* name;
    ClipIds clip;
    const char* speed;
    PlayMode mode;
    const char* play_line;
};

class GroupPlayTest : public GroupConductorTest, public ::testing::WithParamInterface<PlayCase> { };

// Each deck cues the leader's clip by its own id for the name, then plays it in the
// leader's mode and speed.
TEST_P(GroupPlayTest, EveryDeckPlaysTheClipOfTheSameNameInTheLeadersWay)
{
    const PlayCase& c = GetParam();
    controller(1).set_speed(speed_of_label(QString::fromUtf8(c.speed)));
    controller(1).set_play_mode(c.mode);
    play_group(c.clip);

    for (int deck = 1; deck <= 3; ++deck) {
        const int id = c.clip.id[static_cast<size_t>(deck - 1)];
        const auto lines = sim(deck).received();
        std::vector<std::string> transport;
        for (const auto& line : lines)
            if (line.text.rfind("goto", 0) == 0 || line.text.rfind("play", 0) == 0)
                transport.push_back(line.text);
        EXPECT_EQ(transport, (std::vector<std::string>{goto_line(id), c.play_line})) << deck;
        EXPECT_EQ(sim(deck).transport_state().clip_id, id) << deck;
        EXPECT_TRUE(controller(deck).play_start_time().has_value()) << deck;
    }
}

INSTANTIATE_TEST_SUITE_P(Plays, GroupPlayTest,
                         ::testing::Values(PlayCase{"promo_once", PROMO, "1×", PlayMode::single,
                                                    "play: single clip: true"},
                                           PlayCase{"intro_looped_at_double_speed", INTRO, "2×", PlayMode::loop_clip,
                                                    "play: loop: true single clip: true speed: 200"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The play lines leave together: the conductor hands every cued deck's line to one release,
// rather than each deck sending its own when its worker gets to it.
TEST_F(GroupConductorTest, AGroupPlayHandsEveryCuedDecksLineToOneRelease)
{
    struct Made {
        std::shared_ptr<GroupRelease> release;
        size_t decks;
    };
    std::vector<Made> made;
    grid->conductor->set_release_factory([&](size_t decks) {
        made.push_back({std::make_shared<GroupRelease>(), decks});
        return made.back().release;
    });
    play_group(PROMO);

    ASSERT_EQ(made.size(), 1u);
    // The decks cued in time: all three, unless this machine was too slow for a cue to be
    // answered within the group's wait (such a deck plays on its own once it is cued).
    EXPECT_EQ(made[0].release->arrived(), static_cast<int>(made[0].decks));
}

// A group's Play skips the lookup and the cue on each deck that has shown it stands at the
// clip's first frame since it was cued, as a deck's own Play does; a deck moved since (here
// from its front panel) looks the clip up and cues it again, and still goes with the others.
TEST_F(GroupConductorTest, AGroupPlaySendsOnlyPlayToDecksProvedCued)
{
    int row = 0;
    while (controller(1).filtered_clips().at(static_cast<size_t>(row)).name != PROMO.name)
        ++row;
    controller(1).select_clip(row, true); // the leader and its followers cue it
    for (int deck = 1; deck <= 3; ++deck)
        ASSERT_TRUE(qt_wait_until([&] { return controller(deck).cued_at_start(PROMO.name); })) << deck;
    ASSERT_FALSE(sim(2).panel_goto(1));
    ASSERT_TRUE(qt_wait_until([&] { return !controller(2).cued_at_start(PROMO.name); }));
    clear_received();

    controller(1).do_play();
    for (int deck = 1; deck <= 3; ++deck)
        ASSERT_TRUE(qt_wait_until([&] { return sim(deck).transport_state().status == "play"; })) << deck;
    for (int deck : {1, 3}) {
        EXPECT_EQ(count_received(deck, "clips get"), 0) << deck;
        EXPECT_EQ(count_received(deck, "goto"), 0) << deck;
        EXPECT_EQ(count_received(deck, "play"), 1) << deck;
        EXPECT_EQ(sim(deck).transport_state().clip_id, PROMO.id[static_cast<size_t>(deck - 1)]) << deck;
    }
    EXPECT_EQ(count_received(2, goto_line(PROMO.id[1])), 1);
    EXPECT_EQ(sim(2).transport_state().clip_id, PROMO.id[1]);
}

// A follower plays in its leader's mode whatever its own selector says, and the feed says so.
TEST_F(GroupConductorTest, AFollowersFeedNamesTheModeItPlaysIn)
{
    controller(2).set_play_mode(PlayMode::loop_clip);
    play_group(PROMO);
    EXPECT_TRUE(sim(2).received_contains("play: single clip: true"));
    EXPECT_EQ(DeckStatePublisher::state_of(controller(2), {}).loop, LoopMode::single);
}

struct SlowCase {
    const char* name;
    int reply_ms; // how long Deck 2 takes over every answer: its clip list, its cue
    bool held; // the group waits for its cue
};

class SlowFollowerTest : public GroupConductorTest, public ::testing::WithParamInterface<SlowCase> { };

// The group waits for a follower slow to answer its cue, up to the longest wait for cues;
// one slower than that plays once it has answered, and the others play without it.
TEST_P(SlowFollowerTest, TheGroupWaitsForItsSlowestCueOnlyUpToTheLongestWait)
{
    const SlowCase& c = GetParam();
    sim(2).set_slow_reply_ms(c.reply_ms);
    play_group(PROMO);

    const auto first_at = [&](int deck, const std::string& start) {
        for (const auto& line : sim(deck).received())
            if (line.text.rfind(start, 0) == 0)
                return line.at;
        ADD_FAILURE() << deck << " never received " << start;
        return DeckSimulator::Clock::time_point{};
    };
    const auto follower_cued = first_at(2, "goto");
    for (int deck : {1, 3}) {
        const auto played = first_at(deck, "play");
        if (c.held)
            EXPECT_GE(played, follower_cued + std::chrono::milliseconds(c.reply_ms)) << deck;
        else
            EXPECT_LT(played, follower_cued) << deck;
    }
    EXPECT_EQ(sim(2).transport_state().clip_id, PROMO.id[1]);
}

INSTANTIATE_TEST_SUITE_P(Replies, SlowFollowerTest,
                         ::testing::Values(SlowCase{"answers_within_the_wait", 40, true},
                                           SlowCase{"answers_after_the_wait", 400, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A follower without the clip says so in its panel; the leader and the other follower play.
TEST_F(GroupConductorTest, AFollowerWithoutTheClipShowsItMissingAndTheOthersPlay)
{
    play_group(IDENT);

    EXPECT_TRUE(qt_wait_until([&] { return panel(3).notice_label->isVisible(); }));
    EXPECT_EQ(panel(3).notice_label->text(), "Clip missing: station ident.mov");
    EXPECT_EQ(count_received(3, "goto"), 0);
    EXPECT_EQ(count_received(3, "play"), 0);
    EXPECT_NE(sim(3).transport_state().status, "play");
    EXPECT_FALSE(controller(3).play_start_time().has_value());
    EXPECT_EQ(sim(2).transport_state().clip_id, IDENT.id[1]);
}

// A follower taken out of the group hears nothing of the leader's play or stop.
TEST_F(GroupConductorTest, AFollowerTakenOutIsLeftAlone)
{
    grid->_toggle_detached(3);
    play_group(PROMO, {1, 2});
    controller(1).stop();
    ASSERT_TRUE(sims[1]->wait_received("stop"));

    for (const char* word : {"goto", "play", "stop"})
        EXPECT_EQ(count_received(3, word), 0) << word;
}

struct ActionCase {
    const char* name;
    std::function<void(DeckController& leader)> act;
    // What each follower (2 or 3) then receives.
    std::function<std::string(int follower)> line;
};

class LeaderActionTest : public GroupConductorTest, public ::testing::WithParamInterface<ActionCase> { };

// While the group plays the intro, an action on the leader goes out to each follower too.
TEST_P(LeaderActionTest, ReachesEveryFollower)
{
    play_group(INTRO);
    clear_received();

    GetParam().act(controller(1));

    for (int deck = 2; deck <= 3; ++deck) {
        const std::string line = GetParam().line(deck);
        EXPECT_TRUE(sims[static_cast<size_t>(deck - 1)]->wait_received(line)) << deck << ": " << line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Actions, LeaderActionTest,
    ::testing::Values(ActionCase{"stop", [](DeckController& c) { c.stop(); }, [](int) { return std::string("stop"); }},
                      // Next on the leader moves each follower to the leader's next clip, by its name.
                      ActionCase{"next", [](DeckController& c) { c.do_next(); },
                                 [](int deck) { return goto_line(PROMO.id[static_cast<size_t>(deck - 1)]); }},
                      ActionCase{"slot", [](DeckController& c) { c.switch_to_slot(QStringLiteral("2")); },
                                 [](int) { return std::string("slot select: slot id: 2"); }},
                      ActionCase{"input", [](DeckController& c) { c.change_input(QStringLiteral("HDMI")); },
                                 [](int) { return std::string("configuration: video input: HDMI"); }},
                      // Two seconds into the promo for eight seconds, wherever each deck holds the promo.
                      ActionCase{"in_out",
                                 [](DeckController& c) {
                                     c.cue_in_out(QStringLiteral("00:01:05:17"), QStringLiteral("00:01:13:17"));
                                 },
                                 [](int deck) {
                                     return std::string(deck == 2 ? "playrange set: in: 00:01:25:17 out: 00:01:33:17"
                                                                  : "playrange set: in: 00:01:15:17 out: 00:01:23:17");
                                 }},
                      ActionCase{"clear_in_out", [](DeckController& c) { c.clear_in_out(); },
                                 [](int) { return std::string("playrange clear"); }},
                      // A pause and a Play again resume the whole group.
                      ActionCase{"resume",
                                 [](DeckController& c) {
                                     c.stop();
                                     c.do_play();
                                 },
                                 [](int) { return std::string("play: single clip: true"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A follower's search that hides the leader's clip does not keep that deck from cueing it.
TEST_F(GroupConductorTest, AClipHiddenByAFollowersSearchIsStillCuedThere)
{
    select_on_leader(INTRO);
    controller(2).filter_clips(QStringLiteral("Bumper"));
    ASSERT_EQ(controller(2).filtered_clips().size(), 1u);
    clear_received();

    controller(1).do_next();

    EXPECT_TRUE(sims[1]->wait_received(goto_line(PROMO.id[1])));
    EXPECT_FALSE(panel(2).notice_label->isVisible());
}

// A follower's own Play plays that deck alone.
TEST_F(GroupConductorTest, AFollowersOwnPlayDoesNotMoveTheLeader)
{
    controller(2).do_play();
    ASSERT_TRUE(sims[1]->wait_received("play"));
    controller(2).stop();
    ASSERT_TRUE(sims[1]->wait_received("stop"));

    for (int deck : {1, 3})
        for (const char* word : {"goto", "play", "stop"})
            EXPECT_EQ(count_received(deck, word), 0) << deck << " " << word;
}

// The decks' clocks run ten times fast, so that the five-second ident ends soon.
class GroupQueueTest : public GroupConductorTest {
protected:
    void SetUp() override
    {
        options.time_scale = 10;
        GroupConductorTest::SetUp();
    }
};

// The leader's queue goes on to its next entry when a clip ends, and the group goes with it.
TEST_F(GroupQueueTest, TheLeadersQueueAdvancePlaysTheNextEntryOnTheGroup)
{
    DeckController& leader = controller(1);
    leader.queue_add(2); // the ident
    leader.queue_add(1); // the promo
    ASSERT_EQ(leader.queue().entries().front().name, IDENT.name);
    leader.queue_play_start();

    ASSERT_TRUE(sims[1]->wait_received(goto_line(IDENT.id[1])));
    for (int deck = 1; deck <= 2; ++deck)
        EXPECT_TRUE(
            sims[static_cast<size_t>(deck - 1)]->wait_received(goto_line(PROMO.id[static_cast<size_t>(deck - 1)]), 5s))
            << deck;
    EXPECT_TRUE(sims[2]->wait_received(goto_line(PROMO.id[2])));
    EXPECT_TRUE(qt_wait_until([&] { return sim(3).transport_state().status == "play"; }));
    EXPECT_EQ(sim(3).transport_state().clip_id, PROMO.id[2]);
}

// /play for the leader, as the HTTP server posts it, starts the group.
TEST_F(GroupConductorTest, AnHttpPlayOnTheLeaderStartsTheGroup)
{
    auto mailbox = Mailbox::create(&window);
    ApiBridge bridge(mailbox, [this] { return grid; }, grid->roster, {});
    select_on_leader(PROMO);

    bridge.post_action("Deck 1", ApiAction::play, "");

    for (int deck = 1; deck <= 3; ++deck) {
        EXPECT_TRUE(qt_wait_until([&] { return sim(deck).transport_state().status == "play"; })) << deck;
        EXPECT_EQ(sim(deck).transport_state().clip_id, PROMO.id[static_cast<size_t>(deck - 1)]) << deck;
    }
    mailbox->close();
}

// /stop for the leader reaches every deck of the group while this thread runs no events (a
// window too busy to take it up); when the window does, it sends none of them a second one.
TEST_F(GroupConductorTest, AnHttpStopReachesTheGroupWithoutWaitingForTheWindow)
{
    auto mailbox = Mailbox::create(&window);
    ApiBridge bridge(mailbox, [this] { return grid; }, grid->roster, {}, grid->stops_ahead);
    play_group(PROMO);
    clear_received();
    QSignalSpy stopped(&controller(1), &DeckController::stop_pressed);

    bridge.post_action("Deck 1", ApiAction::stop, "");
    for (int deck = 1; deck <= 3; ++deck)
        EXPECT_TRUE(wait_until([&] { return sim(deck).transport_state().status == "stopped"; })) << deck;
    EXPECT_EQ(stopped.count(), 0);

    ASSERT_TRUE(stopped.wait(5000));
    QTest::qWait(200); // a second stop would go from the command worker by now
    for (int deck = 1; deck <= 3; ++deck) {
        EXPECT_EQ(count_received(deck, "stop"), 1) << deck;
        EXPECT_FALSE(controller(deck).play_start_time().has_value()) << deck;
    }
    mailbox->close();
}

struct StopAheadCase {
    const char* name;
    bool cued; // the decks stand on the clip proved cued: the Play sends its play lines at once
};

class StopAheadTest : public GroupConductorTest, public ::testing::WithParamInterface<StopAheadCase> { };

// A Play pressed just before an HTTP Stop, both waiting for the window, does not outlast the
// Stop that went ahead: the window's Stop cancels a start still pending, and sends another
// stop behind the lines the Play sent after the first.
TEST_P(StopAheadTest, APlayWaitingForTheWindowDoesNotOutlastAStopSentAhead)
{
    auto mailbox = Mailbox::create(&window);
    ApiBridge bridge(mailbox, [this] { return grid; }, grid->roster, {}, grid->stops_ahead);
    if (GetParam().cued) {
        int row = 0;
        while (controller(1).filtered_clips().at(static_cast<size_t>(row)).name != PROMO.name)
            ++row;
        controller(1).select_clip(row, true);
        for (int deck = 1; deck <= 3; ++deck)
            ASSERT_TRUE(qt_wait_until([&] { return controller(deck).cued_at_start(PROMO.name); })) << deck;
    } else {
        play_group(INTRO);
        select_on_leader(PROMO);
    }
    clear_received();

    bridge.post_action("Deck 1", ApiAction::play, "");
    bridge.post_action("Deck 1", ApiAction::stop, "");
    for (int deck = 1; deck <= 3; ++deck)
        ASSERT_TRUE(wait_until([&] { return sim(deck).received_contains("stop"); })) << deck;

    QSignalSpy stopped(&controller(1), &DeckController::stop_pressed);
    ASSERT_TRUE(stopped.wait(5000));
    QTest::qWait(500); // past the cue's settle wait: a start not cancelled would have gone
    for (int deck = 1; deck <= 3; ++deck) {
        std::string last;
        for (const auto& line : sim(deck).received())
            if (line.text.rfind("goto", 0) == 0 || line.text.rfind("play", 0) == 0 || line.text == "stop")
                last = line.text;
        EXPECT_EQ(last, "stop") << deck;
        EXPECT_EQ(sim(deck).transport_state().status, "stopped") << deck;
        if (!GetParam().cued) {
            EXPECT_EQ(count_received(deck, "play"), 0) << deck;
        }
    }
    mailbox->close();
}

INSTANTIATE_TEST_SUITE_P(Presses, StopAheadTest,
                         ::testing::Values(StopAheadCase{"cue_pending", false}, StopAheadCase{"proved_cued", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// With the main deck away, its backups play the clip it had chosen, by name.
TEST_F(GroupConductorTest, WithTheLeaderOfflineItsFollowersPlayItsClip)
{
    select_on_leader(PROMO);
    sim(1).refuse_connections_for(30s);
    sim(1).drop_all_connections();
    ASSERT_TRUE(qt_wait_until([&] { return !controller(1).online(); }));
    EXPECT_EQ(grid->roster->online_followers("Deck 1"), (std::vector<std::string>{"Deck 2", "Deck 3"}));
    controller(1).do_play();
    for (int deck : {2, 3}) {
        EXPECT_TRUE(qt_wait_until([&] { return sim(deck).transport_state().status == "play"; })) << deck;
        EXPECT_EQ(sim(deck).transport_state().clip_id, PROMO.id[static_cast<size_t>(deck - 1)]) << deck;
    }
}

// /decks names each deck's group by its leader's number, and none for a deck on its own.
TEST_F(GroupConductorTest, TheDeckStateNamesTheGroupsLeader)
{
    auto board = std::make_shared<DeckStateBoard>();
    DeckStatePublisher publisher(grid, board);
    Config cfg;
    cfg.num_decks = 3;
    cfg.deck_ips = {"127.0.0.71", "127.0.0.72", "127.0.0.73"};
    cfg.follows = {{3, 1}};
    grid->_apply_config(cfg);
    publisher.watch();

    const std::array<std::optional<int>, 3> want{1, std::nullopt, 1};
    for (int deck = 1; deck <= 3; ++deck) {
        ASSERT_TRUE(board->deck(deck)) << deck;
        EXPECT_EQ(board->deck(deck)->group, want[static_cast<size_t>(deck - 1)]) << deck;
    }
}

// A follower that drops off the network, and is stopped at the deck meanwhile, comes back to
// the leader's clip at the leader's time, playing.
TEST_F(GroupConductorTest, AFollowerBackOnlineJoinsTheLeadersPlayWhereItIs)
{
    play_group(INTRO);
    sim(2).refuse_connections_for(400ms);
    sim(2).drop_all_connections();
    ASSERT_TRUE(qt_wait_until([&] { return !controller(2).online(); }));
    ASSERT_FALSE(sim(2).panel_stop());
    ASSERT_FALSE(sim(2).panel_goto(PROMO.id[1]));
    clear_received();

    ASSERT_TRUE(qt_wait_until([&] { return controller(2).online(); }, 10s));
    ASSERT_TRUE(qt_wait_until([&] { return sim(2).transport_state().status == "play"; }));
    EXPECT_EQ(sim(2).transport_state().clip_id, INTRO.id[1]);
    EXPECT_TRUE(sims[1]->wait_received("goto: timecode: "));
    EXPECT_NEAR(frames_into_clip(2), frames_into_clip(1), 2.0);
    EXPECT_EQ(controller(2).on_air(), std::optional<std::string>(INTRO.name));
    // The leader and the other follower were left to play on.
    for (int deck : {1, 3})
        EXPECT_EQ(count_received(deck, "goto"), 0) << deck;
}

// Deck 2's clock runs a tenth fast: it draws ahead of its leader by 2.5 frames a second.
class GroupDriftTest : public GroupConductorTest {
protected:
    void SetUp() override
    {
        time_scales[1] = 1.1;
        GroupConductorTest::SetUp();
    }
};

// The drift shows on the follower in amber, then red; Re-sync puts its play head back on
// the leader's, and the deck state carries the figure.
TEST_F(GroupDriftTest, AFollowerDrawingAheadShowsItsDriftAndReSyncPutsItBack)
{
    auto board = std::make_shared<DeckStateBoard>();
    DeckStatePublisher publisher(grid, board);
    publisher.watch();
    play_group(INTRO);
    const auto drift = [&] { return grid->conductor->drift_of(controller(2)).value_or(0); };

    ASSERT_TRUE(qt_wait_until([&] { return panel(2).drift_row->isVisible(); }, 5s));
    EXPECT_GE(drift(), 2);
    EXPECT_EQ(panel(2).drift_label->text(), QString::fromStdString(group_drift::text(drift())));
    ASSERT_TRUE(qt_wait_until([&] { return drift() > 5; }, 5s));
    QTest::qWait(GroupConductor::DRIFT_EVERY_MS * 2);
    EXPECT_TRUE(panel(2).drift_label->styleSheet().contains(colour::ERROR_TEXT));
    EXPECT_EQ(board->deck(2)->drift_frames, drift());
    // The third deck keeps time; a leader has no drift.
    EXPECT_FALSE(panel(3).drift_row->isVisible());
    EXPECT_EQ(board->deck(1)->drift_frames, std::nullopt);
    EXPECT_GE(frames_into_clip(2) - frames_into_clip(1), 5.0);

    clear_received();
    QTest::mouseClick(panel(2).resync_btn, Qt::LeftButton);
    ASSERT_TRUE(sims[1]->wait_received("goto: timecode: "));
    ASSERT_TRUE(qt_wait_until([&] { return !panel(2).drift_row->isVisible(); }));
    EXPECT_NEAR(frames_into_clip(2), frames_into_clip(1), 2.0);
    EXPECT_EQ(count_received(1, "goto"), 0);
}

// The decks' FTP servers, on their own addresses and the one port the program uses.
class GroupFilesTest : public GroupConductorTest {
protected:
    void before_grid() override
    {
        for (size_t i = 0; i < 2; ++i) {
            FtpServerOptions ftp_options;
            ftp_options.address = "127.0.0.7" + std::to_string(i + 1);
            ftp_options.port = i == 0 ? 0 : servers[0]->port();
            servers[i] = std::make_unique<FtpServer>(sims[i]->media, ftp_options);
        }
        ftp_port = servers[0]->port();
    }
    void SetUp() override
    {
        GroupConductorTest::SetUp();
        grid->_toggle_detached(3);
        MessageBox::reset_for_tests();
    }
    void TearDown() override { MessageBox::reset_for_tests(); }

    std::array<std::unique_ptr<FtpServer>, 2> servers;
};

// A file dropped on the leader goes up to the follower too, at the same time, each panel
// showing its own progress.
TEST_F(GroupFilesTest, AFileDroppedOnTheLeaderGoesUpToEveryDeck)
{
    const auto file = home.path() / "new spot.mov";
    write_file(file, std::string(2u << 20, 'v'));

    panel(1).drop_zone->on_drop({QString::fromStdString(file.string())});

    EXPECT_TRUE(panel(1).drop_zone->uploading());
    EXPECT_TRUE(panel(2).drop_zone->uploading());
    // Its own progress bar, shown in its section (folded away here).
    EXPECT_FALSE(panel(2).drop_zone->pb->isHidden());
    EXPECT_FALSE(panel(3).drop_zone->uploading());
    for (int deck = 1; deck <= 2; ++deck) {
        const auto landed = sims[static_cast<size_t>(deck - 1)]->media / "ssd1" / "new spot.mov";
        EXPECT_TRUE(qt_wait_until(
            [&] {
                return !panel(deck).drop_zone->uploading() && std::filesystem::exists(landed)
                    && std::filesystem::file_size(landed) == (2u << 20);
            },
            10s))
            << deck;
    }
    EXPECT_FALSE(std::filesystem::exists(sims[2]->media / "ssd1" / "new spot.mov"));
}

// A delete confirmed once on the leader deletes the clip of that name on the follower too. A
// second question would find no prepared answer and be answered No.
TEST_F(GroupFilesTest, ADeleteOnTheLeaderAsksOnceAndDeletesOnEveryDeck)
{
    select_on_leader(PROMO);
    MessageBox::set_next_answer(MessageBox::Yes);

    panel(1).delete_selected_clip();

    ASSERT_TRUE(MessageBox::last_shown());
    EXPECT_EQ(MessageBox::last_shown()->title, "Delete Clip");
    // The deck taken out of the group is not named: it keeps its clip.
    EXPECT_TRUE(
        MessageBox::last_shown()->text.endsWith("It is also deleted on the decks that follow this one: Deck 2."))
        << MessageBox::last_shown()->text.toStdString();
    for (int deck = 1; deck <= 2; ++deck)
        EXPECT_TRUE(qt_wait_until(
            [&] { return !std::filesystem::exists(sims[static_cast<size_t>(deck - 1)]->media / "ssd1" / PROMO.name); },
            10s))
            << deck;
    EXPECT_TRUE(std::filesystem::exists(sims[2]->media / "ssd1" / PROMO.name));
}

} // namespace
