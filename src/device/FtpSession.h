#pragma once

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::uint16_t FTP_PORT = 21;
inline constexpr std::chrono::milliseconds FTP_TIMEOUT{10000};

// One anonymous FTP control connection to a deck, shared by uploads and deletes.
// Every step raises on failure: a refused reply as Poco::Net::FTPException carrying the
// server's reply line and code (a closed or garbled exchange as one with code 0), a silent
// peer as Poco::TimeoutException, other network failures as their Poco::Net exception.
// Not thread-safe: one session per operation.
class FtpSession {
public:
    static constexpr const char* USER = "anonymous";
    static constexpr const char* PASSWORD = "spoolwise@";
    static constexpr const char* ROOT = "root"; // what enter_slot_folder reports when no folder fits
    static constexpr size_t MAX_REPLY = 64 * 1024;

    // Connects and reads the greeting; the timeout covers the connect and every later
    // command, reply and data transfer.
    FtpSession(const std::string& host, std::uint16_t port = FTP_PORT, std::chrono::milliseconds timeout = FTP_TIMEOUT);
    // Closes without QUIT: only a session that got through its work says goodbye.
    ~FtpSession();
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    void login();
    // Changes into the slot's folder, trying the names decks use; returns the name that
    // worked or ROOT, in which case the session stays at "/" (or the login folder).
    std::string enter_slot_folder(std::string_view slot_id);
    void binary_mode();
    // Passive mode, EPSV then PASV. The connection goes to the control peer's address:
    // a deck behind NAT or with a misconfigured interface may name a wrong one in 227.
    Poco::Net::StreamSocket open_data_connection();
    // STOR; returns once the server is ready for the data.
    void start_store(std::string_view name);
    // Closes the data connection and reads the completion reply.
    void finish_transfer(Poco::Net::StreamSocket& data);
    void delete_file(std::string_view name);
    // The stored size of a file (SIZE, binary mode); nothing when the server does not say.
    std::optional<std::uint64_t> size_of(std::string_view name);
    // Says goodbye. Never raises: the work is done by then, so a server that refuses QUIT
    // or has already hung up has not failed it. Returns the refusal's text, if any.
    std::optional<std::string> quit();
    // The timeout for the commands from now on.
    void set_timeout(std::chrono::milliseconds timeout);
    // After the data connection broke: when the server answers on the control connection
    // within `wait` with a refusal (4xx or 5xx, e.g. a full disk), raises that reply.
    void raise_refusal(std::chrono::milliseconds wait);

    // Sends one command line and returns the reply code; last_reply() has its text.
    int command(std::string_view line);
    const std::string& last_reply() const { return _last_reply; }
    Poco::Net::SocketAddress peer_address() const { return _peer; }

    // Sends all bytes on the data connection, or raises.
    void send_data(Poco::Net::StreamSocket& data, const char* bytes, size_t size);

    // CR, LF or any other byte below 0x20, or DEL: such a name would end the command line
    // early and let the rest of it run as a command of its own.
    static bool has_control_chars(std::string_view text);
    // The port in a 229 reply "(|||port|)", in a 227 reply "(h1,h2,h3,h4,p1,p2)".
    static std::optional<std::uint16_t> epsv_port(std::string_view reply);
    static std::optional<std::uint16_t> pasv_port(std::string_view reply);
    // The text shown to the operator: a refused reply's line as the server sent it.
    static std::string failure_text(const std::exception& exc);

private:
    int _read_reply(std::string_view awaited);
    std::string _read_line();
    std::string _timeout_text() const;
    // Raises the last reply as the failure unless its code is one of the accepted.
    void _expect(std::initializer_list<int> accepted);

    Poco::Net::StreamSocket _control;
    Poco::Net::SocketAddress _peer;
    std::chrono::milliseconds _timeout;
    std::string _pending; // received bytes not yet consumed as lines
    std::string _last_reply;
    int _last_code = 0;
};
