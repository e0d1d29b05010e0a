// Uploads against a real FTP server (pyftpdlib) serving a temporary folder.
#include "device/FTPUploader.h"
#include "FtpServer.h"
#include "LogEntries.h"
#include "Uploads.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace fs = std::filesystem;
using Commands = std::vector<std::string>;

namespace {

// Shared ground for uploads to the real server: root is the folder it serves, local holds the
// files to send. The server is not started in SetUp, because tests differ in when the slot folders
// appear, whether writing is allowed and whether a server runs at all.
class UploadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(root);
        fs::create_directories(local);
    }

    void start_server(bool writable = true)
    {
        server = std::make_unique<FtpServer>(root, FtpServerOptions{.writable = writable});
    }

    fs::path make_local(const std::string& name, const std::string& content)
    {
        write_file(local / name, content);
        return local / name;
    }

    // A connection made by an earlier step would be counted before this upload's own.
    void expect_only_session_is_the_next_upload()
    {
        // The server must be running already. The probe needs a slot folder and must succeed, so
        // that a count of 1 can only be its own session; an earlier connection would make it 2.
        fs::create_directories(root / "ssd1");
        auto outcome = run_upload(make_local("probe.mov", "probe"), "1", server->port());
        // An ASSERT leaves this helper only; the calling test carries on after it.
        ASSERT_EQ(outcome.done, 1);
        EXPECT_EQ(server->sessions(), 1);
    }

    // The order of these members matters: root and local are initialised from home, and the
    // server, declared last, is destroyed before the home that contains its folder.
    TempHome home;
    fs::path root = home.path() / "ftp-root";
    fs::path local = home.path() / "local";
    std::unique_ptr<FtpServer> server;
};

// The expected progress is the full list of reported values in order, so a missing, repeated or
// additional report fails the case.
struct ProgressCase {
    std::string name;
    size_t size;
    std::vector<int> progress;
    friend void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }
};

class UploadProgressTest : public UploadTest, public ::testing::WithParamInterface<ProgressCase> { };

TEST_P(UploadProgressTest, ReportsTruncatedPercentAfterEachBlockThenDone)
{
    start_server();
    // The folder is made while the server is already running, which works because the server looks
    // at the disk when the command arrives.
    fs::create_directories(root / "ssd1");
    const std::string content = sample_bytes(GetParam().size);
    auto outcome = run_upload(make_local("clip.mov", content), "1", server->port());

    EXPECT_EQ(outcome.progress, GetParam().progress);
    EXPECT_EQ(outcome.done, 1);
    EXPECT_EQ(outcome.errors, Commands{});
    // Stops here if the file is absent, so that read_file is not asked for a missing path.
    ASSERT_TRUE(fs::exists(root / "ssd1" / "clip.mov"));
    EXPECT_EQ(read_file(root / "ssd1" / "clip.mov"), content);
}

// Percentages are taken after each 8192-byte block and cut to whole numbers. For 24576 bytes, 8192
// gives 33.3 and 16384 gives 66.7, reported as 33 and 66. For 8193 bytes the first block gives
// 99.98, reported as 99, and the single byte left brings 100. An empty file has no block, so there
// is no progress, yet done is still reported.
INSTANTIATE_TEST_SUITE_P(Sizes, UploadProgressTest,
                         ::testing::Values(ProgressCase{"TwoAndAHalfBlocks", 20480, {40, 80, 100}},
                                           ProgressCase{"ThreeBlocksTruncatedNotRounded", 3 * 8192, {33, 66, 100}},
                                           ProgressCase{"OneByteOverABlock", 8193, {99, 100}},
                                           ProgressCase{"ExactlyOneBlock", 8192, {100}},
                                           ProgressCase{"EmptyFileStoredWithoutProgress", 0, {}}),
                         [](const auto& info) { return info.param.name; });

// One layout of folders on the server, with the search it should cause and the folder where the
// file should end up.
struct FolderCase {
    std::string name;
    std::vector<std::string> folders; // present on the server
    std::string slot;
    // The word "root" stands for the served folder itself; other values are folder names below it.
    std::string reached; // as the "FTP" entry names it
    Commands cwds; // the CWD commands between login and TYPE I
    friend void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }
};

class UploadFolderTest : public UploadTest, public ::testing::WithParamInterface<FolderCase> { };

// Compares the complete command list, so one needless CWD fails the test even if the file lands in
// the right place.
TEST_P(UploadFolderTest, FindsSlotFolderWithExactCommandSequence)
{
    const auto& param = GetParam();
    for (const auto& folder : param.folders)
        fs::create_directories(root / folder);
    start_server();
    const std::string content = sample_bytes(10000);
    auto outcome = run_upload(make_local("clip.mov", content), param.slot, server->port());

    ASSERT_EQ(outcome.done, 1) << ::testing::PrintToString(outcome.errors);
    // The password appears masked in the server's list of commands, hence the asterisks.
    Commands expected{"USER anonymous", "PASS ******"};
    expected.insert(expected.end(), param.cwds.begin(), param.cwds.end());
    for (const char* tail : {"TYPE I", "EPSV", "STOR clip.mov", "SIZE clip.mov", "QUIT"})
        expected.push_back(tail);
    EXPECT_EQ(server->commands(), expected);

    // "root" must not be appended as a folder name: the file is then directly in the served
    // folder.
    const fs::path folder = param.reached == "root" ? root : root / param.reached;
    ASSERT_TRUE(fs::exists(folder / "clip.mov"));
    EXPECT_EQ(read_file(folder / "clip.mov"), content);
    EXPECT_TRUE(has_log_entry(home.log_text(), "FTP", "navigated to: " + param.reached)) << home.log_text();
}

// For slot 1 the names are tried as ssd1, SSD1, "SSD 1" and 1, going back to / before each new
// try. After the last failure no CWD / follows, as the session is still at the root. NumberOnly
// and NoSlotFolderStaysAtRoot therefore send the same commands and differ only in the folder
// reached. The cases need a case-sensitive file system: otherwise "CWD ssd1" would already find
// SSD1.
INSTANTIATE_TEST_SUITE_P(
    Folders, UploadFolderTest,
    ::testing::Values(
        FolderCase{"LowerCaseWinsFirst", {"ssd1", "SSD1", "1"}, "1", "ssd1", {"CWD ssd1"}},
        FolderCase{"UpperCaseFromRoot", {"SSD1"}, "1", "SSD1", {"CWD ssd1", "CWD /", "CWD SSD1"}},
        FolderCase{
            "UpperCaseWithSpace", {"SSD 1"}, "1", "SSD 1", {"CWD ssd1", "CWD /", "CWD SSD1", "CWD /", "CWD SSD 1"}},
        FolderCase{
            "NumberOnly", {"1"}, "1", "1", {"CWD ssd1", "CWD /", "CWD SSD1", "CWD /", "CWD SSD 1", "CWD /", "CWD 1"}},
        FolderCase{"NoSlotFolderStaysAtRoot",
                   {"ssd2"},
                   "1",
                   "root",
                   {"CWD ssd1", "CWD /", "CWD SSD1", "CWD /", "CWD SSD 1", "CWD /", "CWD 1"}},
        FolderCase{"SecondSlot", {"ssd1", "ssd2"}, "2", "ssd2", {"CWD ssd2"}}),
    [](const auto& info) { return info.param.name; });

struct NameCase {
    std::string name;
    std::string file_name;
    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
};

class UploadNameTest : public UploadTest, public ::testing::WithParamInterface<NameCase> { };

TEST_P(UploadNameTest, StoresUnderTheFileNameAsIs)
{
    start_server();
    fs::create_directories(root / "ssd1");
    // The folder name has a space of its own, and the STOR check below shows that no part of the
    // local path is sent.
    fs::create_directories(local / "sub folder");
    const std::string content = sample_bytes(3000);
    write_file(local / "sub folder" / GetParam().file_name, content);
    auto outcome = run_upload(local / "sub folder" / GetParam().file_name, "1", server->port());

    ASSERT_EQ(outcome.done, 1) << ::testing::PrintToString(outcome.errors);
    const auto commands = server->commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "STOR " + GetParam().file_name), commands.end());
    EXPECT_EQ(read_file(root / "ssd1" / GetParam().file_name), content);
}

// The Utf8 literal is split after \x9C because a hex escape takes in all hex digits that follow,
// and the "be" of the next word would be read as part of it.
INSTANTIATE_TEST_SUITE_P(Names, UploadNameTest,
                         ::testing::Values(NameCase{"Spaces", "my clip 01.mov"},
                                           NameCase{"Utf8",
                                                    "\xC3\x9C"
                                                    "berblendung \xE2\x80\x93 take 2.mov"},
                                           NameCase{"DotsAndDashes", "show-2024.12.31.final.mov"}),
                         [](const auto& info) { return info.param.name; });

struct ControlNameCase {
    std::string name;
    std::string file_name;
    friend void PrintTo(const ControlNameCase& c, std::ostream* os) { *os << c.name; }
};

class UploadControlNameTest : public UploadTest, public ::testing::WithParamInterface<ControlNameCase> { };

// These names can only be created on a file system that allows control characters, as POSIX ones
// do.
TEST_P(UploadControlNameTest, RefusedBeforeAnyConnection)
{
    start_server();
    // The file exists, so only its name can be the reason for the refusal.
    auto outcome = run_upload(make_local(GetParam().file_name, "data"), "1", server->port());

    const std::string text = "File name contains control characters: refusing to upload";
    EXPECT_EQ(outcome.errors, Commands{text});
    EXPECT_EQ(outcome.done, 0);
    EXPECT_TRUE(outcome.progress.empty());
    EXPECT_TRUE(has_log_entry(home.log_text(), "FTP upload", text)) << home.log_text();
    // The error text alone does not show when the refusal came; the session count shows that
    // nothing was connected for it.
    expect_only_session_is_the_next_upload();
}

// FTP commands end at CR LF, so the first name, sent as it is, would turn one STOR into a STOR and
// a DELE. Delete is 0x7f, outside the range below 0x20 that holds the other characters, and so
// needs its own case.
INSTANTIATE_TEST_SUITE_P(Names, UploadControlNameTest,
                         ::testing::Values(ControlNameCase{"InjectedCommand", "clip.mov\r\nDELE keep.mov"},
                                           ControlNameCase{"CarriageReturn", "clip\r.mov"},
                                           ControlNameCase{"LineFeed", "clip\n.mov"},
                                           ControlNameCase{"Tab", "clip\t.mov"},
                                           ControlNameCase{"Escape", "clip\x1b.mov"},
                                           ControlNameCase{"Delete", "clip\x7f.mov"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(UploadTest, ServerRefusingTheStoreReportsItsReplyLine)
{
    // The folder exists and can be entered, so the refusal comes at STOR and not during the folder
    // search.
    start_server(/*writable=*/false);
    fs::create_directories(root / "ssd1");
    auto outcome = run_upload(make_local("clip.mov", sample_bytes(20000)), "1", server->port());

    EXPECT_EQ(outcome.errors, Commands{"550 Not enough privileges."});
    EXPECT_EQ(outcome.done, 0);
    // The refusal arrives before a block is sent, so there must be no progress value.
    EXPECT_TRUE(outcome.progress.empty());
    EXPECT_TRUE(has_log_entry(home.log_text(), "FTP upload", "550 Not enough privileges.")) << home.log_text();
    EXPECT_FALSE(fs::exists(root / "ssd1" / "clip.mov"));
}

TEST_F(UploadTest, RefusedConnectionReportsError)
{
    // No server is started in this test, and the port is one on which nothing should be listening.
    auto outcome = run_upload(make_local("clip.mov", "data"), "1", unused_port());

    ASSERT_EQ(outcome.errors.size(), 1u);
    // Only the system's wording for the refusal is looked for, which leaves the rest of the
    // message free.
    EXPECT_NE(outcome.errors[0].find("Connection refused"), std::string::npos) << outcome.errors[0];
    EXPECT_EQ(outcome.done, 0);
    EXPECT_TRUE(has_log_entry(home.log_text(), "FTP upload", outcome.errors[0])) << home.log_text();
}

TEST_F(UploadTest, UnreadableFileReportsErrorWithoutConnecting)
{
    start_server();
    // Only the path is formed; the file is never written.
    const fs::path missing = local / "missing.mov";
    auto outcome = run_upload(missing, "1", server->port());

    ASSERT_EQ(outcome.errors.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test. The reason
    // after the colon is left open.
    EXPECT_EQ(outcome.errors[0].rfind("Cannot read " + missing.string() + ": ", 0), 0u) << outcome.errors[0];
    EXPECT_EQ(outcome.done, 0);
    EXPECT_TRUE(has_log_entry(home.log_text(), "FTP upload", outcome.errors[0])) << home.log_text();
    expect_only_session_is_the_next_upload();
}

// A transfer cut mid-file (here the program closing) leaves no truncated clip behind that
// the deck would list as a normal one.
TEST_F(UploadTest, TransferCutMidFileLeavesNoPartialFile)
{
    fs::create_directories(root / "ssd1");
    start_server();
    // 4 MiB is 512 blocks of 8192 bytes, so 25 percent is reached after block 128, with most of
    // the file still to send.
    const auto file = make_local("long clip.mov", sample_bytes(4 << 20));
    // Declared before it is assigned because the progress callback needs it to call cancel(). The
    // callback captures the variable by reference, so the uploader does not hold a shared_ptr to
    // itself.
    std::shared_ptr<FTPUploader> uploader;
    std::vector<std::string> errors;
    uploader = std::make_shared<FTPUploader>(
        "127.0.0.1", file.string(), "1",
        [&](int percent) {
            if (percent >= 25)
                uploader->cancel();
        },
        [] {}, [&](std::string text) { errors.push_back(std::move(text)); }, server->port());
    // Runs on the test's own thread, and the errors are read straight afterwards without waiting.
    uploader->run();

    // A cancelled upload counts as a failure and is reported through the error callback exactly
    // once.
    EXPECT_EQ(errors, (std::vector<std::string>{"Upload cancelled"}));
    EXPECT_FALSE(fs::exists(root / "ssd1" / "long clip.mov"));
    EXPECT_TRUE(has_log_entry(home.log_text(), "FTP upload", "removed the partial file long clip.mov"))
        << home.log_text();
}

TEST_F(UploadTest, ConcurrentUploadsEachUseTheirOwnConnection)
{
    start_server();
    fs::create_directories(root / "ssd1");
    constexpr int COUNT = 4;
    std::vector<std::string> contents;
    std::vector<fs::path> files;
    for (int i = 0; i < COUNT; ++i) {
        // Sizes run from 50000 to 53000 bytes and the seeds from 1 to 4, so data that ended up in
        // another upload's file would show in the comparison.
        contents.push_back(sample_bytes(50000 + static_cast<size_t>(i) * 1000, static_cast<unsigned>(i + 1)));
        files.push_back(make_local("clip" + std::to_string(i) + ".mov", contents.back()));
    }
    // Sized before the threads start: each thread writes its own element, and the vector must not
    // grow and move them meanwhile.
    std::vector<UploadOutcome> outcomes(COUNT);
    std::vector<std::thread> threads;
    // The index is captured by value; by reference, a thread could see it after the loop had moved
    // on.
    for (int i = 0; i < COUNT; ++i)
        threads.emplace_back([&, i] { outcomes[i] = run_upload(files[i], "1", server->port()); });
    // The outcomes may be read only after the joins, which order the threads' writes before the
    // checks.
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(server->sessions(), COUNT);
    for (int i = 0; i < COUNT; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(outcomes[i].done, 1) << ::testing::PrintToString(outcomes[i].errors);
        // back() on an empty list is undefined, so the test stops here if there was no progress.
        ASSERT_FALSE(outcomes[i].progress.empty());
        EXPECT_EQ(outcomes[i].progress.back(), 100);
        EXPECT_EQ(read_file(root / "ssd1" / files[i].filename()), contents[i]);
    }
}

} // namespace
