/*
 * Converts timeouts to Poco's type and writes whole buffers to a blocking socket, looping over
 * partial sends.
 */
#include "device/SocketIo.h"

#include <Poco/Net/NetException.h>

#include <sys/socket.h>

Poco::Timespan to_timespan(std::chrono::milliseconds ms)
{
    // Poco counts in microseconds, so 250 ms becomes 250000.
    return Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(ms.count()) * 1000);
}

void send_all(Poco::Net::StreamSocket& sock, const char* bytes, std::size_t size)
{
    std::size_t sent = 0;
    while (sent < size) {
        // One call may take only part of the buffer, so each round resumes at the first unsent
        // byte.
        const int n = sock.sendBytes(bytes + sent, static_cast<int>(size - sent), MSG_NOSIGNAL);
        if (n <= 0)
            throw Poco::Net::NetException("connection closed while sending");
        sent += static_cast<std::size_t>(n);
    }
}
