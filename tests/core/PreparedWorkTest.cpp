// The file that keeps each deck's prepared work across a restart.
#include "LogEntries.h"
#include "TempHome.h"
#include "core/PreparedWork.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

PreparedWork sample()
{
    PreparedWork work;
    work["Deck 1"] = DeckWork{
        {{"Intro Loop.mov", "1"}, {"Café \"Live\".mov", "2"}}, "00:00:01:00", "00:00:05:00", "loop_all", 200};
    work["Deck 2"] = DeckWork{};
    // Marks kept by their clip, beside the timeline timecodes older files hold alone.
    work["Deck 3"]
        = DeckWork{{},       "01:00:10:00", "01:00:20:00",
                   "single", 100,           MarkedRange{"Café \"Live\".mov", "00:00:10:00", "00:00:20:00", true}};
    return work;
}

TEST(PreparedWorkTest, SavedWorkReadsBackTheSame)
{
    TempHome home;
    const fs::path path = home.path() / "state.json";
    EXPECT_EQ(save_prepared_work(path, sample()), "");
    const PreparedWorkLoad load = load_prepared_work(path);
    EXPECT_EQ(load.work, sample());
    EXPECT_EQ(load.problem, "");
}

TEST(PreparedWorkTest, MissingFileRestoresNothingQuietly)
{
    TempHome home;
    const PreparedWorkLoad load = load_prepared_work(home.path() / "none.json");
    EXPECT_TRUE(load.work.empty());
    EXPECT_EQ(load.problem, "");
    EXPECT_FALSE(has_log_context(home.log_text(), "load_state"));
}

// A file that cannot be read is set aside, never overwritten by the next save, and the
// start goes on with nothing restored.
TEST(PreparedWorkTest, BrokenFileIsKeptAsideAndLogged)
{
    TempHome home;
    for (const char* text : {"{not json", "[]", R"({"decks": {"Deck 1": {"queue": 3}}})"}) {
        const fs::path path = home.path() / "state.json";
        write_file(path, text);
        const PreparedWorkLoad load = load_prepared_work(path);
        EXPECT_TRUE(load.work.empty()) << text;
        EXPECT_EQ(load.problem, "not a state file") << text;
        EXPECT_FALSE(fs::exists(path)) << text;
        EXPECT_EQ(read_file(load.kept_as), text);
        fs::remove(load.kept_as);
    }
    EXPECT_EQ(log_messages(home.log_text(), "load_state").size(), 3u);
}

TEST(PreparedWorkTest, UnknownPlayModeReadsAsSingle)
{
    auto work = parse_prepared_work(R"({"decks": {"Deck 1": {"queue": [], "play_mode": "sideways"}}})");
    ASSERT_TRUE(work);
    EXPECT_EQ(work->at("Deck 1").play_mode, "single");
    EXPECT_EQ(work->at("Deck 1").speed, 100);
}

} // namespace
