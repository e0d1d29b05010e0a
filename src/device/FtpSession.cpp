/*
 * Speaks the client side of FTP over a blocking control connection, one command and one reply at a
 * time. command() sends a line and _read_reply() collects the answer into _last_reply and
 * _last_code, which _expect() and the port and size parsing then read, so they must run before the
 * next command. An upload goes through login, slot folder, binary mode, data connection, store,
 * data and finish in that order. Bytes received beyond the current line wait in _pending for the
 * next read.
 */
#include "device/FtpSession.h"

#include "core/ErrorLog.h"
#include "device/SocketIo.h"
#include "protocol/ReplyParsing.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <regex>
#include <vector>

using Poco::Net::FTPException;
using Poco::Net::SocketAddress;
using Poco::Net::StreamSocket;

namespace {

// Unlike std::isdigit this ignores the locale and is defined for negative char values.
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The whole text must be one number that fits an int: an empty text, "21x" or an overflow gives
// nothing.
std::optional<int> parse_number(std::string_view text)
{
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The command word alone: the argument may be a file name the operator need not see twice.
std::string_view verb_of(std::string_view line)
{
    return line.substr(0, line.find(' '));
}

} // namespace

FtpSession::FtpSession(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout)
    : _timeout(timeout)
{
    // The timeout limits the connect and each later read or send separately, not the session as a
    // whole.
    _control.connect(SocketAddress(host, port), to_timespan(_timeout));
    _control.setReceiveTimeout(to_timespan(_timeout));
    _control.setSendTimeout(to_timespan(_timeout));
    _peer = _control.peerAddress();
    int code = _read_reply("the greeting");
    // 120 announces a delay; the real greeting follows.
    while (code / 100 == 1)
        code = _read_reply("the greeting");
    _expect({220});
}

// An exception leaving a destructor would terminate the program.
FtpSession::~FtpSession()
{
    try {
        _control.close();
    } catch (...) {
    }
}

// 2000 ms reads "2 s", while 1500 ms stays "1500 ms".
std::string FtpSession::_timeout_text() const
{
    auto ms = _timeout.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// One receive may bring part of a line or several lines. From "220 a\r\n331" this returns "220 a"
// and leaves "331" in _pending, to be completed by the next receive.
std::string FtpSession::_read_line()
{
    for (;;) {
        auto lf = _pending.find('\n');
        if (lf != std::string::npos) {
            std::string line = _pending.substr(0, lf);
            _pending.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        // Checked only while no line break has been found, so a server that never ends its line
        // cannot make the buffer grow without limit.
        if (_pending.size() > MAX_REPLY)
            throw FTPException("FTP reply longer than 64 KiB");
        char buf[4096];
        int n = _control.receiveBytes(buf, static_cast<int>(sizeof buf));
        if (n <= 0)
            throw FTPException("FTP server closed the connection");
        _pending.append(buf, static_cast<size_t>(n));
    }
}

int FtpSession::_read_reply(std::string_view awaited)
{
    try {
        std::string first = _read_line();
        // A reply opens with three digits, followed by a space, a hyphen or nothing.
        if (first.size() < 3 || !std::all_of(first.begin(), first.begin() + 3, is_digit)
            || (first.size() > 3 && first[3] != ' ' && first[3] != '-'))
            throw FTPException("Malformed FTP reply: " + utf8_sanitize(first));
        std::string text = first;
        // A multi-line reply runs until a line opening with the same code and a space.
        if (first.size() > 3 && first[3] == '-') {
            // A reply opening with "211-" ends at a line starting "211 ", or at a bare "211";
            // lines between them may hold anything, other codes included.
            const std::string end_mark = first.substr(0, 3) + ' ';
            for (;;) {
                std::string line = _read_line();
                text += '\n';
                text += line;
                // Each line may be short enough on its own, so the total is limited as well.
                if (text.size() > MAX_REPLY)
                    throw FTPException("FTP reply longer than 64 KiB");
                if (line.starts_with(end_mark) || line == first.substr(0, 3))
                    break;
            }
        }
        // Stored only once the reply is complete; after a timeout or a malformed reply both
        // members still describe the one before.
        _last_reply = utf8_sanitize(text);
        _last_code = (first[0] - '0') * 100 + (first[1] - '0') * 10 + (first[2] - '0');
        return _last_code;
    } catch (const Poco::TimeoutException&) {
        throw Poco::TimeoutException("no reply to " + std::string(awaited) + " within " + _timeout_text());
    }
}

// Takes the line without its ending and returns the reply code without judging it; callers compare
// it or call _expect(). A line break inside the argument would reach the server as a second
// command.
int FtpSession::command(std::string_view line)
{
    // The last defence: callers refuse such names before connecting at all.
    if (has_control_chars(line))
        throw Poco::InvalidArgumentException("FTP command contains control characters");
    std::string wire(line);
    wire += "\r\n";
    try {
        send_data(_control, wire.data(), wire.size());
    } catch (const Poco::TimeoutException&) {
        throw Poco::TimeoutException("could not send " + std::string(verb_of(line)) + " within " + _timeout_text());
    }
    return _read_reply(verb_of(line));
}

// The exception's message is the server's own reply, which failure_text() passes on unchanged.
void FtpSession::_expect(std::initializer_list<int> accepted)
{
    if (std::find(accepted.begin(), accepted.end(), _last_code) == accepted.end())
        throw FTPException(_last_reply, _last_code);
}

void FtpSession::login()
{
    int code = command(std::string("USER ") + USER);
    if (code == 230)
        return; // no password asked
    // 331 asks for the password; after it, 202 means that none was needed and counts as success
    // like 230.
    _expect({331});
    command(std::string("PASS ") + PASSWORD);
    _expect({230, 202});
}

// Returns the name of the folder entered. When no candidate is accepted it returns ROOT and does
// not raise.
std::string FtpSession::enter_slot_folder(std::string_view slot_id)
{
    // Without a slot number every candidate would name some other folder.
    if (slot_id.empty())
        return ROOT;
    const std::string n(slot_id);
    // Decks name slot volumes differently by model and firmware; the last, bare number,
    // is what some name their volumes.
    const std::vector<std::string> candidates{"ssd" + n, "SSD" + n, "SSD " + n, n};
    for (size_t i = 0; i < candidates.size(); ++i) {
        // Only the first candidate is relative to the login folder; a failed CWD may
        // have left us anywhere, so the others start from the top.
        if (i > 0)
            command("CWD /");
        if (command("CWD " + candidates[i]) / 100 == 2)
            return candidates[i];
    }
    return ROOT;
}

// FTP starts out in ASCII type, in which line endings may be converted and a clip's bytes damaged.
void FtpSession::binary_mode()
{
    command("TYPE I");
    _expect({200});
}

// Tries EPSV first and falls back to PASV when the code is not 229 or its port cannot be read.
// Call it before start_store(), because the server needs the data connection set up to take the
// file.
StreamSocket FtpSession::open_data_connection()
{
    std::optional<std::uint16_t> port;
    if (command("EPSV") == 229)
        port = epsv_port(_last_reply);
    if (!port) {
        command("PASV");
        _expect({227});
        port = pasv_port(_last_reply);
        if (!port)
            throw FTPException("Malformed passive mode reply: " + _last_reply, _last_code);
    }
    StreamSocket data;
    // Connects to the host of the control connection and ignores the address in a PASV reply,
    // which behind address translation may not be reachable from here.
    data.connect(SocketAddress(_peer.host(), *port), to_timespan(_timeout));
    data.setReceiveTimeout(to_timespan(_timeout));
    data.setSendTimeout(to_timespan(_timeout));
    return data;
}

void FtpSession::start_store(std::string_view name)
{
    command("STOR " + std::string(name));
    // Both codes are preliminary: data may flow now, and the final reply stays unread until
    // finish_transfer() or raise_refusal().
    _expect({125, 150});
}

void FtpSession::finish_transfer(StreamSocket& data)
{
    // End of file is the end of the stream: the server answers only once it sees it.
    try {
        // A failed shutdown is ignored because the server's final reply decides whether the
        // transfer succeeded.
        data.shutdownSend();
    } catch (...) {
    }
    data.close();
    _read_reply("the transfer");
    _expect({226, 250});
}

void FtpSession::delete_file(std::string_view name)
{
    command("DELE " + std::string(name));
    _expect({250, 200});
}

std::optional<std::uint64_t> FtpSession::size_of(std::string_view name)
{
    if (command("SIZE " + std::string(name)) != 213)
        return std::nullopt;
    std::string_view text(_last_reply);
    // Skips the code and its space, so "213 1048576" leaves "1048576". Text after the digits is
    // tolerated.
    text.remove_prefix(std::min<size_t>(4, text.size()));
    std::uint64_t size = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
    if (ec != std::errc() || end == text.data())
        return std::nullopt;
    return size;
}

// Reports a refusal or failure as text instead of raising it, and closes the control connection
// either way, so it must be the session's last call.
std::optional<std::string> FtpSession::quit()
{
    std::optional<std::string> refusal;
    try {
        if (command("QUIT") / 100 != 2)
            refusal = _last_reply;
    } catch (const std::exception& exc) {
        refusal = failure_text(exc);
    }
    try {
        _control.close();
    } catch (...) {
    }
    return refusal;
}

// Changes the control connection only; a data connection already open keeps the timeout it was
// given.
void FtpSession::set_timeout(std::chrono::milliseconds timeout)
{
    _timeout = timeout;
    _control.setReceiveTimeout(to_timespan(_timeout));
    _control.setSendTimeout(to_timespan(_timeout));
}

// Raises only if a reply of 400 or above arrives within the wait. On silence, a broken connection
// or a lower code it returns, and the caller goes on with its own error.
void FtpSession::raise_refusal(std::chrono::milliseconds wait)
{
    int code = 0;
    try {
        _control.setReceiveTimeout(to_timespan(wait));
        code = _read_reply("the transfer");
    } catch (...) {
    }
    try {
        // The short wait must not stay in force for the commands that follow.
        _control.setReceiveTimeout(to_timespan(_timeout));
    } catch (...) {
    }
    if (code >= 400)
        throw FTPException(_last_reply, _last_code);
}

// Serves both connections. Either form of an expired send leaves as a TimeoutException, which
// command() catches to name the command instead.
void FtpSession::send_data(StreamSocket& data, const char* bytes, size_t size)
{
    try {
        send_all(data, bytes, size);
    } catch (const Poco::TimeoutException&) {
        throw Poco::TimeoutException("FTP server took no data for " + _timeout_text());
    } catch (const Poco::IOException& exc) {
        // Poco reports an expired send timeout as a plain I/O error carrying errno.
        if (exc.code() == EAGAIN || exc.code() == ETIMEDOUT)
            throw Poco::TimeoutException("FTP server took no data for " + _timeout_text());
        throw;
    }
}

bool FtpSession::has_control_chars(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, the bytes of a UTF-8 name would be negative and count as below
        // 0x20 without this cast.
        auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7f;
    });
}

std::optional<std::uint16_t> FtpSession::epsv_port(std::string_view reply)
{
    // "(|||6446|)": the delimiter is whatever printable character the server picked.
    auto open = reply.find('(');
    // In "(|||6446|)" the three delimiters stand at 1 to 3 after the parenthesis and the digits
    // begin at 4, so a shorter reply is rejected before it is indexed.
    if (open == std::string_view::npos || reply.size() < open + 6)
        return std::nullopt;
    const char d = reply[open + 1];
    if (reply[open + 2] != d || reply[open + 3] != d)
        return std::nullopt;
    auto digits_end = reply.find(d, open + 4);
    if (digits_end == std::string_view::npos || digits_end + 1 >= reply.size() || reply[digits_end + 1] != ')')
        return std::nullopt;
    auto port = parse_number(reply.substr(open + 4, digits_end - open - 4));
    if (!port || *port < 1 || *port > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(*port);
}

std::optional<std::uint16_t> FtpSession::pasv_port(std::string_view reply)
{
    // Some servers leave out the parentheses, so look for the six numbers anywhere after the code.
    static const std::regex six(R"((\d{1,3}),(\d{1,3}),(\d{1,3}),(\d{1,3}),(\d{1,3}),(\d{1,3}))");
    // The code is cut off first, so that its digits cannot be taken for one of the six numbers.
    std::string text(reply.size() > 3 ? reply.substr(3) : std::string_view());
    std::smatch match;
    if (!std::regex_search(text, match, six))
        return std::nullopt;
    int values[6];
    for (int i = 0; i < 6; ++i) {
        values[i] = std::stoi(match[i + 1].str());
        // The pattern lets through values up to 999, but each number stands for one byte.
        if (values[i] > 255)
            return std::nullopt;
    }
    // The last two numbers are the port's high and low byte: 19,137 gives 19 * 256 + 137 = 5001.
    // The largest result is 65535, so the cast below loses nothing.
    int port = values[4] * 256 + values[5];
    if (port == 0)
        return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

std::string FtpSession::failure_text(const std::exception& exc)
{
    if (auto* refused = dynamic_cast<const FTPException*>(&exc))
        return refused->message();
    std::string text = exception_text(exc);
    // Falls back to the kind of exception, so that a failure without a message is not reported as
    // empty text.
    return text.empty() ? exception_kind(exc) : text;
}
