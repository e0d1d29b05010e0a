#pragma once

#include <Poco/Net/StreamSocket.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A TCP client on loopback that sends exactly the bytes a test gives it, for the requests
// an HTTP library will not send and for clients that misbehave.
class RawClient {
public:
    struct Options {
        // > 0 shrinks the socket's receive buffer before connecting, so a client that does
        // not read fills up quickly.
        int receive_buffer = 0;
        // The loopback address to connect from, as "127.0.0.5"; empty for the usual one.
        // Spreading many clients over several keeps them clear of one another's closed
        // connections.
        std::string source;
        // > 0 bounds connecting and each send.
        std::chrono::milliseconds timeout{0};
    };

    // Connects at once; a failure is thrown (Poco::Net::ConnectionRefusedException, ...).
    explicit RawClient(std::uint16_t port, int receive_buffer = 0);
    RawClient(std::uint16_t port, const Options& options);

    void send(std::string_view bytes);
    // Everything received until the server closes the connection, or nothing if it is still
    // open when the timeout passes. A reset counts as a close.
    std::optional<std::string> read_to_end(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // What arrives within the timeout: some bytes, "" at the end of the stream (or a reset),
    // nothing when none came.
    std::optional<std::string> read_some(std::chrono::milliseconds timeout);
    // True when data or the end of the stream is waiting to be read within the timeout.
    bool readable(std::chrono::milliseconds timeout);
    // This end as the server's trace records name it: ('127.0.0.1', 50412).
    std::string client_text() const;
    // The socket's descriptor, for waiting on many clients at once.
    int fd() const;

private:
    Poco::Net::StreamSocket _socket;
};

// An answer split into its status line, header lines and body.
struct RawAnswer {
    std::string status_line;
    std::vector<std::string> headers;
    std::string body;
};
RawAnswer split_answer(const std::string& answer);
