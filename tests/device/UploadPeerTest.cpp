// Uploads against a scripted peer, for the server behaviour a real server will not show on demand.
#include "LogEntries.h"
#include "Uploads.h"
#include "ScriptedFtpPeer.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace fs = std::filesystem;
using Verbs = std::vector<std::string>;
using Script = ScriptedFtpPeer::Script;

namespace {

// Googletest builds a new fixture object for each test, so a case works with its own home folder,
// and the log text read through it belongs to that case.
class UploadPeerTest : public ::testing::Test {
protected:
    // The name is fixed because the expected "partial file clip.mov" log texts below contain it;
    // changing it here means changing them too.
    fs::path make_local(const std::string& content)
    {
        write_file(home.path() / "clip.mov", content);
        return home.path() / "clip.mov";
    }

    TempHome home;
};

// One peer behaviour that the upload must cope with. The case changes a default Script, so it
// states just what differs from an ordinary server.
struct PeerCase {
    std::string name;
    std::function<void(Script&)> adjust;
    Verbs verbs; // the command words the peer must have received, in order
    std::string logged = {}; // an "FTP upload" entry expected, if any
    // Found by googletest through argument-dependent lookup. It shows the case name in failure
    // output, where the function member has no readable form.
    friend void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }
};

// WithParamInterface adds GetParam() to a fixture that already derives from ::testing::Test;
// TestWithParam would bring in a second Test base.
class UploadSucceedsTest : public UploadPeerTest, public ::testing::WithParamInterface<PeerCase> { };

TEST_P(UploadSucceedsTest, StoresTheWholeFile)
{
    // The script must be adjusted before the peer is constructed from it, as the peer is given its
    // behaviour there.
    Script script;
    GetParam().adjust(script);
    ScriptedFtpPeer peer(script);
    const std::string content = sample_bytes(20480);
    auto outcome = run_upload(make_local(content), "1", peer.port());

    EXPECT_EQ(outcome.done, 1) << ::testing::PrintToString(outcome.errors);
    EXPECT_EQ(outcome.reports(), 1);
    // Data goes out in blocks of 8192 bytes: 8192 of 20480 is 40 percent, 16384 is 80, and the
    // last half block completes 100.
    EXPECT_EQ(outcome.progress, (std::vector<int>{40, 80, 100}));
    EXPECT_EQ(peer.stored(), content);
    EXPECT_EQ(peer.verbs(), GetParam().verbs);
    // An empty text means that the log is not checked, not that it must hold no such entry.
    if (!GetParam().logged.empty()) {
        EXPECT_TRUE(has_log_entry(home.log_text(), "FTP upload", GetParam().logged)) << home.log_text();
    }
}

// The exchange when a password is asked for, the first folder tried is accepted and EPSV works.
// SIZE follows STOR so that the stored length can be compared before QUIT.
const Verbs FULL{"USER", "PASS", "CWD", "TYPE", "EPSV", "STOR", "SIZE", "QUIT"};

// Cases that bend the exchange without failing it. A refused EPSV adds PASV after it, and a 230
// reply to USER drops PASS. In the multi-line reply to TYPE, the middle line starts with a space,
// so only the line starting with "200 " ends the reply. A 502 to SIZE leaves the length unchecked
// and the upload still counts as done.
INSTANTIATE_TEST_SUITE_P(
    Peers, UploadSucceedsTest,
    ::testing::Values(
        // The 227 reply names an unreachable host: the data must go to the control peer.
        PeerCase{"PasvOnlyWithWrongAddress",
                 [](Script& s) { s.epsv = false; },
                 {"USER", "PASS", "CWD", "TYPE", "EPSV", "PASV", "STOR", "SIZE", "QUIT"}},
        PeerCase{"MultiLineGreeting", [](Script& s) { s.greeting = "220-Welcome\r\n220-to the deck\r\n220 Ready."; },
                 FULL},
        PeerCase{"MultiLineReplyToType",
                 [](Script& s) { s.replies["TYPE"] = "200-Binary\r\n 200 is not the end\r\n200 Done."; }, FULL},
        PeerCase{"NoPasswordAsked",
                 [](Script& s) { s.replies["USER"] = "230 Welcome, no password needed."; },
                 {"USER", "CWD", "TYPE", "EPSV", "STOR", "SIZE", "QUIT"}},
        PeerCase{"StoreAnswered125", [](Script& s) { s.replies["STOR"] = "125 Data connection open."; }, FULL},
        PeerCase{"CompletionAnswered250", [](Script& s) { s.store_done = "250 Stored."; }, FULL},
        // The file is stored by then: a refused goodbye is logged, not reported as a failure.
        PeerCase{"QuitRefused", [](Script& s) { s.replies["QUIT"] = "500 Unknown command."; }, FULL,
                 "the server did not take QUIT after the transfer: 500 Unknown command."},
        PeerCase{"SizeNotSupported", [](Script& s) { s.replies["SIZE"] = "502 Not implemented."; }, FULL}),
    [](const auto& info) { return info.param.name; });

// A refusing reply line or a broken connection: either is reported once, as it is.
struct FailureCase {
    std::string name;
    std::function<void(Script&)> adjust;
    std::string text; // what is reported
    // Nothing after this command word is sent; empty when no command at all. Not checked
    // where the connection breaks.
    std::optional<std::string> last_verb;
    // A case that leaves last_verb as nullopt never gets as far as this check, so a text given
    // there has no effect.
    std::string logged = {}; // a further "FTP upload" entry expected, if any
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class UploadFailedTest : public UploadPeerTest, public ::testing::WithParamInterface<FailureCase> { };

// The reported text must appear both in the error callback's result and in the log, while done
// stays at 0.
TEST_P(UploadFailedTest, ReportsTheFailureOnceAndStops)
{
    Script script;
    GetParam().adjust(script);
    ScriptedFtpPeer peer(script);
    auto outcome = run_upload(make_local(sample_bytes(20480)), "1", peer.port());

    // Comparing the whole list checks the wording and the count together: a second report of the
    // same failure would make it differ.
    EXPECT_EQ(outcome.errors, Verbs{GetParam().text});
    EXPECT_EQ(outcome.done, 0);
    EXPECT_TRUE(has_log_entry(home.log_text(), "FTP upload", GetParam().text)) << home.log_text();
    // nullopt and an empty string differ: nullopt skips the command check, while an empty string
    // demands that no command was sent.
    if (!GetParam().last_verb)
        return;
    const auto verbs = peer.verbs();
    // This is the refused greeting: the upload must give up before USER.
    if (GetParam().last_verb->empty())
        EXPECT_TRUE(verbs.empty()) << ::testing::PrintToString(verbs);
    else
        EXPECT_EQ(verbs.empty() ? "" : verbs.back(), *GetParam().last_verb) << ::testing::PrintToString(verbs);
    if (!GetParam().logged.empty()) {
        EXPECT_TRUE(has_log_entry(home.log_text(), "FTP upload", GetParam().logged)) << home.log_text();
    }
}

// Up to and including STOR, the refused command is the last one sent, without a QUIT. Once the
// store was accepted, a failure leads to a DELE of the partial file and then QUIT. If DELE is
// refused too, it is the last command, and the reported error is still the original 426. In
// StoredLessThanSent the reply "213 5" gives a length of 5, which is compared with the 20480 bytes
// sent.
INSTANTIATE_TEST_SUITE_P(
    Refusals, UploadFailedTest,
    ::testing::Values(
        FailureCase{"Greeting", [](Script& s) { s.greeting = "421 Too many users."; }, "421 Too many users.", ""},
        FailureCase{"User", [](Script& s) { s.replies["USER"] = "530 Anonymous access denied."; },
                    "530 Anonymous access denied.", "USER"},
        FailureCase{"Password", [](Script& s) { s.replies["PASS"] = "530 Login incorrect."; }, "530 Login incorrect.",
                    "PASS"},
        FailureCase{"BinaryType", [](Script& s) { s.replies["TYPE"] = "504 Type not supported."; },
                    "504 Type not supported.", "TYPE"},
        FailureCase{"PassiveMode",
                    [](Script& s) {
                        // With EPSV available the upload would not send PASV, and the scripted 425
                        // would never be used.
                        s.epsv = false;
                        s.replies["PASV"] = "425 Cannot open passive connection.";
                    },
                    "425 Cannot open passive connection.", "PASV"},
        FailureCase{"Store", [](Script& s) { s.replies["STOR"] = "553 File name not allowed."; },
                    "553 File name not allowed.", "STOR"},
        // What the server kept of a failed store is removed: the deck would list it as a clip.
        FailureCase{"TransferAborted", [](Script& s) { s.store_done = "426 Connection closed; transfer aborted."; },
                    "426 Connection closed; transfer aborted.", "QUIT", "removed the partial file clip.mov"},
        FailureCase{"StoredLessThanSent", [](Script& s) { s.replies["SIZE"] = "213 5"; },
                    "Upload incomplete: the deck holds 5 of 20480 bytes", "QUIT", "removed the partial file clip.mov"},
        FailureCase{"PartialFileKept",
                    [](Script& s) {
                        // Two refusals are needed: the first makes the upload want to remove the
                        // file, the second makes that removal fail.
                        s.store_done = "426 Connection closed; transfer aborted.";
                        s.replies["DELE"] = "550 Permission denied.";
                    },
                    "426 Connection closed; transfer aborted.", "DELE",
                    "could not remove the partial file clip.mov: 550 Permission denied."}),
    [](const auto& info) { return info.param.name; });

// These end in a lost connection or an unreadable reply rather than a refusal. "OK then" has no
// three-digit code, so it is quoted in the error as malformed.
INSTANTIATE_TEST_SUITE_P(
    Breaks, UploadFailedTest,
    ::testing::Values(FailureCase{"ClosedAfterLogin", [](Script& s) { s.close_at = "CWD"; },
                                  "FTP server closed the connection", std::nullopt},
                      FailureCase{"ClosedInsteadOfGreeting", [](Script& s) { s.close_at = "GREETING"; },
                                  "FTP server closed the connection", std::nullopt},
                      FailureCase{"ReplyWithoutCode", [](Script& s) { s.replies["TYPE"] = "OK then"; },
                                  "Malformed FTP reply: OK then", std::nullopt}),
    [](const auto& info) { return info.param.name; });

} // namespace
