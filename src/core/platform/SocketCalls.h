#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The few socket calls a server on one thread needs, without blocking, so that code above
// the platform folder makes no raw system calls of its own.

// The other end of an accepted connection.
struct PeerAddress {
    std::string ip; // "127.0.0.1", "::1"; empty when it could not be read
    std::uint16_t port = 0;
};

enum class AcceptResult {
    accepted,
    none_waiting, // nothing to accept now
    retry, // the connection went away before it was taken: try the next one
    failed, // out of descriptors or another failure: try again a little later
};

// Takes one waiting connection, non-blocking and not inherited by programs started later.
AcceptResult accept_connection(int listen_fd, int& fd, PeerAddress& peer);

enum class IoStatus {
    moved, // some bytes were moved
    would_block, // nothing can move now
    ended, // the peer closed, or the connection failed
};

struct IoResult {
    IoStatus status = IoStatus::ended;
    std::size_t bytes = 0;
};

// Reads what is there, never waiting.
IoResult receive_some(int fd, char* buffer, std::size_t size);
// Sends what the socket takes now, never waiting, and never raising SIGPIPE.
IoResult send_some(int fd, const char* data, std::size_t size);

// Says "no more from us" to the peer, who still may send.
void shutdown_sending(int fd);
void close_socket(int fd);
// A fixed kernel send buffer, so clients that do not read cannot pin much memory each.
void set_send_buffer(int fd, int bytes);

// Lets this process hold up to want descriptors, as far as the system's hard limit allows
// (desktop sessions often start programs with a soft limit of 1,024). Returns the limit now.
std::size_t raise_descriptor_limit(std::size_t want);
