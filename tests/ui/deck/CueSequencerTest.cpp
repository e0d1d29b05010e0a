/*
 * Checks how a cue leads to a play, without a deck or real waiting. The sequencer is given lookup
 * and timer functions that only store their callbacks, and a test calls these when the answer
 * should come or the time should pass. The first tests cover answers and starts that something
 * newer has overtaken. The later ones cover the proof that the deck stands on a clip's first
 * frame: expect_cued says what to look for, check_cued compares it with the deck's report, and
 * take_proven uses it up.
 */
#include "ui/deck/CueSequencer.h"

#include "ui/deck/DeckTimeline.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using List = CueSequencer::List;

// Lookups and timers that wait until the test lets them go.
struct Steps {
    std::vector<std::function<void(List)>> lookups;
    std::vector<std::pair<int, std::function<void()>>> timers;

    // Both functions keep a pointer to this object, so it must outlive the sequencer and stay
    // where it is; the tests declare it first.
    CueSequencer sequencer()
    {
        return CueSequencer([this](std::function<void(List)> answered) { lookups.push_back(std::move(answered)); },
                            [this](int ms, std::function<void()> fn) { timers.emplace_back(ms, std::move(fn)); });
    }
};

const std::vector<ClipEntry> LIST{{1, "Intro.mov", "00:00:10:00", "00:00:00:00"},
                                  {2, "Promo.mov", "00:00:30:00", "00:00:10:00"}};

TEST(CueSequencer, OnlyTheNewestLookupIsAnswered)
{
    Steps steps;
    auto cues = steps.sequencer();
    std::vector<std::string> answers;
    cues.look_up([&](List) { answers.push_back("first"); });
    cues.look_up([&](List) { answers.push_back("second"); });
    cues.look_up([&](List) { answers.push_back("overtaken by a press"); });
    cues.overtake();
    // The three answers arrive late, and the press has overtaken even the newest of them.
    for (auto& answer : steps.lookups)
        answer(LIST);
    EXPECT_EQ(answers, std::vector<std::string>{});

    cues.look_up([&](List list) { answers.push_back(list ? "listed" : "no answer"); });
    // A lookup made after the press counts again. The missing list is passed on as it is, so the
    // callback has to handle a deck that gave no answer.
    steps.lookups.back()(std::nullopt);
    EXPECT_EQ(answers, std::vector<std::string>{"no answer"});
}

struct SettleCase {
    const char* name;
    std::function<void(CueSequencer&)> meanwhile;
    bool starts;
};

class CueSettleTest : public ::testing::TestWithParam<SettleCase> { };

TEST_P(CueSettleTest, StartsOnceTheCueSettled)
{
    Steps steps;
    auto cues = steps.sequencer();
    bool started = false;
    cues.begin();
    cues.after_cue(150, [&] { started = true; });
    ASSERT_EQ(steps.timers.size(), 1U);
    EXPECT_EQ(steps.timers[0].first, 150);
    EXPECT_TRUE(cues.pending());
    GetParam().meanwhile(cues);
    // The stored timer cannot be taken back: it fires in each case, and whether the start is still
    // wanted is decided only then.
    steps.timers[0].second();
    EXPECT_EQ(started, GetParam().starts);
    EXPECT_FALSE(cues.pending()) << "a start went out or was dropped";
}

INSTANTIATE_TEST_SUITE_P(
    Settles, CueSettleTest,
    ::testing::Values(SettleCase{"nothing_pressed", [](CueSequencer&) {}, true},
                      SettleCase{"stop_pressed", [](CueSequencer& c) { c.cancel(); }, false},
                      // Another clip cued meanwhile: its lookup moves the ticket on.
                      SettleCase{"another_cue", [](CueSequencer& c) { c.look_up([](List) {}); c.end(); }, false},
                      SettleCase{"start_ended_elsewhere", [](CueSequencer& c) { c.end(); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The deck's transport after a cue: its clip, whether it moves, where it stands.
struct ProofCase {
    const char* name;
    std::string cued_start; // as the deck listed it; empty on older decks
    const char* clip_id;
    const char* status;
    const char* timecode;
    bool proven;
};

class CueProofTest : public ::testing::TestWithParam<ProofCase> { };

TEST_P(CueProofTest, APlaySkipsTheCueOnlyWhenTheDeckProvedIt)
{
    const ProofCase& c = GetParam();
    Steps steps;
    auto cues = steps.sequencer();
    cues.expect_cued("Promo.mov", 2, c.cued_start);
    DeckTimeline timeline;
    timeline.report(transport_info_of({{"clip id", c.clip_id}, {"status", c.status}}), DeckTimeline::Clock::now());
    // The std::string makes this compare the text; two char pointers would compare addresses.
    cues.check_cued(timeline, c.timecode, c.status == std::string("play"));
    EXPECT_EQ(cues.cued_at_start("Promo.mov"), c.proven);
    EXPECT_FALSE(cues.cued_at_start("Intro.mov"));
    const auto taken = cues.take_proven("Promo.mov", LIST);
    ASSERT_EQ(taken.has_value(), c.proven);
    if (taken) {
        EXPECT_EQ(taken->id, 2);
    }
    EXPECT_FALSE(cues.take_proven("Promo.mov", LIST)) << "the proof is used once";
}

// Clip, standstill and frame must all agree: 00:00:10:01 is one frame off and proves nothing. With
// no listed start there is nothing to compare the timecode with, so the proof fails even at the
// right place.
INSTANTIATE_TEST_SUITE_P(Proofs, CueProofTest,
                         ::testing::Values(ProofCase{"at_the_first_frame", "00:00:10:00", "2", "stopped",
                                                     "00:00:10:00", true},
                                           ProofCase{"a_frame_past_it", "00:00:10:00", "2", "stopped",
                                                     "00:00:10:01", false},
                                           ProofCase{"another_clip", "00:00:10:00", "1", "stopped", "00:00:10:00",
                                                     false},
                                           ProofCase{"still_moving", "00:00:10:00", "2", "play", "00:00:10:00",
                                                     false},
                                           ProofCase{"older_deck_lists_no_start", "", "2", "stopped", "00:00:10:00",
                                                     false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CueSequencer, AMoveAfterTheProofDropsIt)
{
    Steps steps;
    auto cues = steps.sequencer();
    cues.expect_cued("Promo.mov", 2, "00:00:10:00");
    DeckTimeline timeline;
    timeline.report(transport_info_of({{"clip id", "2"}, {"status", "stopped"}}), DeckTimeline::Clock::now());
    cues.check_cued(timeline, "00:00:10:00", false);
    // Without a proof to begin with, the checks below would pass for the wrong reason.
    ASSERT_TRUE(cues.cued_at_start("Promo.mov"));
    // Its front panel moved it on.
    cues.check_cued(timeline, "00:00:12:00", false);
    EXPECT_FALSE(cues.cued_at_start("Promo.mov"));
    cues.check_cued(timeline, "00:00:10:00", false);
    EXPECT_FALSE(cues.cued_at_start("Promo.mov")) << "dropped, not waiting to be proven again";
}

} // namespace
