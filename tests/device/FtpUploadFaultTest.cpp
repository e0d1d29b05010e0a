// An upload whose server gives up in the middle of the data: the operator is told the
// server's reason when it gave one, and the network's otherwise, once and promptly.
#include "LogEntries.h"
#include "ScriptedFtpPeer.h"
#include "TempHome.h"
#include "Uploads.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

namespace {

struct MidTransferCase {
    const char* name;
    const char* refusal; // what the server answers on the control connection; "" for nothing
    bool reason_is_the_refusal;
    friend void PrintTo(const MidTransferCase& c, std::ostream* os) { *os << c.name; }
};

class MidTransferFailure : public ::testing::TestWithParam<MidTransferCase> { };

TEST_P(MidTransferFailure, IsReportedOnceWithTheServersReasonIfAny)
{
    TempHome home;
    ScriptedFtpPeer::Script script;
    script.disk_room = 256 << 10;
    script.store_done = GetParam().refusal;
    ScriptedFtpPeer server(script);
    // Larger than every buffer between the two ends, so the failure meets the sender.
    const auto file = home.path() / "clip.mov";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{64} << 20), 0);
    ::close(fd);

    const auto started = std::chrono::steady_clock::now();
    const UploadOutcome outcome = run_upload(file, "1", server.port());
    const auto took = std::chrono::steady_clock::now() - started;
    const std::vector<std::string>& errors = outcome.errors;

    EXPECT_EQ(outcome.done, 0);
    ASSERT_EQ(errors.size(), 1u);
    if (GetParam().reason_is_the_refusal)
        EXPECT_EQ(errors[0], GetParam().refusal);
    else
        EXPECT_FALSE(errors[0].empty());
    EXPECT_TRUE(has_log_entry(home.log_text(), "FTP upload", errors[0])) << home.log_text();
    EXPECT_LT(took, 3s);
    EXPECT_EQ(server.stored().size(), 256u << 10);
    // A server that still answers is asked to remove what it kept of the file.
    const auto verbs = server.verbs();
    const bool asked = std::find(verbs.begin(), verbs.end(), "DELE") != verbs.end();
    EXPECT_EQ(asked, GetParam().reason_is_the_refusal) << ::testing::PrintToString(verbs);
    EXPECT_EQ(has_log_entry(home.log_text(), "FTP upload", "removed the partial file clip.mov"),
              GetParam().reason_is_the_refusal)
        << home.log_text();
}

INSTANTIATE_TEST_SUITE_P(FtpServers, MidTransferFailure,
                         ::testing::Values(MidTransferCase{"DiskFull", "452 Insufficient storage space", true},
                                           MidTransferCase{"QuotaExceeded", "552 Exceeded storage allocation.", true},
                                           MidTransferCase{"ServerDied", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
