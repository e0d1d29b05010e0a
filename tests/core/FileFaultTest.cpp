// Configuration and error-log files in the states a disk or a stray tool can leave them:
// the program starts with usable settings and never fails because of them.
#include "core/ConfigFile.h"
#include "core/ErrorLog.h"
#include "LogEntries.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>

namespace {

TEST(ConfigFault, SaveOntoAFullDiskKeepsTheOldFileAndLeavesNoTemporary)
{
    TempHome home;
    const auto path = home.path() / "cfg.json";
    save_config_to(default_config(), path);
    // Whatever is written through the temporary name meets a full disk, even for root.
    std::filesystem::create_symlink("/dev/full", home.path() / "cfg.json.tmp");
    Config changed = default_config();
    changed.num_decks = 3;
    changed.deck_ips = {"10.0.0.1", "10.0.0.2", "10.0.0.3"};
    save_config_to(changed, path);
    EXPECT_EQ(read_file(path), serialize_config(default_config()));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(home.path() / "cfg.json.tmp")));
}

TEST(ConfigFault, AFailedSaveGivesItsReasonAndLogsIt)
{
    TempHome home;
    const auto path = home.path() / "cfg.json";
    std::filesystem::create_symlink("/dev/full", home.path() / "cfg.json.tmp");
    EXPECT_EQ(save_config_to(default_config(), path), std::errc::no_space_on_device);
    EXPECT_EQ(log_messages(home.log_text(), "save_config"),
              std::vector<std::string>{path.string() + ": No space left on device"});
    EXPECT_FALSE(std::filesystem::exists(path));

    std::filesystem::remove(home.path() / "cfg.json.tmp");
    EXPECT_FALSE(save_config_to(default_config(), path));
    EXPECT_EQ(log_messages(home.log_text(), "save_config").size(), 1u);
}

struct NestingCase {
    const char* name;
    const char* open;
    const char* innermost;
    const char* close;
    friend void PrintTo(const NestingCase& c, std::ostream* os) { *os << c.name; }
};

class NestedConfig : public ::testing::TestWithParam<NestingCase> { };

// A member nested far deeper than any setting is dropped, and the rest of the file read,
// instead of overflowing the stack at every start.
TEST_P(NestedConfig, FarTooDeepMemberIsDroppedAndTheRestKept)
{
    constexpr int DEPTH = 100000;
    std::string nested;
    for (int i = 0; i < DEPTH; ++i)
        nested += GetParam().open;
    nested += GetParam().innermost;
    for (int i = 0; i < DEPTH; ++i)
        nested += GetParam().close;
    TempHome home;
    const auto path = home.path() / "cfg.json";
    write_file(path,
               "{\"num_decks\": 3, \"deck_ips\": [\"10.0.0.1\"], \"layout\": " + nested + ", \"theme\": \"dark\"}");
    const Config cfg = load_config_from(path);
    EXPECT_EQ(cfg.num_decks, 3);
    EXPECT_EQ(cfg.deck_ips, (std::vector<std::string>{"10.0.0.1", "192.168.1.6", "192.168.1.7"}));
    EXPECT_EQ(cfg.extra.dump(), R"({"theme":"dark"})");
    save_config_to(cfg, path);
    EXPECT_EQ(load_config_from(path), cfg);
}

INSTANTIATE_TEST_SUITE_P(NestingShapes, NestedConfig,
                         ::testing::Values(NestingCase{"Arrays", "[", "", "]"},
                                           NestingCase{"Objects", "{\"a\": ", "1", "}"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigFault, ModeratelyNestedMembersAreKept)
{
    const Config cfg
        = parse_config(R"({"num_decks": 1, "deck_ips": ["10.0.0.1"], "ui": {"a": [[{"b": [1, [2, [3]]]}]]}})");
    EXPECT_EQ(cfg.num_decks, 1);
    EXPECT_EQ(cfg.extra.dump(), R"({"ui":{"a":[[{"b":[1,[2,[3]]]}]]}})");
}

struct LogTarget {
    const char* name;
    std::function<std::filesystem::path(const TempHome&)> path;
    friend void PrintTo(const LogTarget& c, std::ostream* os) { *os << c.name; }
};

class UnwritableLog : public ::testing::TestWithParam<LogTarget> { };

TEST_P(UnwritableLog, EntriesAreDroppedWithoutFailingOrWaiting)
{
    TempHome home;
    set_log_file_path(GetParam().path(home));
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) {
        EXPECT_NO_THROW(log_error("ctx", std::string(10000, 'x')));
        EXPECT_NO_THROW(log_error("ctx", std::runtime_error("lost")));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

INSTANTIATE_TEST_SUITE_P(LogTargets, UnwritableLog,
                         ::testing::Values(
                             // Every write fails: the disk is full.
                             LogTarget{"FullDisk", [](const TempHome&) { return std::filesystem::path("/dev/full"); }},
                             LogTarget{"PathIsADirectory",
                                       [](const TempHome& home) {
                                           std::filesystem::create_directory(home.path() / "log");
                                           return home.path() / "log";
                                       }},
                             // Not writable even for root.
                             LogTarget{
                                 "ReadOnlyFileSystem",
                                 [](const TempHome&) { return std::filesystem::path("/proc/self/spoolwise.log"); }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LogFault, APreviousLogThatCannotBeReplacedKeepsEveryEntryInTheLog)
{
    TempHome home;
    set_log_size_limit(200);
    // A folder with an entry in it: the rename over it fails, even for root.
    std::filesystem::create_directories(home.previous_log_path() / "stuck");
    for (int i = 0; i < 10; ++i)
        log_error("ctx " + std::to_string(i), std::string(100, 'z'));
    const std::string text = home.log_text();
    for (int i = 0; i < 10; ++i)
        EXPECT_NE(text.find("] ctx " + std::to_string(i) + "\n"), std::string::npos) << i;
    EXPECT_TRUE(std::filesystem::is_directory(home.previous_log_path() / "stuck"));
}

} // namespace
