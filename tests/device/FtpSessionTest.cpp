// The shared FTP session: reply parsing, name checks and the timeout on every step.
#include "device/FtpSession.h"
#include "ScriptedFtpPeer.h"

#include <Poco/Exception.h>

#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Serves both port suites below. An empty port means the parser must reject the reply instead of
// returning a number.
struct PortCase {
    std::string name;
    std::string reply;
    std::optional<std::uint16_t> port;
    // GoogleTest finds this overload by argument-dependent lookup and prints the case name in
    // place of a dump of the struct's bytes.
    friend void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }
};

class EpsvPortTest : public ::testing::TestWithParam<PortCase> { };

TEST_P(EpsvPortTest, ParsesPortOrRejects)
{
    // Both sides are optionals: they are equal when both are empty or when both hold the same
    // port, so one comparison covers accepted and rejected replies.
    EXPECT_EQ(FtpSession::epsv_port(GetParam().reply), GetParam().port);
}

// The accepted form is three equal delimiters, the port, the same delimiter again and a closing
// parenthesis; the delimiter need not be a bar. 65535 is the last port that fits. 65536 would wrap
// to 0 in a 16-bit integer, so the range has to be checked before narrowing.
INSTANTIATE_TEST_SUITE_P(
    Replies, EpsvPortTest,
    ::testing::Values(PortCase{"Usual", "229 Entering Extended Passive Mode (|||6446|)", 6446},
                      PortCase{"OtherDelimiter", "229 Entering Extended Passive Mode (!!!2121!)", 2121},
                      PortCase{"HighestPort", "229 (|||65535|)", 65535},
                      PortCase{"PortZero", "229 (|||0|)", std::nullopt},
                      PortCase{"PortTooLarge", "229 (|||65536|)", std::nullopt},
                      PortCase{"TwoDelimiters", "229 (||6446|)", std::nullopt},
                      PortCase{"MixedDelimiters", "229 (|!|6446|)", std::nullopt},
                      PortCase{"NotANumber", "229 (|||64a6|)", std::nullopt},
                      PortCase{"Unclosed", "229 (|||6446|", std::nullopt},
                      PortCase{"NoParentheses", "229 Entering Extended Passive Mode", std::nullopt}),
    [](const auto& info) { return info.param.name; });

class PasvPortTest : public ::testing::TestWithParam<PortCase> { };

TEST_P(PasvPortTest, ParsesPortIgnoringTheAddress)
{
    EXPECT_EQ(FtpSession::pasv_port(GetParam().reply), GetParam().port);
}

// The last two numbers are the high and low byte of the port: 202,3 gives 202 * 256 + 3 = 51715,
// and 4,1 gives 1025. A byte of 256 must be refused by itself, since 256 * 256 + 1 = 65537 would
// otherwise narrow to port 1. The parentheses are optional, and the four address numbers have to
// be there although their values do not affect the result.
INSTANTIATE_TEST_SUITE_P(
    Replies, PasvPortTest,
    ::testing::Values(PortCase{"Usual", "227 Entering Passive Mode (127,0,0,1,202,3).", 202 * 256 + 3},
                      PortCase{"WithoutParentheses", "227 Entering Passive Mode 10,255,255,1,4,1", 1025},
                      PortCase{"EqualsSign", "227 =192,168,1,2,0,21", 21},
                      PortCase{"ByteTooLarge", "227 Entering Passive Mode (1,2,3,4,256,1)", std::nullopt},
                      PortCase{"FiveNumbers", "227 Entering Passive Mode (1,2,3,4,5)", std::nullopt},
                      PortCase{"PortZero", "227 Entering Passive Mode (1,2,3,4,0,0)", std::nullopt},
                      PortCase{"NoNumbers", "227 Entering Passive Mode", std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct NameCase {
    std::string name;
    std::string text;
    bool control;
    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
};

class ControlCharsTest : public ::testing::TestWithParam<NameCase> { };

TEST_P(ControlCharsTest, FlagsBytesBelowSpaceAndDelete)
{
    EXPECT_EQ(FtpSession::has_control_chars(GetParam().text), GetParam().control);
}

// The edges sit next to each other: space (0x20) and tilde (0x7E) pass, 0x1F and 0x7F do not.
// UTF-8 bytes are above 0x7F and negative where char is signed, so a plain signed comparison with
// space would flag them. The Utf8 literal is split because the "be" after \x9C would be read as
// more hex digits. Nul passes a length of 3, without which the string would end after "a".
INSTANTIATE_TEST_SUITE_P(Names, ControlCharsTest,
                         ::testing::Values(NameCase{"Plain", "clip.mov", false},
                                           NameCase{"Spaces", " my clip .mov ", false},
                                           NameCase{"Utf8",
                                                    "\xC3\x9C"
                                                    "ber \xE2\x80\x93 \xF0\x9F\x8E\xAC.mov",
                                                    false},
                                           NameCase{"PrintableEdges", " ~", false},
                                           NameCase{"CarriageReturn", "a\rb", true}, NameCase{"LineFeed", "a\nb", true},
                                           NameCase{"Tab", "a\tb", true}, NameCase{"Nul", std::string("a\0b", 3), true},
                                           NameCase{"UnitSeparator", "a\x1f", true}, NameCase{"Delete", "\x7f", true}),
                         [](const auto& info) { return info.param.name; });

// The expected message names the step, so a timeout raised at a different step fails the test too.
struct TimeoutCase {
    std::string name;
    std::string silent_at;
    std::string message;
    friend void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << c.name; }
};

class SessionTimeoutTest : public ::testing::TestWithParam<TimeoutCase> { };

// A whole upload on a short timeout against a peer that falls silent at one step.
TEST_P(SessionTimeoutTest, SilentPeerTimesOutAtThatStep)
{
    ScriptedFtpPeer::Script script;
    script.silent_at = GetParam().silent_at;
    ScriptedFtpPeer peer(script);
    // Enough to fill the socket buffers when the peer stops reading the data.
    const std::string chunk(1 << 20, 'x');
    // 512 chunks of 1 MiB offer 512 MiB to a peer that has stopped reading. The other cases need
    // one chunk, as they do not depend on full buffers.
    const int chunks = GetParam().silent_at == "DATA" ? 512 : 1;

    try {
        // Constructed inside the try block, so a timeout while connecting or greeting is caught
        // like that of any later step.
        FtpSession session("127.0.0.1", peer.port(), 300ms);
        session.login();
        session.enter_slot_folder("1");
        session.binary_mode();
        // The data connection comes before the store command, so EPSV falls silent ahead of STOR
        // in the cases below.
        auto data = session.open_data_connection();
        session.start_store("clip.mov");
        for (int i = 0; i < chunks; ++i)
            session.send_data(data, chunk.data(), chunk.size());
        session.finish_transfer(data);
        // Reached when no step threw. FAIL records the failure and returns from the test; an
        // exception of another type is not caught here and fails the test as well.
        FAIL() << "no timeout";
    } catch (const Poco::TimeoutException& exc) {
        EXPECT_EQ(exc.message(), GetParam().message);
    }
}

// The 300 ms in each text is the timeout given to the session above; change them together.
INSTANTIATE_TEST_SUITE_P(
    Steps, SessionTimeoutTest,
    ::testing::Values(TimeoutCase{"Greeting", "GREETING", "no reply to the greeting within 300 ms"},
                      TimeoutCase{"Login", "USER", "no reply to USER within 300 ms"},
                      TimeoutCase{"FolderSearch", "CWD", "no reply to CWD within 300 ms"},
                      TimeoutCase{"PassiveMode", "EPSV", "no reply to EPSV within 300 ms"},
                      TimeoutCase{"Store", "STOR", "no reply to STOR within 300 ms"},
                      TimeoutCase{"DataNotRead", "DATA", "FTP server took no data for 300 ms"},
                      TimeoutCase{"TransferEnd", "DONE", "no reply to the transfer within 300 ms"}),
    [](const auto& info) { return info.param.name; });

struct QuitCase {
    const char* name;
    std::function<void(ScriptedFtpPeer::Script&)> setup;
    std::optional<std::string> refusal;
};

class QuitTest : public ::testing::TestWithParam<QuitCase> { };

// The work is done before QUIT: a server that refuses it, stays silent or hangs up then
// has not failed the work, so quit() says why instead of raising.
TEST_P(QuitTest, NeverRaisesAndSaysWhy)
{
    ScriptedFtpPeer::Script script;
    // The script is altered before the peer is built from it.
    GetParam().setup(script);
    ScriptedFtpPeer peer(script);
    FtpSession session("127.0.0.1", peer.port(), 300ms);
    session.login();
    // Declared outside the macro, which runs its statement in a nested block, so that the value
    // can be checked afterwards.
    std::optional<std::string> refusal;
    EXPECT_NO_THROW(refusal = session.quit());
    EXPECT_EQ(refusal, GetParam().refusal);
}

// An accepted QUIT yields no text. A refusal comes back as the server's own reply line, a timeout
// with "Timeout: " in front, and a hang-up as the session's message.
INSTANTIATE_TEST_SUITE_P(Servers, QuitTest,
                         ::testing::Values(QuitCase{"Accepted", [](ScriptedFtpPeer::Script&) {}, std::nullopt},
                                           QuitCase{"Refused",
                                                    [](ScriptedFtpPeer::Script& s) {
                                                        s.replies["QUIT"] = "500 Unknown command.";
                                                    },
                                                    "500 Unknown command."},
                                           QuitCase{"Silent", [](ScriptedFtpPeer::Script& s) { s.silent_at = "QUIT"; },
                                                    "Timeout: no reply to QUIT within 300 ms"},
                                           QuitCase{"HungUp", [](ScriptedFtpPeer::Script& s) { s.close_at = "QUIT"; },
                                                    "FTP server closed the connection"}),
                         [](const auto& info) { return info.param.name; });

TEST(FtpSessionTest, CommandWithControlCharactersIsNeverSent)
{
    ScriptedFtpPeer peer({});
    FtpSession session("127.0.0.1", peer.port(), 2000ms);
    // Sent as it stands, the CR LF inside would end the first command and make the peer read "DELE
    // b" as a second one.
    EXPECT_THROW(session.command("DELE a\r\nDELE b"), Poco::InvalidArgumentException);
    // The session still works and the peer got nothing of the refused line.
    session.login();
    session.quit();
    // Compared after quit(), which waits for its reply, so the peer has seen every command by
    // then. A leaked DELE would show up ahead of USER.
    EXPECT_EQ(peer.verbs(), (std::vector<std::string>{"USER", "PASS", "QUIT"}));
}

} // namespace
