// Configuration and error-log files in the states a disk or a stray tool can leave them:
// the program starts with usable settings and never fails because of them.
#include "core/ConfigFile.h"
#include "core/ErrorLog.h"
#include "core/LogTail.h"
#include "core/SavePlaces.h"
#include "core/platform/FileWrite.h"
#include "FifoRelease.h"
#include "LogEntries.h"
#include "ReadOnlyFolder.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A save that cannot be written: the old file stays whole (or none appears), no temporary
// file is left behind, and the reason is returned and logged once.
struct SaveFailure {
    const char* name;
    // Puts the obstacle in place under `home`; returns the file to save to.
    std::function<std::filesystem::path(const std::filesystem::path& home)> obstacle;
    std::errc reason;
    const char* reason_text;
    // A folder in the temporary file's place is not the save's to remove.
    bool obstacle_stays = false;
    friend void PrintTo(const SaveFailure& c, std::ostream* os) { *os << c.name; }
};

class ConfigSaveFailure : public ::testing::TestWithParam<SaveFailure> { };

TEST_P(ConfigSaveFailure, KeepsTheOldFileAndSaysWhy)
{
    TempHome home;
    const auto path = GetParam().obstacle(home.path());
    const bool had_file = std::filesystem::exists(path);
    const std::string before = had_file ? read_file(path) : "";
    Config changed = default_config();
    changed.num_decks = 3;
    changed.deck_ips = {"10.0.0.1", "10.0.0.2", "10.0.0.3"};

    EXPECT_EQ(save_config_to(changed, path), GetParam().reason);
    EXPECT_EQ(log_messages(home.log_text(), "save_config"),
              std::vector<std::string>{path.string() + ": " + GetParam().reason_text});
    EXPECT_EQ(std::filesystem::exists(path), had_file);
    if (had_file) {
        EXPECT_EQ(read_file(path), before);
    }
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(path.string() + ".tmp")),
              GetParam().obstacle_stays);
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles, ConfigSaveFailure,
    ::testing::Values(
        // Whatever is written through the temporary name meets a full disk, even for root.
        SaveFailure{"FullDisk",
                    [](const std::filesystem::path& home) {
                        save_config_to(default_config(), home / "cfg.json");
                        std::filesystem::create_symlink("/dev/full", home / "cfg.json.tmp");
                        return home / "cfg.json";
                    },
                    std::errc::no_space_on_device, "No space left on device"},
        // A folder where the temporary file would go fails the save even for root.
        SaveFailure{"TemporaryNameIsAFolder",
                    [](const std::filesystem::path& home) {
                        save_config_to(default_config(), home / "cfg.json");
                        std::filesystem::create_directory(home / "cfg.json.tmp");
                        return home / "cfg.json";
                    },
                    std::errc::is_a_directory, "Is a directory", true},
        SaveFailure{"MissingFolder", [](const std::filesystem::path& home) { return home / "missing" / "cfg.json"; },
                    std::errc::no_such_file_or_directory, "No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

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
    EXPECT_EQ(cfg.extra, (std::vector<ConfigExtra>{{"theme", R"("dark")"}}));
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
    EXPECT_EQ(cfg.extra, (std::vector<ConfigExtra>{{"ui", R"({"a":[[{"b":[1,[2,[3]]]}]]})"}}));
}

struct LogTarget {
    const char* name;
    std::function<std::filesystem::path(const TempHome&)> path;
    friend void PrintTo(const LogTarget& c, std::ostream* os) { *os << c.name; }
};

class UnwritableLog : public ::testing::TestWithParam<LogTarget> { };

// How long the dropped writes take is bench/log_fault_bench's.
std::vector<std::filesystem::path> everything_under(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

TEST_P(UnwritableLog, EntriesAreDroppedWithoutFailingOrMakingAnything)
{
    TempHome home;
    set_log_file_path(GetParam().path(home));
    const auto before = everything_under(home.path());
    for (int i = 0; i < 100; ++i) {
        EXPECT_NO_THROW(log_error("ctx", std::string(10000, 'x')));
        EXPECT_NO_THROW(log_error("ctx", std::runtime_error("lost")));
    }
    EXPECT_EQ(everything_under(home.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    LogTargets, UnwritableLog,
    ::testing::Values(
        // Every write fails: the disk is full.
        LogTarget{"FullDisk", [](const TempHome&) { return std::filesystem::path("/dev/full"); }},
        LogTarget{"PathIsADirectory",
                  [](const TempHome& home) {
                      std::filesystem::create_directory(home.path() / "log");
                      return home.path() / "log";
                  }},
        // The log's folder is not there and is not made.
        LogTarget{"MissingFolder", [](const TempHome& home) { return home.path() / "no" / "such" / "dir" / "log"; }},
        // Not writable even for root.
        LogTarget{"ReadOnlyFileSystem",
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

// Logs on a thread of its own; true when the call returned within a few seconds. One that
// hung is let go by opening the pipe for reading, so the test fails instead of hanging.
bool logging_returns(const std::filesystem::path& fifo)
{
    auto logged = std::async(std::launch::async, [] { log_error("ctx", "into the pipe"); });
    if (logged.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
        return true;
    const int release = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    logged.wait();
    ::close(release);
    return false;
}

TEST(LogFault, AFifoInTheLogsPlaceNeitherHoldsALoggerNorTakesItsEntries)
{
    TempHome home;
    ASSERT_EQ(::mkfifo(home.log_path().c_str(), 0600), 0);
    EXPECT_TRUE(logging_returns(home.log_path())) << "nobody reads the pipe";
    // With a reader the open would succeed: the entry must still not go down the pipe.
    const int reader = ::open(home.log_path().c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(logging_returns(home.log_path())) << "something reads the pipe";
    char buf[64];
    EXPECT_LE(::read(reader, buf, sizeof buf), 0);
    ::close(reader);
}

// Runs call on a thread of its own; none when it did not return within a few seconds. A call
// stuck opening a FIFO is let go, so the test fails instead of hanging.
template <typename Call>
auto returns_soon(const std::filesystem::path& fifo, Call call) -> std::optional<decltype(call())>
{
    auto done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
        return done.get();
    release_fifo_openers(fifo);
    done.wait();
    return std::nullopt;
}

struct InTheWay {
    const char* name;
    // Puts something that is not a regular file in the log's place.
    std::function<void(const std::filesystem::path& log)> place;
    std::filesystem::file_type kind;
    friend void PrintTo(const InTheWay& c, std::ostream* os) { *os << c.name; }
};

class LogInTheWay : public ::testing::TestWithParam<InTheWay> { };

TEST_P(LogInTheWay, IsNeitherReadNorEmptiedNorWaitedOn)
{
    TempHome home;
    const auto path = home.log_path();
    GetParam().place(path);
    write_file(home.previous_log_path(), "\n[2026-12-01 10:00:00] older\nException: rotated away\n");

    const auto tail = returns_soon(path, [&path] { return read_log_tail(path); });
    ASSERT_TRUE(tail) << "the read waited on it";
    EXPECT_FALSE(tail->text);
    EXPECT_EQ(tail->error, make_error_code(FileKindError::not_regular));
    EXPECT_TRUE(tail->previous);

    const auto cleared = returns_soon(path, [&path] { return clear_log_files(path); });
    ASSERT_TRUE(cleared) << "the clear waited on it";
    EXPECT_FALSE(*cleared);
    // Not emptied, so the previous log is not the clear's to remove either.
    EXPECT_TRUE(std::filesystem::exists(home.previous_log_path()));
    EXPECT_EQ(std::filesystem::status(path).type(), GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Things, LogInTheWay,
    ::testing::Values(
        InTheWay{"Fifo", [](const std::filesystem::path& log) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); },
                 std::filesystem::file_type::fifo},
        // Endless to a reader, and writable even to an ordinary user.
        InTheWay{"LinkToADevice",
                 [](const std::filesystem::path& log) { std::filesystem::create_symlink("/dev/zero", log); },
                 std::filesystem::file_type::character},
        InTheWay{"Folder", [](const std::filesystem::path& log) { std::filesystem::create_directory(log); },
                 std::filesystem::file_type::directory}),
    [](const auto& info) { return std::string(info.param.name); });

struct AppendCase {
    const char* name;
    // Puts what the case needs under home; returns the file to check.
    std::function<std::filesystem::path(const std::filesystem::path& home)> place;
    std::error_code want;
    bool read_only_home = false;
    friend void PrintTo(const AppendCase& c, std::ostream* os) { *os << c.name; }
};

class Appendable : public ::testing::TestWithParam<AppendCase> { };

TEST_P(Appendable, SaysWhetherTheLogCouldBeWrittenAndLeavesNothing)
{
    TempHome home;
    const auto path = GetParam().place(home.path());
    const auto before = everything_under(home.path());
    std::optional<ReadOnlyFolder> read_only;
    if (GetParam().read_only_home)
        read_only.emplace(home.path());
    EXPECT_EQ(check_appendable(path), GetParam().want);
    EXPECT_EQ(everything_under(home.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Places, Appendable,
    ::testing::Values(
        AppendCase{"ExistingFile",
                   [](const std::filesystem::path& home) {
                       write_file(home / "log", "x");
                       return home / "log";
                   },
                   {}},
        AppendCase{"MissingFileInAWritableFolder", [](const std::filesystem::path& home) { return home / "log"; }, {}},
        AppendCase{"MissingFolder", [](const std::filesystem::path& home) { return home / "no" / "log"; },
                   std::make_error_code(std::errc::no_such_file_or_directory)},
        AppendCase{"Fifo",
                   [](const std::filesystem::path& home) {
                       ::mkfifo((home / "log").c_str(), 0600);
                       return home / "log";
                   },
                   make_error_code(FileKindError::not_regular)},
        AppendCase{"Device", [](const std::filesystem::path&) { return std::filesystem::path("/dev/null"); },
                   make_error_code(FileKindError::not_regular)},
        AppendCase{"Folder",
                   [](const std::filesystem::path& home) {
                       std::filesystem::create_directory(home / "log");
                       return home / "log";
                   },
                   std::make_error_code(std::errc::is_a_directory)},
        AppendCase{"MissingFileInAReadOnlyFolder", [](const std::filesystem::path& home) { return home / "log"; },
                   std::make_error_code(std::errc::permission_denied), true},
        AppendCase{"ReadOnlyFile",
                   [](const std::filesystem::path& home) {
                       write_file(home / "log", "x");
                       std::filesystem::permissions(home / "log", std::filesystem::perms::owner_read);
                       return home / "log";
                   },
                   std::make_error_code(std::errc::permission_denied), true}),
    [](const auto& info) { return std::string(info.param.name); });

struct NoticeCase {
    const char* name;
    // Puts the obstacle in place under home.
    std::function<void(const std::filesystem::path& home)> obstacle;
    // The notice, with {home} standing for the folder.
    std::string want;
    bool read_only_home = false;
    friend void PrintTo(const NoticeCase& c, std::ostream* os) { *os << c.name; }
};

class UnsavedNotice : public ::testing::TestWithParam<NoticeCase> { };

TEST_P(UnsavedNotice, NamesWhatCannotBeSavedAndWhyAndLeavesNothing)
{
    TempHome home;
    // A folder of its own, so that the test's log and a vanished home stay out of it.
    const auto dir = home.path() / "home";
    std::filesystem::create_directory(dir);
    // Reachable by the ordinary user a read-only case takes the identity of.
    std::filesystem::permissions(home.path(), std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
    const SavePlaces places{dir / "cfg.json", dir / "state.json", dir / "errors.log"};
    GetParam().obstacle(dir);
    const auto before = everything_under(home.path());
    std::string want = GetParam().want;
    for (auto at = want.find("{home}"); at != std::string::npos; at = want.find("{home}"))
        want.replace(at, 6, dir.string());
    std::optional<ReadOnlyFolder> read_only;
    if (GetParam().read_only_home)
        read_only.emplace(dir);
    EXPECT_EQ(unsaved_notice(places), want);
    read_only.reset();
    EXPECT_EQ(everything_under(home.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Homes, UnsavedNotice,
    ::testing::Values(
        NoticeCase{"Writable", [](const std::filesystem::path&) {}, ""},
        NoticeCase{"ReadOnly", [](const std::filesystem::path&) {},
                   "Settings, prepared work and the log cannot be saved: {home}: Permission denied.", true},
        // The log is there and still takes entries: only the whole-file saves fail.
        NoticeCase{"ReadOnlyWithAWritableLog",
                   [](const std::filesystem::path& home) {
                       write_file(home / "errors.log", "");
                       std::filesystem::permissions(home / "errors.log", std::filesystem::perms::all);
                   },
                   "Settings and prepared work cannot be saved: {home}: Permission denied.", true},
        NoticeCase{"LogIsAFifo",
                   [](const std::filesystem::path& home) { ::mkfifo((home / "errors.log").c_str(), 0600); },
                   "The log cannot be saved: {home}/errors.log: Not a regular file."},
        NoticeCase{"HomeIsGone", [](const std::filesystem::path& home) { std::filesystem::remove_all(home); },
                   "Settings, prepared work and the log cannot be saved: {home}: No such file or directory."}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
